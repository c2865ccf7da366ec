#pragma once
// Whether the installed data is still what a data medium brought: each file of each
// cabinet that config.xml records is compared, as it is decompressed, with the
// installed file of the same name. Nothing is written, locked or recorded, and no
// link of the product directory is followed.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/cab_file_info.h"

namespace tavo {

class CabinetReader;
class CInstallHelper;
class ProductTree;

enum class FileProblem {
  kMissing,   // no file of that name
  kChanged,   // another size or other bytes
  kNotAFile,  // a link, directory or special file where the file belongs
};

// "missing", "changed", "not a file".
const char* FileProblemText(FileProblem problem);

struct FileFinding {
  FileProblem problem = FileProblem::kMissing;
  std::string path;  // below the product directory, '/' separated
};

// How a file whose content the run changes after extracting it is looked at.
enum class ContentCheck {
  kBytes,     // compared byte for byte
  kPresence,  // only there, and a file
  kNone,      // not at all
};

enum class CabinetState {
  kChecked,
  kNotVerifiableHere,  // recorded, but this medium cannot show what it brought
  kUnreadable,         // on the medium, but it could not be read to its end
};

struct CabinetCheck {
  CabFileInfo info;    // as the run's survey knows it; info.name is empty for a
                       // record without any cabinet of the medium
  std::string record;  // its entry in config.xml
  std::string path;    // the cabinet where it was found; empty when it was not
  CabinetState state = CabinetState::kChecked;
  std::string reason;         // for a cabinet not verifiable here or unreadable
  int32_t filesChecked = 0;   // files of the cabinet compared with the installation
  int32_t filesReplaced = 0;  // files a later cabinet of the medium writes again
  std::vector<FileFinding> problems;
  // Every file the cabinet writes (lower case, '/' separated), replaced ones too.
  std::set<std::string> targets;
  bool HasProblems() const { return state == CabinetState::kUnreadable || !problems.empty(); }
};

struct InstallationCheck {
  std::string medium;
  std::string productDir;
  std::string dataVersion;
  // The recorded cabinets in the run's order, then the records no cabinet of the
  // medium answers.
  std::vector<CabinetCheck> cabinets;
  // Why nothing could be verified; empty when something was.
  std::string error;
};

// Exit statuses of a check.
inline constexpr int kCheckIntact = 0;
inline constexpr int kCheckProblems = 1;
inline constexpr int kCheckImpossible = 2;
int CheckExitStatus(const InstallationCheck& check);

// Compares each file of the cabinet at `cabinetPath` with the file of the same name
// below `tree`'s root. Names in `replaced` (written by a later cabinet) are passed
// over and counted; the cabinet's own names are added to it. Files of no bytes are
// never written by a run and are passed over. False, LastError set, when the cabinet
// cannot be read to its end; the findings so far stay in `check`.
bool CompareCabinet(CabinetReader& reader, ProductTree& tree, const std::string& cabinetPath,
                    ContentCheck databases, std::set<std::string>& replaced, CabinetCheck& check);

// The chain parts of one record (its updates, or its databases) that bring it to
// its `recorded` version: a database at exactly that version, or the widest gap-free
// updates ending there, from the latest back, down to the variant's recorded
// database state `floor`. Empty when the parts hold none that ends at `recorded`.
std::vector<const CabFileInfo*> RecordedChainParts(const std::vector<const CabFileInfo*>& parts,
                                                   int32_t recorded, int32_t floor);

// The whole check of `medium` (an absolute directory) by `helper`, a fresh engine
// object used as for a plan: the run's own survey (without asking for discs), the
// recorded cabinets, then the comparison. Makes the medium the current directory.
InstallationCheck CheckInstallation(CInstallHelper& helper, const std::string& medium);

// The cabinets a repair extracts, in the run's order: those with problems, every
// recorded cabinet of a chain one of them belongs to, and each later cabinet that
// writes a file one of those writes, so the last writer stays last.
std::vector<const CabinetCheck*> CabinetsToRepair(const InstallationCheck& check);

}  // namespace tavo
