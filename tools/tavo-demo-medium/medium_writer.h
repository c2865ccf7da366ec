#pragma once
// Writes a data medium: the cabinets of each disc into its directory (CD1, CD2, ...),
// packed with gcab, and on disc 1 the cabinet list "setup.xml" with every cabinet's
// disc, version and files, and the control file.
#include <ostream>
#include <string>
#include <vector>

#include "medium_description.h"
#include "platform/file_system.h"
#include "platform/process_runner.h"

namespace tavo {

class MediumWriter {
 public:
  MediumWriter(FileSystem& fs, ProcessRunner& processes) : fs_(fs), processes_(processes) {}

  // Writes `medium` below `directory`, which must be missing or empty; one line per
  // file written goes to `report`. With a `manifest` path, also writes there what each
  // cabinet holds: every file's name, size and MD5 digest, the cabinets in the order of
  // the cabinet list. False with `error` when the medium could not be written
  // completely (what was written stays).
  bool Write(const MediumDescription& medium, const std::string& directory, std::ostream& report,
             std::string& error, const std::string& manifest = {});

  // The directory of disc `disk` below the medium's directory.
  static std::string DiscDirectory(const std::string& directory, int disk);

 private:
  struct StagedFile {
    std::string name;  // as stored in the cabinet, spelled as on disk
    uint64_t size = 0;
    std::string md5;
  };

  bool WriteCabinets(const MediumDescription& medium, const std::string& root,
                     std::vector<std::vector<StagedFile>>& lists, std::ostream& report,
                     std::string& error);
  bool WriteCabinet(const MediumCabinet& cabinet, const std::string& stageDir,
                    const std::string& target, std::vector<StagedFile>& files, std::string& error);
  bool Stage(const std::string& dir, const MediumFile& file, StagedFile& staged,
             std::string& error);
  bool WriteStagedFile(const std::string& path, const std::string& content);
  bool Pack(const std::string& stageDir, const std::vector<StagedFile>& files,
            const MediumCabinet& cabinet, const std::string& target, std::string& error);
  // The cabinet list, or with `manifest` the manifest (the list with digests).
  bool WriteList(const MediumDescription& medium, const std::vector<std::vector<StagedFile>>& lists,
                 const std::string& path, bool manifest, std::string& error);
  void RemoveTree(const std::string& dir);

  FileSystem& fs_;
  ProcessRunner& processes_;
};

}  // namespace tavo
