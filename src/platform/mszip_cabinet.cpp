#include "platform/mszip_cabinet.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <mspack.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tavo {
namespace {

constexpr uint32_t kSignature = 0x4643534D;  // "MSCF"
constexpr size_t kHeaderSize = 36;
constexpr size_t kReserveSizesSize = 4;
constexpr size_t kFolderSize = 8;
constexpr size_t kFileSize = 16;
constexpr size_t kBlockHeaderSize = 8;
constexpr size_t kMaxNameBytes = 256;  // with its terminating zero

constexpr uint16_t kFlagPrevious = 0x0001;
constexpr uint16_t kFlagNext = 0x0002;
constexpr uint16_t kFlagReserve = 0x0004;
constexpr uint16_t kCompressionMask = 0x000F;
constexpr uint16_t kCompressionMszip = 0x0001;

// The limits the general library holds cabinets to.
constexpr uint32_t kBlockMax = 32768;
constexpr uint32_t kInputMax = kBlockMax + 6144;
constexpr uint64_t kLengthMax = uint64_t{kBlockMax} * 65535;

constexpr size_t kInputBuffer = 256 * 1024;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The cabinet format's XOR checksum, trailing bytes packed as the format packs them.
uint32_t Checksum(const uint8_t* data, size_t size, uint32_t seed) {
  uint32_t sum = seed;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) sum ^= Le32(data + i);
  uint32_t tail = 0;
  for (; i < size; ++i) tail = (tail << 8) | data[i];
  return sum ^ tail;
}

}  // namespace

