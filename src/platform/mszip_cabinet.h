#pragma once
// Reads the files of a cabinet whose folders are all MSZIP with a fast inflater.
// The general cabinet library spends most of a run decoding exactly these blocks,
// at about half the speed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavo {

class MszipCabinet {
 public:
  struct File {
    uint32_t length = 0;
    uint32_t offset = 0;  // in its folder's uncompressed data
    uint16_t folder = 0;
  };
  // Receives a file's bytes in order; false stops the extraction as a write error.
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;

  // Null unless the cabinet at `path` (a resolved path) stands alone (no part of a
  // set), all its folders are MSZIP and every file lies in one of them; then the
  // general library reads it.
  static std::unique_ptr<MszipCabinet> Open(const std::string& path);
  ~MszipCabinet();
  MszipCabinet(const MszipCabinet&) = delete;
  MszipCabinet& operator=(const MszipCabinet&) = delete;

  const std::vector<File>& Files() const { return files_; }

  // Writes file `index` to `sink`. Answers 0 or the general library's error code
  // (MSPACK_ERR_*) for the same fault, so that both paths fail alike; after
  // MSPACK_ERR_READ, ReadErrno() tells whether the system failed (else the file ended).
  int Extract(size_t index, const Sink& sink);
  int ReadErrno() const;

 private:
  struct Folder {
    int64_t dataOffset = 0;
    uint16_t blocks = 0;
  };
  class Input;
  class Inflater;
  class Ahead;

  explicit MszipCabinet(int fd);
  bool ReadHeaders();
  bool ReadFolders(uint16_t count, uint8_t folderReserve);
  bool ReadFiles(uint16_t count);
  void StartFolder(uint16_t folder);

  std::unique_ptr<Input> input_;
  std::vector<Folder> folders_;
  std::vector<File> files_;
  uint8_t blockReserve_ = 0;
  // Inflates the folder being read up to 15 blocks ahead, on a thread of its own.
  std::unique_ptr<Ahead> ahead_;

  // Where reading stands: the folder, and the last block taken (its uncompressed
  // bytes at `blockData`, starting at `blockStart` in the folder).
  static constexpr uint16_t kNoFolder = 0xFFFF;
  uint16_t folder_ = kNoFolder;
  uint64_t blockStart_ = 0;
  uint32_t blockLength_ = 0;
  const uint8_t* blockData_ = nullptr;
};

}  // namespace tavo
