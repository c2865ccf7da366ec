#include "platform/cabinet_reader.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <type_traits>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/mszip_cabinet.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Codes for failures that have no errno of their own.
constexpr int kDamagedCabinet = EBADMSG;
constexpr int kUnsafeEntryName = EPERM;

constexpr char kTempPrefix[] = "~cab";

// The pieces of a file are gathered up to this size before they are written, so
// that most files cost one write.
constexpr size_t kWriteGather = 256 * 1024;

// libmspack reads a cabinet's headers a few bytes at a time.
constexpr size_t kCabinetBuffer = 64 * 1024;

// ---- libmspack's I/O, routed through us ----------------------------------------

// The first failure of a read or write inside libmspack, which itself only
// reports "read error" or "write error".
struct IoFailure {
  int code = 0;
  std::string text;

  void Record(int errorCode, std::string errorText = {}) {
    if (code != 0) return;
    code = errorCode;
    text = std::move(errorText);
  }
};

// libmspack hands this back to every call; `sys` must stay the first member.
struct ReaderSystem {
  mspack_system sys;
  FileSystem* fs;
  IoFailure* failure;
  // The file made for the next extraction, already open, handed out when libmspack
  // opens it by name.
  OpenFile** pendingOutput;
};
static_assert(std::is_standard_layout_v<ReaderSystem>);

// An open file of ours: the cabinet (read with a plain descriptor, since libmspack
// seeks in it, through a buffer) or an output file written through the FileSystem.
struct Handle {
  ReaderSystem* owner = nullptr;
  int fd = -1;
  OpenFile* out = nullptr;  // not owned
  off_t position = 0;       // where libmspack reads next
  off_t bufferStart = 0;
  size_t bufferLength = 0;
  std::unique_ptr<char[]> buffer;
};

ReaderSystem* OwnerOf(mspack_system* self) { return reinterpret_cast<ReaderSystem*>(self); }
Handle* HandleOf(mspack_file* file) { return reinterpret_cast<Handle*>(file); }
mspack_file* AsFile(Handle* handle) { return reinterpret_cast<mspack_file*>(handle); }