// Sequential reads of the cabinet through one large buffer.
class MszipCabinet::Input {
 public:
  explicit Input(int fd) : fd_(fd), buffer_(new uint8_t[kInputBuffer]) {}
  ~Input() { ::close(fd_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  void Seek(int64_t position) { position_ = position; }
  void Skip(size_t size) { position_ += static_cast<int64_t>(size); }

  // Up to `want` bytes at the position, fewer only at the end of the file;
  // valid until the next call.
  const uint8_t* Peek(size_t want, size_t& got) {
    const int64_t end = bufferStart_ + static_cast<int64_t>(bufferLength_);
    if (position_ < bufferStart_ || position_ + static_cast<int64_t>(want) > end) Fill();
    const int64_t offset = position_ - bufferStart_;
    got = offset < 0 || static_cast<size_t>(offset) >= bufferLength_
              ? 0
              : std::min(want, bufferLength_ - static_cast<size_t>(offset));
    return buffer_.get() + std::max<int64_t>(offset, 0);
  }

  // Exactly `size` bytes, or null at the end of the file or on an error.
  const uint8_t* Take(size_t size) {
    size_t got = 0;
    const uint8_t* at = Peek(size, got);
    if (got < size) return nullptr;
    Skip(size);
    return at;
  }

  int error() const { return error_; }

 private:
  void Fill() {
    bufferStart_ = position_;
    bufferLength_ = 0;
    while (bufferLength_ < kInputBuffer) {
      const ssize_t n = ::pread(fd_, buffer_.get() + bufferLength_, kInputBuffer - bufferLength_,
                                bufferStart_ + static_cast<int64_t>(bufferLength_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      if (n <= 0) return;
      bufferLength_ += static_cast<size_t>(n);
    }
  }

  const int fd_;
  std::unique_ptr<uint8_t[]> buffer_;  // not zeroed: only bytes read into it are used
  int64_t position_ = 0;
  int64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  int error_ = 0;
};

// Inflates one block into a 32 KiB window; a block's matches reach back into the
// block before, given as its dictionary. One byte more than a block may hold lets
// a full block read its end marker and an overlong one show.
class MszipCabinet::Inflater {
 public:
  static constexpr size_t kWindow = kBlockMax + 1;

  Inflater() { isal_inflate_init(&state_); }

  // `data` must be one deflate stream of exactly `expected` bytes. A stream that
  // goes on past the block is a format error, as when the general library runs out
  // of blocks to continue it with; any other fault is a decoding error.
  int Inflate(const uint8_t* data, size_t size, const uint8_t* before, uint8_t* window,
              uint32_t expected) {
    isal_inflate_reset(&state_);
    if (before != nullptr &&
        isal_inflate_set_dict(&state_, const_cast<uint8_t*>(before), kBlockMax) != COMP_OK) {
      return MSPACK_ERR_DECRUNCH;
    }
    state_.next_in = const_cast<uint8_t*>(data);
    state_.avail_in = static_cast<uint32_t>(size);
    state_.next_out = window;
    state_.avail_out = static_cast<uint32_t>(kWindow);
    if (isal_inflate(&state_) != ISAL_DECOMP_OK) return MSPACK_ERR_DECRUNCH;
    if (state_.block_state != ISAL_BLOCK_FINISH) {
      return state_.avail_out > 0 ? MSPACK_ERR_DATAFORMAT : MSPACK_ERR_DECRUNCH;
    }
    return state_.total_out == expected ? MSPACK_ERR_OK : MSPACK_ERR_DECRUNCH;
  }

 private:
  inflate_state state_{};
};

// Inflates a folder's blocks in order on a thread of its own, up to 15 blocks
// ahead of the one the reader has taken, so that inflating and writing the files
// overlap. A block is handed over with the general library's verdict on it; the
// first fault ends the folder's blocks, and so does a block past the folder's
// count, which only a file reaching past its folder asks for.
class MszipCabinet::Ahead {
 public:
  explicit Ahead(MszipCabinet& cabinet) : cabinet_(cabinet), windows_(kSlots * Inflater::kWindow) {}
  ~Ahead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    roomMade_.notify_one();
    if (worker_.joinable()) worker_.join();
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // Starts over at the first block of `folder`; what was inflated before is dropped.
  void Start(uint16_t folder) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      folder_ = folder;
      inflated_ = 0;
      taken_ = 0;
      ended_ = false;
    }
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    roomMade_.notify_one();
  }

  // The next block: 0 with its bytes, valid until the next call, or its fault.
  int Next(const uint8_t*& data, uint32_t& length) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (inflated_ == taken_ && !ended_) {
      readerWaiting_ = true;
      blockReady_.wait(lock);
      readerWaiting_ = false;
    }
    if (inflated_ == taken_) return MSPACK_ERR_DATAFORMAT;
    const uint64_t block = taken_++;
    // The block taken before is done with: its window may be filled again. A
    // waiting thread is woken only once half the windows are free, so that the two
    // threads do not take turns at every block.
    const bool wake = workerWaiting_ && Room() >= kSlots / 2;
    data = Window(block);
    length = slots_[block % kSlots].length;
    const int error = slots_[block % kSlots].error;
    // Woken after the lock is given up, the thread does not block on it at once.
    lock.unlock();
    if (wake) roomMade_.notify_one();
    return error;
  }

 private:
  static constexpr size_t kSlots = 16;
  struct Slot {
    int error = MSPACK_ERR_OK;
    uint32_t length = 0;
  };

  uint8_t* Window(uint64_t block) { return windows_.data() + (block % kSlots) * Inflater::kWindow; }

  // Windows free for the next blocks: not holding blocks ready, nor the one the
  // reader holds.
  uint64_t Room() const { return taken_ + kSlots - 1 - inflated_; }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t generation = 0;
    for (;;) {
      while (!stopping_ && (folder_ == kNoFolder || ended_ || Room() == 0)) {
        workerWaiting_ = true;
        roomMade_.wait(lock);
        workerWaiting_ = false;
      }
      if (stopping_) return;
      if (generation != generation_) {
        generation = generation_;
        nextBlock_ = 0;
        nextBlockAt_ = cabinet_.folders_[folder_].dataOffset;
      }
      const uint64_t block = inflated_;
      const uint16_t folder = folder_;
      lock.unlock();
      Slot slot;
      slot.error = Decode(folder, block, slot.length);
      lock.lock();
      if (generation != generation_) continue;  // started over meanwhile
      slots_[block % kSlots] = slot;
      ++inflated_;
      if (slot.error != MSPACK_ERR_OK) ended_ = true;
      if (readerWaiting_) {
        lock.unlock();
        blockReady_.notify_one();
        lock.lock();
      }
    }
  }

