#pragma once
// What a data medium holds, read from a small XML description:
//
//   <medium>
//     <cab name="WI.K.DE.CAB" disk="1" version="2010-06-01 06:00:00">
//       <file name="data\wi\k\de\workshop.txt">text of the file</file>
//       <file name="data\wi\WIKAT.MDB" size="2048"/>          (filler bytes)
//       <database name="data\IPSVRAP.MDB">SQL</database>     (a SQLite file made by the SQL)
//       <version name="version\HS2\HS2._.DE#EH.XML" start="1" end="12"
//                startdate="2010-03-02 06:00:00" enddate="2010-06-01 06:00:00"/>
//     </cab>
//     <control name="control.xml"><root>...</root></control>
//   </medium>
//
// Every cabinet goes to the directory of its disc (CD1, CD2, ...); the cabinet list
// and the control file go to disc 1. A `version` element is the version file of a
// chain cabinet.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct MediumFile {
  std::string name;          // path inside the cabinet, components joined by '\'
  std::string content;       // the file's bytes; for a database, the SQL that makes it
  bool isDatabase = false;   // a SQLite database made by running `content`
  bool isGenerated = false;  // `generatedSize` bytes of GeneratedContent from `seed`
  uint64_t generatedSize = 0;
  bool generatedText = false;  // GeneratedContent's textOnly
  uint32_t seed = 0;
};

struct MediumCabinet {
  std::string name;
  int disk = 1;
  std::string version;
  bool compressed = true;         // MSZIP; stored otherwise
  std::vector<MediumFile> files;  // in cabinet order
};

struct MediumDescription {
  std::vector<MediumCabinet> cabinets;  // in the order of the cabinet list
  std::string controlFileName;          // empty: the medium has no control file
  std::string controlXml;               // the control document
};

// Reads a description; false with `error` (where and what) when it does not describe
// a medium.
bool ParseMediumDescription(std::string_view xml, MediumDescription& out, std::string& error);

// The content of a chain cabinet's version file.
std::string VersionFileXml(int start, int end, const std::string& startDate,
                           const std::string& endDate);

// The description of the built-in demo medium.
extern const char* const kDemoMediumDescription;

}  // namespace tavo
