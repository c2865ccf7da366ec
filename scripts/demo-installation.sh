#!/usr/bin/env bash
# Creates the demo installation that the demo medium (tavo-demo-medium) is made for,
# in DIRECTORY:
#   registry.db       the settings store (TAVO_REGISTRY), filled with tavo-reg
#   product/          the product directory with its log directory, and a file that
#                     an interrupted update left behind (the control file removes it)
#   credentials.conf  the credentials file (TAVO_CREDENTIALS), mode 0600
# The installation: a server of data version 35 for the media HS2, RL (and so WI) and
# SLP, the brands K and L of the brand codes K..Q, the languages de-DE and en-GB; its
# Jet databases are SQLite files reached through the SQLite ODBC driver.
# An installation that is there already is left as it is.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "Usage: $0 DIRECTORY BIN_DIR   (BIN_DIR holds tavo-reg)" >&2
  exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
bin=$2
store=$dir/registry.db
if [ -e "$store" ]; then
  echo "demo-installation: keeping the installation in $dir"
  exit 0
fi

product=$dir/product
mkdir -p "$product/Log" "$product/data/hs2/de"
echo "half a file" >"$product/data/hs2/de/repair-texts.txt.tmp"

# Configuration: installation A-1, data version 35, media mask 4120 (HS2 0x1000,
# RL 0x8, SLP 0x10), brand mask 3 (the first two brand codes); ASCII ended by a zero byte.
configuration=$(printf '%s' "A-1-35-4120-3" | od -An -tx1 | tr -d ' \n')00

reg() { TAVO_REGISTRY=$store "$bin/tavo-reg" add "$@" /f >/dev/null; }
nv='HKLM\Software\Norvent AG\TavoWin'
reg "$nv\\Setup" /v InstallType /t REG_SZ /d 1
reg "$nv\\Setup" /v Configuration /t REG_BINARY /d "$configuration"
reg "$nv\\Setup" /v BrandCodes /t REG_SZ /d "K,L,M,N,O,P,Q"
reg "$nv\\Directories" /v ProductDir /t REG_SZ /d "$product"
reg "$nv\\Languages" /v countOf /t REG_DWORD /d 2
reg "$nv\\Languages" /v "LANGID#1" /t REG_DWORD /d 1031
reg "$nv\\Languages" /v "LANGID#2" /t REG_DWORD /d 2057
reg "$nv\\DataAccess" /v Microsoft.Jet.OLEDB.4.0 /t REG_SZ \
  /d "Driver=SQLite3;Database=%DataSource%;NoCreat=1;"

credentials=$dir/credentials.conf
(
  umask 077
  cat >"$credentials" <<'EOF'
# Jet password of IPSVRAP (number 5); the demo's SQLite files do not ask for it.
NumberedJetPasswords.5=demo-jet-password
EOF
)
chmod 600 "$credentials"
echo "demo-installation: created the installation in $dir"