  // Reads, checks and inflates the folder's next block into the window of `block`,
  // with the general library's verdicts: a block beyond the folder's count or too
  // large is a format error, a short read a read error, a bad stored checksum a
  // checksum error.
  int Decode(uint16_t folder, uint64_t block, uint32_t& length) {
    Input& input = *cabinet_.input_;
    if (nextBlock_ >= cabinet_.folders_[folder].blocks) return MSPACK_ERR_DATAFORMAT;
    input.Seek(nextBlockAt_);
    const uint8_t* header = input.Take(kBlockHeaderSize + cabinet_.blockReserve_);
    if (header == nullptr) return MSPACK_ERR_READ;
    // Reading the data may refill the buffer the header lies in.
    uint8_t sizes[4];
    std::memcpy(sizes, header + 4, sizeof sizes);
    const uint32_t stored = Le32(header);
    const uint16_t compressed = Le16(sizes);
    const uint16_t uncompressed = Le16(sizes + 2);
    if (compressed > kInputMax || uncompressed > kBlockMax) return MSPACK_ERR_DATAFORMAT;
    const uint8_t* data = input.Take(compressed);
    if (data == nullptr) return MSPACK_ERR_READ;
    if (stored != 0 && Checksum(sizes, sizeof sizes, Checksum(data, compressed, 0)) != stored) {
      return MSPACK_ERR_CHECKSUM;
    }
    // A block that continues in the next cabinet of a set.
    if (uncompressed == 0) return MSPACK_ERR_DATAFORMAT;
    // Each block is "CK" and a deflate stream.
    if (compressed < 2 || data[0] != 'C' || data[1] != 'K') return MSPACK_ERR_DECRUNCH;
    const uint8_t* before = block > 0 ? Window(block - 1) : nullptr;
    if (const int error =
            inflater_.Inflate(data + 2, compressed - 2u, before, Window(block), uncompressed);
        error != MSPACK_ERR_OK) {
      return error;
    }
    ++nextBlock_;
    nextBlockAt_ += static_cast<int64_t>(kBlockHeaderSize + cabinet_.blockReserve_ + compressed);
    length = uncompressed;
    return MSPACK_ERR_OK;
  }

  MszipCabinet& cabinet_;
  std::vector<uint8_t> windows_;
  Slot slots_[kSlots];
  // The thread's own: the inflater and where the folder's next block lies.
  Inflater inflater_;
  uint16_t nextBlock_ = 0;
  int64_t nextBlockAt_ = 0;

  std::mutex mutex_;
  std::condition_variable blockReady_;  // the reader waits on it
  std::condition_variable roomMade_;    // the worker waits on it
  uint64_t generation_ = 0;
  uint16_t folder_ = kNoFolder;
  uint64_t inflated_ = 0;  // blocks of the folder handed over or ready
  uint64_t taken_ = 0;     // blocks the reader has taken
  bool ended_ = false;     // the last block ready is the folder's last word
  bool stopping_ = false;
  bool readerWaiting_ = false;
  bool workerWaiting_ = false;
  std::thread worker_;
};

MszipCabinet::MszipCabinet(int fd) : input_(std::make_unique<Input>(fd)) {}

MszipCabinet::~MszipCabinet() = default;