mspack_file* OpenCabinet(ReaderSystem* owner, const char* path) {
  auto handle = std::make_unique<Handle>();
  handle->buffer.reset(new char[kCabinetBuffer]);  // not zeroed: only bytes read into it are used
  handle->fd = ::open(owner->fs->Resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (handle->fd < 0) {
    owner->failure->Record(errno);
    return nullptr;
  }
  handle->owner = owner;
  return AsFile(handle.release());
}

// The only file libmspack writes is the file made for the extraction.
mspack_file* OpenOutput(ReaderSystem* owner, const char* path) {
  OpenFile*& pending = *owner->pendingOutput;
  if (pending == nullptr || pending->Path() != path) {
    owner->failure->Record(EINVAL, std::string("unexpected output file: ") + path);
    return nullptr;
  }
  auto handle = std::make_unique<Handle>();
  handle->owner = owner;
  handle->out = pending;
  pending = nullptr;
  return AsFile(handle.release());
}

// These run inside libmspack's C code: nothing may throw out of them.
mspack_file* SysOpen(mspack_system* self, const char* path, int mode) noexcept {
  try {
    ReaderSystem* owner = OwnerOf(self);
    if (mode == MSPACK_SYS_OPEN_READ) return OpenCabinet(owner, path);
    if (mode == MSPACK_SYS_OPEN_WRITE) return OpenOutput(owner, path);
    return nullptr;  // the decompressor never updates or appends
  } catch (const std::bad_alloc&) {
    OwnerOf(self)->failure->Record(ENOMEM);
    return nullptr;
  }
}

void SysClose(mspack_file* file) noexcept {
  Handle* handle = HandleOf(file);
  if (handle->fd >= 0) ::close(handle->fd);
  delete handle;
}

// Reads at `position` until `size` bytes or the end of the file; -1 on error.
ssize_t ReadAt(Handle* handle, char* into, size_t size, off_t position) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(handle->fd, into + done, size - done, position + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      handle->owner->failure->Record(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// libmspack takes a short read for the end of the file, so fill the buffer.
int SysRead(mspack_file* file, void* buffer, int bytes) noexcept {
  Handle* handle = HandleOf(file);
  if (handle->fd < 0 || bytes < 0) return -1;
  char* into = static_cast<char*>(buffer);
  const size_t wanted = static_cast<size_t>(bytes);
  size_t done = 0;
  while (done < wanted) {
    const off_t offset = handle->position - handle->bufferStart;
    if (offset >= 0 && static_cast<size_t>(offset) < handle->bufferLength) {
      const size_t n = std::min(wanted - done, handle->bufferLength - static_cast<size_t>(offset));
      std::memcpy(into + done, handle->buffer.get() + offset, n);
      done += n;
      handle->position += static_cast<off_t>(n);
      continue;
    }
    if (wanted - done >= kCabinetBuffer) {
      const ssize_t n = ReadAt(handle, into + done, wanted - done, handle->position);
      if (n < 0) return -1;
      done += static_cast<size_t>(n);
      handle->position += n;
      break;
    }
    const ssize_t n = ReadAt(handle, handle->buffer.get(), kCabinetBuffer, handle->position);
    if (n < 0) return -1;
    handle->bufferStart = handle->position;
    handle->bufferLength = static_cast<size_t>(n);
    if (n == 0) break;
  }
  return static_cast<int>(done);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) noexcept {
  Handle* handle = HandleOf(file);
  if (handle->out == nullptr || bytes < 0) return -1;
  if (!handle->out->Write(buffer, static_cast<size_t>(bytes))) {
    handle->owner->failure->Record(LastError::Code(), LastError::Text());
    return -1;
  }
  return bytes;
}

int SysSeek(mspack_file* file, off_t offset, int mode) noexcept {
  Handle* handle = HandleOf(file);
  if (handle->fd < 0) return -1;
  off_t base = handle->position;
  if (mode == MSPACK_SYS_SEEK_START) {
    base = 0;
  } else if (mode == MSPACK_SYS_SEEK_END) {
    struct stat st {};
    if (::fstat(handle->fd, &st) != 0) return -1;
    base = st.st_size;
  }
  if (offset < 0 && base + offset < 0) return -1;
  handle->position = base + offset;
  return 0;
}

off_t SysTell(mspack_file* file) noexcept {
  Handle* handle = HandleOf(file);
  return handle->fd < 0 ? -1 : handle->position;
}

// libmspack's warnings (such as a truncated cabinet) reappear as its error codes.
void SysMessage(mspack_file*, const char*, ...) noexcept {}

void* SysAlloc(mspack_system*, size_t bytes) noexcept { return std::malloc(bytes); }
void SysFree(void* pointer) noexcept { std::free(pointer); }
void SysCopy(void* from, void* to, size_t bytes) noexcept { std::memmove(to, from, bytes); }

// ---- Errors ------------------------------------------------------------------

const char* DescribeMspackError(int error) {
  switch (error) {
    case MSPACK_ERR_READ:
      return "unexpected end of the file";
    case MSPACK_ERR_WRITE:
      return "write error";
    case MSPACK_ERR_SEEK:
      return "seek error";
    case MSPACK_ERR_SIGNATURE:
      return "not a cabinet (bad signature)";
    case MSPACK_ERR_DATAFORMAT:
      return "bad data format";
    case MSPACK_ERR_CHECKSUM:
      return "checksum error";
    case MSPACK_ERR_CRUNCH:
    case MSPACK_ERR_DECRUNCH:
      return "decompression error";
    default:
      return "error";
  }
}

// Sets LastError for a failed libmspack call: the system's error where one
// happened underneath, otherwise the cabinet is damaged.
void SetMspackFailure(int error, const IoFailure& failure, const std::string& cabinetPath,
                      const std::string& entryName) {
  if (failure.code != 0) {
    LastError::Set(failure.code, failure.text);
  } else if (error == MSPACK_ERR_NOMEMORY) {
    LastError::Set(ENOMEM);
  } else {
    std::string text = "damaged cabinet '" + cabinetPath + "'";
    if (!entryName.empty()) text += " at '" + entryName + "'";
    LastError::Set(kDamagedCabinet, text + ": " + DescribeMspackError(error));
  }
}

// ---- Entry names ---------------------------------------------------------------

std::string EntryNameToUtf8(const mscabd_file& file) {
  const std::string_view raw(file.filename);
  if (file.attribs & MSCAB_ATTRIB_UTF_NAME) {
    // Round trip so that ill-formed or overlong sequences (an overlong '/', say)
    // become U+FFFD instead of reaching a path.
    return Utf16ToUtf8(Utf8ToUtf16(raw));
  }
  // Latin-1 bytes are the first 256 code points.
  std::u16string wide;
  wide.reserve(raw.size());
  for (const char c : raw) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return Utf16ToUtf8(wide);
}

}  // namespace

bool IsUnsafeCabinetEntryName(std::string_view name) {
  if (name.empty()) return false;
  if (IsPathSeparator(name.front())) return true;
  if (name.size() >= 2 && IsAsciiAlpha(name[0]) && name[1] == ':') return true;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

namespace {

struct DecompressorDeleter {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using Decompressor = std::unique_ptr<mscab_decompressor, DecompressorDeleter>;

// An output that hands the bytes on instead of writing them: libmspack opens it by
// its name like a file.
class SinkFile final : public OpenFile {
 public:
  explicit SinkFile(CabinetContentSink sink) : sink_(std::move(sink)) {}
  bool Write(const void* data, size_t size) override {
    if (sink_(static_cast<const uint8_t*>(data), size)) return true;
    LastError::Set(EIO, "the reader of the content stopped");
    return false;
  }
  int64_t Read(void*, size_t) override { return -1; }
  bool Sync() override { return true; }
  const std::string& Path() const override { return path_; }

 private:
  CabinetContentSink sink_;
  const std::string path_ = "<content of a cabinet file>";
};

// One pass over one cabinet.
class CabinetPass {
 public:
  CabinetPass(FileSystem& fs, std::string cabinetPath, ProductTree* tree, MszipDecoder mszip)
      : fs_(fs), cabinetPath_(std::move(cabinetPath)), tree_(tree), mszip_(mszip) {
    system_.sys = mspack_system{SysOpen,    SysClose, SysRead, SysWrite, SysSeek, SysTell,
                                SysMessage, SysAlloc, SysFree, SysCopy,  nullptr};
    system_.fs = &fs_;
    system_.failure = &failure_;
    system_.pendingOutput = &pendingOutput_;
  }
  ~CabinetPass() {
    if (cabinet_ != nullptr) decompressor_->close(decompressor_.get(), cabinet_);
  }
  CabinetPass(const CabinetPass&) = delete;
  CabinetPass& operator=(const CabinetPass&) = delete;

  // With flushByCaller the files written are left for the caller to make durable.
  bool Run(const CabinetCallback& callback, bool flushByCaller);
  bool RunContents(const CabinetContentCallback& callback);

 private:
  struct Entry {
    mscabd_file* file;
    CabinetEntry info;
  };

  bool Open();
  bool ListEntries(std::vector<Entry>& entries);
  // Open, list and choose the decoder: what every pass does before the first file.
  bool Prepare(std::vector<Entry>& entries);
  void ChooseFastPath(const std::vector<Entry>& entries);
  bool Extract(const Entry& entry, size_t index, const std::string& target);
  int Unpack(const Entry& entry, size_t index, OpenFile& out);
  bool Gather(OpenFile& out, const uint8_t* data, size_t size);
  bool WriteGathered(OpenFile& out);
  ProductTree* TreeFor(const std::string& target, std::string& name);
  bool SyncWrittenVolumes();

  FileSystem& fs_;
  const std::string cabinetPath_;  // libmspack keeps a pointer to it while open
  ReaderSystem system_{};
  IoFailure failure_;
  OpenFile* pendingOutput_ = nullptr;
  std::vector<uint8_t> gathered_;
  Decompressor decompressor_;
  mscabd_cabinet* cabinet_ = nullptr;
  std::unique_ptr<MszipCabinet> fast_;
  ProductTree* const tree_;
  const MszipDecoder mszip_;
  // Without a tree of the caller's: one per target directory, as the callback names it.
  std::map<std::string, std::unique_ptr<ProductTree>> ownTrees_;
  std::set<ProductTree*> writtenTrees_;
  // Swept directories by their full path, and as the targets named them, which
  // spares a look at the disk for each file.
  std::set<std::string> sweptDirectories_;
  std::set<std::pair<ProductTree*, std::string>> sweptAsNamed_;
};

bool CabinetPass::Open() {
  int selfTest = MSPACK_ERR_OK;
  MSPACK_SYS_SELFTEST(selfTest);
  if (selfTest != MSPACK_ERR_OK) {
    LastError::Set(EINVAL, "the cabinet library does not match this program");
    return false;
  }
  decompressor_.reset(mspack_create_cab_decompressor(&system_.sys));
  if (!decompressor_) {
    LastError::Set(ENOMEM);
    return false;
  }
  cabinet_ = decompressor_->open(decompressor_.get(), cabinetPath_.c_str());
  if (cabinet_ == nullptr) {
    SetMspackFailure(decompressor_->last_error(decompressor_.get()), failure_, cabinetPath_, {});
    return false;
  }
  return true;
}

// Every name is checked before the first callback, so a hostile cabinet writes
// nothing at all rather than half of its files.
bool CabinetPass::ListEntries(std::vector<Entry>& entries) {
  for (mscabd_file* file = cabinet_->files; file != nullptr; file = file->next) {
    Entry entry{file, {EntryNameToUtf8(*file), file->length}};
    if (IsUnsafeCabinetEntryName(entry.info.name)) {
      LastError::Set(kUnsafeEntryName, "unsafe file name in cabinet: " + entry.info.name);
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// The tree `target` is written through and the target's name within it.
ProductTree* CabinetPass::TreeFor(const std::string& target, std::string& name) {
  if (tree_ != nullptr) {
    name = target;
    return tree_;
  }
  std::string directory = DirectoryOf(target);
  if (directory.empty()) directory.push_back('.');
  name = FileNameOf(target);
  std::unique_ptr<ProductTree>& own = ownTrees_[directory];
  if (own) return own.get();
  // Its directory must exist: the reader makes none of its own.
  if (!fs_.DirectoryExists(directory)) {
    LastError::SetFromErrno(ENOENT);
    return nullptr;
  }
  own = fs_.OpenProductTree(directory);
  return own.get();
}

// Standalone MSZIP cabinets, the common kind, go to the fast inflater. The choice
// is made before the first callback, so one path writes all of a cabinet's files;
// the general library has checked the headers and listed the files already, and
// both readings must agree.
void CabinetPass::ChooseFastPath(const std::vector<Entry>& entries) {
  std::unique_ptr<MszipCabinet> fast = MszipCabinet::Open(fs_.Resolve(cabinetPath_));
  if (!fast || fast->Files().size() != entries.size()) return;
  std::vector<const mscabd_folder*> folders;
  for (const mscabd_folder* f = cabinet_->folders; f != nullptr; f = f->next) folders.push_back(f);
  for (size_t i = 0; i < entries.size(); ++i) {
    const MszipCabinet::File& file = fast->Files()[i];
    const mscabd_file& listed = *entries[i].file;
    if (file.offset != listed.offset || file.length != listed.length ||
        file.folder >= folders.size() || folders[file.folder] != listed.folder) {
      return;
    }
  }
  fast_ = std::move(fast);
}

// Writes the entry's bytes to `out`; answers a libmspack error code.
int CabinetPass::Unpack(const Entry& entry, size_t index, OpenFile& out) {
  failure_ = {};
  if (fast_) {
    int error = fast_->Extract(
        index, [&](const uint8_t* data, size_t size) { return Gather(out, data, size); });
    if (error == MSPACK_ERR_OK && !WriteGathered(out)) error = MSPACK_ERR_WRITE;
    gathered_.clear();
    if (error == MSPACK_ERR_READ && fast_->ReadErrno() != 0) failure_.Record(fast_->ReadErrno());
    return error;
  }
  pendingOutput_ = &out;
  const int error = decompressor_->extract(decompressor_.get(), entry.file, out.Path().c_str());
  pendingOutput_ = nullptr;
  return error;
}

bool CabinetPass::Gather(OpenFile& out, const uint8_t* data, size_t size) {
  if (gathered_.size() + size > kWriteGather && !WriteGathered(out)) return false;
  if (size >= kWriteGather) {
    if (out.Write(data, size)) return true;
    failure_.Record(LastError::Code(), LastError::Text());
    return false;
  }
  gathered_.insert(gathered_.end(), data, data + size);
  return true;
}

bool CabinetPass::WriteGathered(OpenFile& out) {
  const bool written = gathered_.empty() || out.Write(gathered_.data(), gathered_.size());
  gathered_.clear();
  if (!written) failure_.Record(LastError::Code(), LastError::Text());
  return written;
}

bool CabinetPass::Extract(const Entry& entry, size_t index, const std::string& target) {
  if (target.empty()) {
    LastError::Set(EINVAL, "no target path for '" + entry.info.name + "'");
    return false;
  }
  std::string name;
  ProductTree* tree = TreeFor(target, name);
  if (tree == nullptr) return false;
  const std::string directory = DirectoryOf(name);
  // A pass that was killed may have left temporary files behind; the next pass into
  // the same directory clears them once, before it adds its own.
  if (sweptAsNamed_.emplace(tree, directory).second &&
      sweptDirectories_.insert(tree->FullPath(directory)).second) {
    tree->RemoveUniqueFiles(directory, kTempPrefix);
  }
  // The target takes the file's name only when it is complete, so that it is never
  // half-written, not even after a crash.
  std::unique_ptr<PendingFile> out = tree->CreatePending(name, kTempPrefix);
  if (!out) return false;
  const int error = Unpack(entry, index, *out);
  if (error != MSPACK_ERR_OK) {
    SetMspackFailure(error, failure_, cabinetPath_, entry.info.name);
    return false;
  }
  if (!out->Commit()) return false;
  writtenTrees_.insert(tree);
  return true;
}

// One flush per tree that received files, not one per file: syncing each file
// makes unpacking many small files many times slower.
bool CabinetPass::SyncWrittenVolumes() {
  for (ProductTree* tree : writtenTrees_) {
    if (!tree->SyncVolume()) return false;
  }
  return true;
}

bool CabinetPass::Prepare(std::vector<Entry>& entries) {
  if (!Open() || !ListEntries(entries)) return false;
  if (mszip_ == MszipDecoder::kFast) ChooseFastPath(entries);
  return true;
}

bool CabinetPass::Run(const CabinetCallback& callback, bool flushByCaller) {
  std::vector<Entry> entries;
  if (!Prepare(entries)) return false;
  // Both paths restart a folder's decompression when asked for an earlier file,
  // so the cabinet's own order is also the fast one.
  for (size_t index = 0; index < entries.size(); ++index) {
    const Entry& entry = entries[index];
    std::string target;
    // What the callback leaves in LastError is the answer to an abort.
    LastError::Clear();
    const CabinetAction action = callback(entry.info, target);
    if (action == CabinetAction::kSkip) continue;
    if (action == CabinetAction::kAbort) {
      if (LastError::Code() == kErrorSuccess) LastError::Set(kErrorCancelled);
      return false;
    }
    if (!Extract(entry, index, target)) return false;
  }
  return flushByCaller || SyncWrittenVolumes();
}

bool CabinetPass::RunContents(const CabinetContentCallback& callback) {
  std::vector<Entry> entries;
  if (!Prepare(entries)) return false;
  for (size_t index = 0; index < entries.size(); ++index) {
    const Entry& entry = entries[index];
    CabinetContentSink sink = callback(entry.info);
    if (!sink) continue;
    SinkFile out(std::move(sink));
    const int error = Unpack(entry, index, out);
    if (error != MSPACK_ERR_OK) {
      SetMspackFailure(error, failure_, cabinetPath_, entry.info.name);
      return false;
    }
  }
  return true;
}

}  // namespace

bool MspackCabinetReader::ReadContents(const std::string& cabinetPath,
                                       const CabinetContentCallback& callback) {
  CabinetPass pass(fs_, cabinetPath, nullptr, mszip_);
  return pass.RunContents(callback);
}

bool MspackCabinetReader::Iterate(const std::string& cabinetPath, const CabinetCallback& callback,
                                  ProductTree* tree, CabinetFlush flush) {
  CabinetPass pass(fs_, cabinetPath, tree, mszip_);
  return pass.Run(callback, tree != nullptr && flush == CabinetFlush::kByCaller);
}

}  // namespace tavo
