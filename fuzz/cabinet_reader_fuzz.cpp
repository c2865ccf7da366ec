// Cabinets from a damaged or hostile medium: the reader must fail cleanly, leave
// no temporary file behind, and write nothing but the files it was asked for.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/cabinet_reader.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/forwarding_file_system.h"

namespace fs = std::filesystem;

namespace {

// One flush per cabinet is the reader's promise to a run, not what is tested here;
// a sync per input would make the disk, not the reader, the bottleneck.
class NoSyncFileSystem final : public tavo::test::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  bool SyncVolume(std::string_view) override { return true; }
};

[[noreturn]] void Fail(const std::string& what) { tavo::fuzz::Fail("cabinet_reader", what); }

struct Scratch {
  tavo::fuzz::ScratchDirectory directory{"cab"};
  fs::path cabinet = directory.Root() / "in.cab";
  fs::path out = directory.Root() / "out";
};

// The form in which a target and a file found on disk are compared: the file
// system ignores ASCII case.
std::string Comparable(const fs::path& path) {
  return tavo::AsciiLower(path.lexically_normal().string());
}

// Every file left is one the callback asked for: no temporary file, nothing beside.
void CheckNothingStrayed(const Scratch& scratch, const std::set<std::string>& targets) {
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.directory.Root())) {
    if (entry.path() != scratch.cabinet && entry.path() != scratch.out) {
      Fail("written outside the extraction directory: " + entry.path().string());
    }
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch.out)) {
    if (entry.is_directory()) continue;
    if (targets.count(Comparable(entry.path())) == 0) {
      Fail("a file that no entry asked for: " + entry.path().string());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavo::PosixFileSystem posix;
  static NoSyncFileSystem files(posix);
  static tavo::MspackCabinetReader reader(files);
  static const Scratch scratch;

  fs::remove_all(scratch.out);
  fs::create_directory(scratch.out);
  scratch.directory.WriteInput("in.cab", data, size);

  // The input's length chooses how the callback answers, so that skipping and
  // aborting half-way are explored as well as extracting everything.
  const size_t mode = size % 4;
  const std::string outDir = scratch.out.string();
  std::map<std::string, uint32_t> expectedSizes;  // by target, ignoring case
  std::set<std::string> targets;
  const std::string outPrefix = Comparable(scratch.out) + "/";
  size_t index = 0;
  const auto callback = [&](const tavo::CabinetEntry& entry, std::string& target) {
    const size_t at = index++;
    if (mode == 2 && at % 2 == 1) return tavo::CabinetAction::kSkip;
    if (mode == 3 && at == 2) return tavo::CabinetAction::kAbort;
    // As a run forms it: the entry's name below the product directory.
    target = tavo::NormalizePath(outDir + "/" + entry.name);
    // Names that climb out are refused before the first file; none may reach here.
    if (!Comparable(target).starts_with(outPrefix)) {
      Fail("an entry climbs out of the extraction directory: " + tavo::PrintableText(entry.name));
    }
    files.CreateDirectories(tavo::DirectoryOf(target));
    expectedSizes[tavo::AsciiLower(target)] = entry.size;
    targets.insert(Comparable(target));
    return tavo::CabinetAction::kExtract;
  };
  const bool complete = reader.Iterate(scratch.cabinet.string(), callback);

  CheckNothingStrayed(scratch, targets);
  if (complete) {
    if (mode == 3 && index > 2) Fail("an aborted cabinet was reported complete");
    for (const auto& [target, expected] : expectedSizes) {
      const std::optional<uint64_t> written = files.FileSize(target);
      if (!written || *written != expected) {
        Fail("extracted " + target + " has " + (written ? std::to_string(*written) : "no file") +
             " bytes, the cabinet says " + std::to_string(expected));
      }
    }
  }
  return 0;
}
