#!/usr/bin/env bash
# The built-in demo. Installs what is missing, builds the programs, creates a demo
# installation and the demo medium (discs CD1 and CD2) in a scratch directory, runs
# the data setup on the medium and shows what it did: the result, the last lines of
# the setup log, the installed files and config.xml.
#
#   scripts/demo.sh [SCRATCH_DIRECTORY]        default: ${TMPDIR:-/tmp}/tavo-demo
#
# On a terminal the setup runs in its console front end and asks before it starts;
# otherwise it runs silently (/S /D). The installation is kept between runs, so a
# second run shows that nothing new is installed; remove the scratch directory to
# start afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
scratch=${1:-${TMPDIR:-/tmp}/tavo-demo}

section() { printf '\n== %s ==\n' "$1"; }

# Others than root need sudo only when something is missing.
if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh
elif ! scripts/install-deps.sh --check; then
  if ! command -v sudo >/dev/null; then
    echo "demo: run scripts/install-deps.sh as root first" >&2
    exit 1
  fi
  sudo scripts/install-deps.sh
fi

if [ -e "$scratch" ] && [ ! -w "$scratch" ]; then
  echo "demo: $scratch is not writable for $(id -un); name another directory: $0 DIRECTORY" >&2
  exit 1
fi

section "Building"
cmake --preset release >/dev/null
cmake --build --preset release --target tavo-datasetup tavo-reg tavo-demo-medium
bin=$source_dir/build/release/bin

section "Demo installation and medium in $scratch"
scripts/demo-installation.sh "$scratch" "$bin"
scratch=$(cd "$scratch" && pwd)
product=$scratch/product
medium=$scratch/medium
export TAVO_REGISTRY=$scratch/registry.db
export TAVO_CREDENTIALS=$scratch/credentials.conf
# The medium is made anew each time; the installation keeps what earlier runs did.
rm -rf "$medium"
"$bin/tavo-demo-medium" "$medium" | sed "s|^$scratch/||"

log=$product/Log/TavoDataLog.log
log_before=$(stat -c %s "$log" 2>/dev/null || echo 0)
stamp=$scratch/.demo-run-started
touch "$stamp"

set +e
if [ -t 0 ] && [ -t 1 ]; then
  section "Running the setup on this terminal: tavo-datasetup /R /D $medium/CD1"
  echo "It starts at once and shows its progress here; it asks only when it needs a disc or"
  echo "a decision. /D writes its result into the product's Log directory."
  TAVO_UI=console "$bin/tavo-datasetup" /R /D "$medium/CD1"
  status=$?
  result_dir=$product/Log
  text_file=errortext.txt
  level_file=errorlevel.txt
else
  section "Running the setup silently: tavo-datasetup /S /D $medium/CD1"
  "$bin/tavo-datasetup" /S /D "$medium/CD1"
  status=$?
  result_dir=$medium/CD1
  text_file=_dropserrortext.txt
  level_file=_dropserrorlevel.txt
fi
set -e

section "Result"
echo "exit status $status"
# The caller's view of the run: the level and the text together, as "0;ok: reboot=false".
echo "result $(cat "$result_dir/$level_file" 2>/dev/null);$(cat "$result_dir/$text_file" 2>/dev/null)"
for file in "$text_file" "$level_file"; do
  printf '%-22s %s\n' "$file:" "$(cat "$result_dir/$file" 2>/dev/null || echo "(none)")"
done

section "Setup log of this run (last lines; the log is UTF-16LE, shown as UTF-8)"
if [ -f "$log" ]; then
  tail -c +$((log_before + 1)) "$log" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' | tail -n 70
fi

section "Product directory $product (* = written by this run)"
written=0
while IFS= read -r file; do
  mark=" "
  if [ -n "$(find "$product/$file" -cnewer "$stamp")" ]; then
    mark="*"
    case $file in Log/*) ;; *) written=$((written + 1)) ;; esac
  fi
  printf '%s %s (%s bytes)\n' "$mark" "$file" "$(stat -c %s "$product/$file")"
done < <(cd "$product" && find . -type f -printf '%P\n' | LC_ALL=C sort)
if [ "$written" -eq 0 ]; then
  echo "Nothing new installed: this run wrote no data file (only its log and notes)."
fi

section "config.xml"
sed 's/></>\n</g' "$product/config.xml" 2>/dev/null && echo || echo "(none)"

section "Rows left in data/IPSVRAP.MDB by the SQL maintenance statements"
if [ -f "$product/data/IPSVRAP.MDB" ]; then
  sqlite3 "$product/data/IPSVRAP.MDB" \
    "SELECT 'languages: ' || group_concat(SPRACHKENNZEICHEN, ' ') FROM SPRACHKENNZEICHEN;
     SELECT 'brands:    ' || group_concat(MARKE, ' ') FROM FI_APOS;" || true
fi

section "Registry values written by the control file"
"$bin/tavo-reg" query "HKLM\\Software\\Norvent AG\\TavoWin\\DataUpdate" | sed '/^$/d' || true

section "Notes of the control file's stages (Log/demo-stages.txt)"
cat "$product/Log/demo-stages.txt" 2>/dev/null || echo "(none)"

section "Check of the installed data: tavo-datasetup --verify $medium/CD1"
verify_status=0
"$bin/tavo-datasetup" --verify "$medium/CD1" || verify_status=$?
echo "(exit status $verify_status: 0 intact, 1 problems, 2 nothing verified, 3 not all verifiable here)"

echo
echo "Run scripts/demo.sh again to see a second run on the same installation;"
echo "remove $scratch to start afresh."
exit "$status"
