#pragma once
// config.xml: the cabinets installed on this machine and the states their chains
// have reached. Layout: root / cabfiles / cab (name, version[, lastversion,
// exportdate]).
#include <pugixml.hpp>
#include <string>

#include "engine/cab_file_info.h"

namespace tavo {

// "config.xml" in the product directory.
std::string InstalledConfigPath(const std::string& productDir);

// The name a cabinet is recorded under: its key, cut behind the "#" part for chain
// cabinets ("HS2._.DE#EHDB0012.CAB" -> "HS2._.DE#EHDB", "...#GH0013.CAB" -> "...#GH").
std::string ConfigEntryName(const CabFileInfo& info);

// The chain variant a chain cabinet belongs to, database and updates alike:
// "HS2._.DE#EH" for "...#EHDB0012.CAB" and "...#EH0013.CAB".
std::string ChainVariantName(const CabFileInfo& info);

// The first `cab` element of the document holding `from` whose name equals `name`
// ignoring ASCII case, or a null node. Entries written by hand or by older setups
// do not always use the upper case of the keys.
pugi::xml_node FindConfigEntry(pugi::xml_node from, const std::string& name);

}  // namespace tavo
