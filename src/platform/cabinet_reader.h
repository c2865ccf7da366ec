#pragma once
// Reads Microsoft Cabinet files file by file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tavo {

class FileSystem;
class ProductTree;

struct CabinetEntry {
  std::string name;  // as stored in the cabinet, separators included ("data\x.mdb")
  uint32_t size = 0;
};

enum class CabinetAction { kAbort, kExtract, kSkip };

// Called once per file in cabinet order, synchronously. For kExtract the callback
// sets `fullTargetName`; the reader then writes the file there (via a temporary file
// beside it, renamed over it when complete: a file already there, read-only or not,
// stays until then). The callback may throw; the reader lets the exception through
// after cleaning up.
using CabinetCallback =
    std::function<CabinetAction(const CabinetEntry& entry, std::string& fullTargetName)>;

// Receives a file's bytes in order as they are decompressed; false stops the pass as
// a failed write.
using CabinetContentSink = std::function<bool(const uint8_t* data, size_t size)>;
// Called once per file in cabinet order: where its bytes go, or an empty sink to
// pass it over.
using CabinetContentCallback = std::function<CabinetContentSink(const CabinetEntry& entry)>;
// Who makes a cabinet's files durable: the reader before it returns, or the caller,
// through the tree it passed (to overlap the flush with the next cabinet).
enum class CabinetFlush { kBeforeReturn, kByCaller };

class CabinetReader {
 public:
  virtual ~CabinetReader() = default;
  // True when the cabinet was read to its end. False, with LastError's code and text
  // set, on an abort (the LastError the callback set is kept; 1223 when it set none),
  // a missing (2) or damaged cabinet, or a failed write; a failed file leaves neither
  // a temporary file nor a half-written target behind. A cabinet holding an unsafe
  // entry name (IsUnsafeCabinetEntryName) fails before the first callback.
  // Every file written by one call is durable on disk before it returns true,
  // unless `flush` leaves that to the caller (only with a tree: its SyncVolume).
  // With a `tree`, every target must lie below its root and is written only through
  // it (no link of the tree followed); without one, a target's directory is taken
  // as the callback names it.
  virtual bool Iterate(const std::string& cabinetPath, const CabinetCallback& callback,
                       ProductTree* tree, CabinetFlush flush) = 0;
  bool Iterate(const std::string& cabinetPath, const CabinetCallback& callback, ProductTree* tree) {
    return Iterate(cabinetPath, callback, tree, CabinetFlush::kBeforeReturn);
  }
  bool Iterate(const std::string& cabinetPath, const CabinetCallback& callback) {
    return Iterate(cabinetPath, callback, nullptr);
  }
  // Hands each file's content to the sink the callback answers, writing nothing.
  // True when the cabinet was read to its end; false, LastError set, as Iterate.
  virtual bool ReadContents(const std::string& cabinetPath,
                            const CabinetContentCallback& callback) = 0;
};

// True for an entry name that would leave the directory it is extracted into:
// absolute, with a drive letter, or climbing above its start with "..". Both '\'
// and '/' separate components. Such entries are never written.
bool IsUnsafeCabinetEntryName(std::string_view name);

// Who inflates MSZIP cabinets that stand alone: a fast inflater, or libmspack as
// for every other cabinet (to compare the two).
enum class MszipDecoder { kFast, kLibrary };

// Names arrive as UTF-8: as stored when the cabinet flags them UTF-8 (ill-formed
// sequences become U+FFFD), otherwise converted from Latin-1.
class MspackCabinetReader final : public CabinetReader {
 public:
  explicit MspackCabinetReader(FileSystem& fs, MszipDecoder mszip = MszipDecoder::kFast)
      : fs_(fs), mszip_(mszip) {}
  using CabinetReader::Iterate;
  bool Iterate(const std::string& cabinetPath, const CabinetCallback& callback, ProductTree* tree,
               CabinetFlush flush) override;
  bool ReadContents(const std::string& cabinetPath,
                    const CabinetContentCallback& callback) override;

 private:
  FileSystem& fs_;
  const MszipDecoder mszip_;
};

}  // namespace tavo
