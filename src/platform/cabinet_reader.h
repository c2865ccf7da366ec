#pragma once
// Reads Microsoft Cabinet files file by file.
#include <cstdint>
#include <functional>
#include <string>

namespace tavo {

class FileSystem;

struct CabinetEntry {
  std::string name;  // as stored in the cabinet, separators included ("data\x.mdb")
  uint32_t size = 0;
};

enum class CabinetAction { kAbort, kExtract, kSkip };

// Called once per file in cabinet order, synchronously. For kExtract the callback
// sets `fullTargetName`; the reader then writes the file there (via a temporary file
// beside it, renamed over it when complete). The callback may throw; the reader
// lets the exception through after cleaning up.
using CabinetCallback =
    std::function<CabinetAction(const CabinetEntry& entry, std::string& fullTargetName)>;

class CabinetReader {
 public:
  virtual ~CabinetReader() = default;
  // True when the cabinet was read to its end. False, with LastError's code and text
  // set, on an abort (the callback's own LastError is kept), a missing or damaged
  // cabinet, a failed write, or an entry name that is absolute or climbs out with "..".
  // Every file written by one call is durable on disk before it returns true.
  virtual bool Iterate(const std::string& cabinetPath, const CabinetCallback& callback) = 0;
};

class MspackCabinetReader final : public CabinetReader {
 public:
  explicit MspackCabinetReader(FileSystem& fs) : fs_(fs) {}
  bool Iterate(const std::string& cabinetPath, const CabinetCallback& callback) override;

 private:
  FileSystem& fs_;
};

}  // namespace tavo