std::unique_ptr<MszipCabinet> MszipCabinet::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<MszipCabinet> cabinet(new MszipCabinet(fd));
  if (!cabinet->ReadHeaders()) return nullptr;
  return cabinet;
}

int MszipCabinet::ReadErrno() const { return input_->error(); }

bool MszipCabinet::ReadHeaders() {
  const uint8_t* header = input_->Take(kHeaderSize);
  if (header == nullptr || Le32(header) != kSignature) return false;
  const uint16_t folders = Le16(header + 0x1A);
  const uint16_t files = Le16(header + 0x1C);
  const uint16_t flags = Le16(header + 0x1E);
  // A set's cabinets share folders; the general library joins them.
  if ((flags & (kFlagPrevious | kFlagNext)) != 0) return false;
  uint8_t folderReserve = 0;
  if (flags & kFlagReserve) {
    const uint8_t* sizes = input_->Take(kReserveSizesSize);
    if (sizes == nullptr) return false;
    folderReserve = sizes[2];
    blockReserve_ = sizes[3];
    input_->Skip(Le16(sizes));
  }
  return folders != 0 && files != 0 && ReadFolders(folders, folderReserve) && ReadFiles(files);
}

bool MszipCabinet::ReadFolders(uint16_t count, uint8_t folderReserve) {
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* record = input_->Take(kFolderSize);
    if (record == nullptr) return false;
    if ((Le16(record + 6) & kCompressionMask) != kCompressionMszip) return false;
    folders_.push_back({Le32(record), Le16(record + 4)});
    input_->Skip(folderReserve);
  }
  return true;
}

bool MszipCabinet::ReadFiles(uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* record = input_->Take(kFileSize);
    if (record == nullptr) return false;
    const File file{Le32(record), Le32(record + 4), Le16(record + 8)};
    // Indexes past the folders mark files continued from or into another cabinet.
    if (file.folder >= folders_.size()) return false;
    files_.push_back(file);
    size_t got = 0;
    const uint8_t* name = input_->Peek(kMaxNameBytes, got);
    const uint8_t* end = std::find(name, name + got, uint8_t{0});
    if (end == name || end == name + got) return false;
    input_->Skip(static_cast<size_t>(end - name) + 1);
  }
  return true;
}

void MszipCabinet::StartFolder(uint16_t folder) {
  if (!ahead_) ahead_ = std::make_unique<Ahead>(*this);
  ahead_->Start(folder);
  folder_ = folder;
  blockStart_ = 0;
  blockLength_ = 0;
  blockData_ = nullptr;
}

int MszipCabinet::Extract(size_t index, const Sink& sink) {
  const File& file = files_.at(index);
  if (file.offset > kLengthMax || file.length > kLengthMax - file.offset) {
    return MSPACK_ERR_DATAFORMAT;
  }
  // Past what the folder's blocks can hold: the general library calls the set incomplete.
  const uint64_t folderMax = uint64_t{folders_[file.folder].blocks} * kBlockMax;
  if (file.offset > folderMax || file.length > folderMax - file.offset) {
    return MSPACK_ERR_DECRUNCH;
  }
  // Blocks already passed cannot be decoded again without their predecessors.
  if (folder_ != file.folder || file.offset < blockStart_) StartFolder(file.folder);
  uint64_t position = file.offset;
  const uint64_t end = position + file.length;
  while (position < end) {
    const uint64_t blockEnd = blockStart_ + blockLength_;
    if (position >= blockEnd) {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      if (const int error = ahead_->Next(data, length); error != MSPACK_ERR_OK) {
        folder_ = kNoFolder;
        return error;
      }
      blockStart_ = blockEnd;
      blockLength_ = length;
      blockData_ = data;
      continue;
    }
    const uint64_t size = std::min(end, blockEnd) - position;
    if (!sink(blockData_ + (position - blockStart_), size)) return MSPACK_ERR_WRITE;
    position += size;
  }
  return MSPACK_ERR_OK;
}

}  // namespace tavo
