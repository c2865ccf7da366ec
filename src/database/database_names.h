#pragma once
// The product's Jet databases that have a password and an import package, in the
// order in which their tables are searched.

namespace tavo {

inline constexpr const char* kProductDatabaseNames[] = {
    "audal",    "dbsvrfi",   "dbsvrfz",   "iggdal",   "ipsvrap",   "ipsvret",
    "ipsvrhis", "ipsvrhs2",  "ipsvrslp",  "ipsvrusr", "kidal",     "lcsvrauf",
    "lcsvrlng", "lcsvrsazd", "lcsvrsazx", "pass-et",  "pass-haus", "pass-nv",
    "rldal",    "snkdal",    "wtdal",     "wtdal_h"};

}  // namespace tavo
