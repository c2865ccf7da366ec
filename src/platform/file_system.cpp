/*
 * Implements the FileSystem operations with POSIX calls, turning every incoming path into an
 * on-disk spelling through ResolvePath and the DirectoryListingCache that the object owns, so
 * case-insensitive names find their entries. Failures are reported through Fail and FailErrno
 * before the method gives up. Removing or replacing a file first holds the target with an
 * InUseGuard, which refuses read-only files and files locked by another process. Whole-file writes
 * and copies go through ReplaceWith, which writes a hidden temporary file beside the target,
 * flushes it and renames it over the target, so readers see either the old content or the new
 * content.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include "platform/directory_listing_cache.h"
#include "platform/last_error.h"
#include "platform/path_resolution.h"
#include "platform/paths.h"
#include "platform/posix_files.h"
#include "platform/product_tree.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Bytes read per call by ReadFile and Copy; each keeps a buffer of this size on its stack.
constexpr size_t kCopyChunk = 64 * 1024;

using posix::Fail;
using posix::FailErrno;
using posix::Fd;
using posix::kNewDirectoryMode;
using posix::kNewFileMode;
using posix::kPrivateFileMode;
using posix::PosixOpenFile;
using posix::ReadSome;
using posix::WriteAll;

// Owns a DIR stream so that every return path closes it; copying is deleted so that closedir runs
// once per stream.
class Dir {
 public:
  // An empty path stands for the current directory; a failed opendir leaves dir_ null, which
  // callers see through get().
  explicit Dir(const std::string& path) : dir_(opendir(path.empty() ? "." : path.c_str())) {}
  ~Dir() {
    if (dir_ != nullptr) closedir(dir_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// When DirectoryOf answers an empty string, the parent is the current directory, so open() still
// gets a usable path.
std::string ParentOf(const std::string& resolved) {
  std::string dir = DirectoryOf(resolved);
  return dir.empty() ? std::string(".") : dir;
}

// Follows links; on failure the errno of stat is recorded through FailErrno.
bool StatPath(const std::string& resolved, struct stat& st) {
  if (stat(resolved.c_str(), &st) != 0) return FailErrno();
  return true;
}

// Only the owner's write bit counts: 0644 is writable, while 0444 and 0464 are both read-only.
bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

using posix::RefuseReadOnly;

// A path that stat cannot reach is not refused, leaving the error to the operation that follows;
// otherwise the stat-based overload decides.
bool RefuseReadOnly(const std::string& resolved) {
  struct stat st {};
  return stat(resolved.c_str(), &st) != 0 || RefuseReadOnly(st);
}

// Holds a file against other processes while it is removed or replaced, and tells
// whether another process holds a lock on it (posix::NotLockedElsewhere): an
// exclusive handle of this very process counts as "in use" too, as on Windows.
class InUseGuard {
 public:
  // A symbolic link is replaced or removed as itself: what it names, perhaps far
  // outside, is neither held nor judged.
  explicit InUseGuard(const std::string& resolved)
      : path_(resolved),
        fd_(open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)),
        openError_(fd_.valid() ? 0 : errno) {}

  // False with EACCES when the file is read-only (RefuseReadOnly), with EBUSY when
  // it is locked elsewhere. A file that cannot be opened (missing, unreadable) is
  // left to the operation itself to judge.
  bool Acquire() {
    // ENOENT (nothing there yet) and ELOOP (O_NOFOLLOW met a link) pass. Any other open failure
    // falls back to the path-based read-only test. openError_ holds the errno from the constructor
    // because members are initialised in declaration order, right after fd_ opens.
    if (!fd_.valid()) {
      return openError_ == ENOENT || openError_ == ELOOP || RefuseReadOnly(path_);
    }
    struct stat st {};
    // A read-only file is refused here; a failed fstat skips this test and goes on to the lock
    // check.
    if (fstat(fd_.get(), &st) == 0 && !RefuseReadOnly(st)) return false;
    return posix::NotLockedElsewhere(fd_.get());
  }

 private:
  const std::string path_;
  // Stays open for the guard's whole life, which is how the file is held while the caller removes
  // or replaces it.
  Fd fd_;
  int openError_;
};

// Flushes the parent directory so that a rename just made in it survives a crash.
bool SyncDirectoryOf(const std::string& resolved) {
  Fd dir(open(ParentOf(resolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return FailErrno();
  return posix::SyncDirectory(dir.get());
}

// Failure is recorded, but the invalid Fd is still returned for the caller to test.
Fd OpenDirectory(const std::string& resolved) {
  Fd dir(open(resolved.empty() ? "." : resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) FailErrno();
  return dir;
}

// Removes what CreateUniqueIn made in `dir` (resolved) with `prefix`.
size_t RemoveUniqueIn(const std::string& dir, std::string_view prefix) {
  // A directory that cannot be opened counts as zero files removed.
  const Fd handle = OpenDirectory(dir);
  return handle.valid() ? posix::RemoveUniqueAt(handle.get(), prefix) : 0;
}

// Creates a new file named `prefix` + random hex + ".tmp" in `dir` (resolved) and
// answers its descriptor, open for writing.
int CreateUniqueIn(const std::string& dir, std::string_view prefix, std::string& path) {
  const Fd handle = OpenDirectory(dir);
  if (!handle.valid()) return -1;
  std::string name;
  const int fd = posix::CreateUniqueAt(handle.get(), prefix, name);
  // `path` is filled even when creation failed; every caller here uses it only with a valid
  // descriptor.
  path = AppendComponent(dir, name);
  return fd;
}

// Writes a file beside `target` and renames it over `target` once `fill` has written
// it completely and it is on disk. `mode` becomes the new file's permission bits
// when given. The temporary file never outlives a failure.
template <typename Fill>
bool ReplaceWith(const std::string& target, std::optional<mode_t> mode, Fill fill) {
  std::string tempPath;
  // For the target /d/report.txt the prefix is ".report.txt.", so the temporary file is hidden and
  // can be found again by RemoveUniqueIn.
  const std::string prefix = std::string(".").append(FileNameOf(target)).append(".");
  // What a replacement killed before its rename left beside the target goes first.
  RemoveUniqueIn(ParentOf(target), prefix);
  Fd temp(CreateUniqueIn(ParentOf(target), prefix, tempPath));
  if (!temp.valid()) return false;
  // The order matters: content, then mode, then fsync, then a checked close, and only then the
  // rename. Because of this, a crash never leaves a partly written file under the target's name.
  // Release hands the descriptor to close, so Fd does not close it a second time.
  bool ok = fill(temp.get());
  if (ok && mode && fchmod(temp.get(), *mode) != 0) ok = FailErrno();
  if (ok && fsync(temp.get()) != 0) ok = FailErrno();
  if (ok && close(temp.Release()) != 0) ok = FailErrno();
  if (ok && rename(tempPath.c_str(), target.c_str()) != 0) ok = FailErrno();
  if (!ok) {
    // Closes the descriptor if it is still held. No rename happened on this path, so the temporary
    // file still exists under tempPath and is unlinked.
    temp.Reset();
    unlink(tempPath.c_str());
    return false;
  }
  // Success also requires the directory entry itself to reach the disk.
  return SyncDirectoryOf(target);
}

// The mode an existing file keeps when it is replaced; nothing for a new file.
std::optional<mode_t> ExistingMode(const std::string& resolved) {
  // stat follows links, so the kept bits are those of what a link names; 07777 keeps the setuid,
  // setgid and sticky bits too.
  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

using posix::OpenFlags;

}  // namespace

bool IsUniqueFileName(std::string_view name, std::string_view prefix) {
  return posix::IsUniqueNameOf(name, prefix);
}

// One cache serves every lookup made through this object, including the product trees it opens.
PosixFileSystem::PosixFileSystem() : index_(std::make_unique<DirectoryListingCache>()) {}
PosixFileSystem::~PosixFileSystem() = default;

std::string PosixFileSystem::Resolve(std::string_view path) const {
  // Answers the resolved spelling whether or not the entry exists; only Rename looks at found.
  return ResolvePath(path, *index_).path;
}

bool PosixFileSystem::FileExists(std::string_view path) const {
  struct stat st {};
  // Anything that is not a directory counts as a file, including devices and FIFOs.
  return StatResolvedPath(path, *index_, st) && !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::DirectoryExists(std::string_view path) const {
  struct stat st {};
  return StatResolvedPath(path, *index_, st) && S_ISDIR(st.st_mode);
}

std::string PosixFileSystem::FullPath(std::string_view path) const {
  const std::string absolute = AbsolutePath(path);
  // Folds "." and ".." lexically before resolving, unlike RealPath; an empty absolute path means
  // AbsolutePath failed.
  return absolute.empty() ? std::string() : Resolve(FoldDotComponents(absolute));
}

std::string PosixFileSystem::RealPath(std::string_view path) const {
  // No lexical folding first: "link/.." is the parent of what the link names.
  std::string existing = AbsolutePath(path);
  if (existing.empty()) return {};
  existing = Resolve(existing);
  // The missing tail holds no links yet; only the part that exists is asked.
  std::string tail;
  // Walks up until realpath succeeds. For /a/b/c where only /a exists, the tail grows to "c" and
  // then "b/c", and the answer is realpath("/a") joined with "b/c". Any error other than ENOENT,
  // or reaching "/", fails.
  for (;;) {
    char real[PATH_MAX];
    if (realpath(existing.c_str(), real) != nullptr)
      return FoldDotComponents(AppendComponent(real, tail));
    if (errno != ENOENT || existing == "/") {
      FailErrno();
      return {};
    }
    const std::string name = FileNameOf(existing);
    tail = tail.empty() ? name : AppendComponent(name, tail);
    existing = ParentOf(existing);
  }
}

bool PosixFileSystem::CreateDirectories(std::string_view path) {
  struct stat st {};
  // An existing directory, or a link to one, needs no work.
  if (StatResolvedPath(path, *index_, st) && S_ISDIR(st.st_mode)) return true;
  const std::string resolved = Resolve(path);
  if (resolved.empty()) return Fail(ENOENT);
  // Absolute paths are rebuilt from "/", relative ones from the current directory: "a/b" makes "a"
  // and then "a/b".
  const bool absolute = resolved[0] == kPathSeparator;
  std::string current = absolute ? std::string(1, kPathSeparator) : std::string();
  for (std::string_view part : SplitComponents(resolved)) {
    current = AppendComponent(current, part);
    if (mkdir(current.c_str(), kNewDirectoryMode) == 0) continue;
    // An existing component is accepted only if stat, which follows links, shows a directory.
    if (errno != EEXIST) return FailErrno();
    if (stat(current.c_str(), &st) != 0) return FailErrno();
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
  }
  return true;
}

bool PosixFileSystem::RemoveDirectory(std::string_view path) {
  // rmdir removes only empty directories.
  return rmdir(Resolve(path).c_str()) == 0 || FailErrno();
}

bool PosixFileSystem::RemoveFile(std::string_view path) {
  const std::string resolved = Resolve(path);
  struct stat st {};
  // lstat, so a link is removed as itself and never judged by what it names.
  if (lstat(resolved.c_str(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  InUseGuard guard(resolved);
  if (!guard.Acquire()) return false;
  return unlink(resolved.c_str()) == 0 || FailErrno();
}

bool PosixFileSystem::IsReadOnly(std::string_view path) const {
  struct stat st {};
  // Follows links, so a link reports the state of what it names.
  return StatPath(Resolve(path), st) && IsReadOnlyMode(st.st_mode);
}

bool PosixFileSystem::SetReadOnly(std::string_view path, bool readOnly) {
  const std::string resolved = Resolve(path);
  struct stat st {};
  // A link has no attributes of its own here; changing those of what it names
  // would reach a file that may lie anywhere.
  if (lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  if (!StatPath(resolved, st)) return false;
  mode_t mode = st.st_mode & 07777;
  // Making a file read-only clears every write bit, but making it writable restores only the
  // owner's: 0664 becomes 0444 and then 0644.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(resolved.c_str(), mode) == 0 || FailErrno();
}

std::optional<uint64_t> PosixFileSystem::FileSize(std::string_view path) const {
  struct stat st {};
  if (!StatPath(Resolve(path), st)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::time_t> PosixFileSystem::LastWriteTime(std::string_view path) const {
  struct stat st {};
  if (!StatPath(Resolve(path), st)) return std::nullopt;
  return st.st_mtime;
}

// Entries come in readdir order, with "." and ".." skipped. A failed open answers an empty list
// with the error recorded, so only LastError tells that case apart from an empty directory.
std::vector<DirEntry> PosixFileSystem::FindFiles(std::string_view dir,
                                                 std::string_view pattern) const {
  std::vector<DirEntry> found;
  const std::string resolved = Resolve(dir);
  Dir handle(resolved);
  if (handle.get() == nullptr) {
    FailErrno();
    return found;
  }
  while (const dirent* entry = readdir(handle.get())) {
    const std::string_view name(entry->d_name);
    if (IsDotEntry(name) || !MatchFilePattern(pattern, name)) continue;
    DirEntry item;
    item.name = std::string(name);
    struct stat st {};
    // Each entry is first examined as itself; a link is then examined again through to its target.
    // A dangling link keeps isLink set and the other fields as DirEntry leaves them.
    bool known = fstatat(dirfd(handle.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISLNK(st.st_mode)) {
      item.isLink = true;
      known = fstatat(dirfd(handle.get()), entry->d_name, &st, 0) == 0;
    }
    if (known) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.size = item.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    }
    found.push_back(std::move(item));
  }
  return found;
}

std::optional<uint64_t> PosixFileSystem::FreeBytes(std::string_view path) const {
  struct statvfs vfs {};
  if (statvfs(Resolve(path).c_str(), &vfs) != 0) {
    FailErrno();
    return std::nullopt;
  }
  // Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
  // 4,096,000.
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

std::string PosixFileSystem::CreateUniqueFile(std::string_view dir, std::string_view prefix) {
  std::string path;
  // The descriptor closes on return; the empty file stays, and its path is the answer.
  Fd fd(CreateUniqueIn(Resolve(dir), prefix, path));
  return fd.valid() ? path : std::string();
}

std::unique_ptr<OpenFile> PosixFileSystem::OpenUniqueFile(std::string_view dir,
                                                          std::string_view prefix) {
  std::string path;
  const int fd = CreateUniqueIn(Resolve(dir), prefix, path);
  if (fd < 0) return nullptr;
  // PosixOpenFile takes over the descriptor, so it is not wrapped in an Fd here.
  return std::make_unique<PosixOpenFile>(fd, std::move(path));
}

size_t PosixFileSystem::RemoveUniqueFiles(std::string_view dir, std::string_view prefix) {
  return RemoveUniqueIn(Resolve(dir), prefix);
}

std::optional<uint32_t> PosixFileSystem::Permissions(std::string_view path) const {
  struct stat st {};
  if (!StatPath(Resolve(path), st)) return std::nullopt;
  return static_cast<uint32_t>(st.st_mode & 07777);
}

std::optional<uint32_t> PosixFileSystem::Owner(std::string_view path) const {
  struct stat st {};
  if (!StatPath(Resolve(path), st)) return std::nullopt;
  return static_cast<uint32_t>(st.st_uid);
}

std::optional<FileId> PosixFileSystem::Identity(std::string_view path) const {
  struct stat st {};
  if (!StatPath(Resolve(path), st)) return std::nullopt;
  // stat follows links, so a link to a directory has that directory's identity, which lets
  // DirectoryWalk::Enter notice trees reached twice.
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::string PosixFileSystem::CreatePrivateDirectory(std::string_view dir, std::string_view prefix) {
  // mkdtemp replaces the trailing "XXXXXX" in place, which is why it is handed path.data().
  std::string path = AppendComponent(Resolve(dir), std::string(prefix) + "XXXXXX");
  if (mkdtemp(path.data()) == nullptr) {  // mode 0700
    FailErrno();
    return {};
  }
  return path;
}

std::unique_ptr<OpenFile> PosixFileSystem::Open(std::string_view path, OpenMode mode) {
  std::string resolved = Resolve(path);
  // The guard is held until the truncation is done.
  std::optional<InUseGuard> guard;
  // Truncation goes through the in-use guard; the other writing modes only check read-only state,
  // and kRead checks nothing.
  if (mode == OpenMode::kWriteTruncate) {
    guard.emplace(resolved);
    if (!guard->Acquire()) return nullptr;
  } else if (mode != OpenMode::kRead && !RefuseReadOnly(resolved)) {
    return nullptr;
  }
  const mode_t newMode = mode == OpenMode::kCreatePrivate ? kPrivateFileMode : kNewFileMode;
  Fd fd(open(resolved.c_str(), OpenFlags(mode), newMode));
  if (!fd.valid()) {
    FailErrno();
    return nullptr;
  }
  // When the lock fails, Fd closes the descriptor on return.
  if (mode == OpenMode::kExclusiveWrite && !posix::LockExclusive(fd.get())) return nullptr;
  return std::make_unique<PosixOpenFile>(fd.Release(), std::move(resolved));
}

std::optional<std::string> PosixFileSystem::ReadFile(std::string_view path) const {
  Fd fd(open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    FailErrno();
    return std::nullopt;
  }
  std::string content;
  char buffer[kCopyChunk];
  // Reads until ReadSome answers 0 bytes; a negative answer discards what was read so far.
  for (;;) {
    const int64_t n = ReadSome(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

bool PosixFileSystem::WriteFileAtomic(std::string_view path, std::string_view data) {
  const std::string target = Resolve(path);
  InUseGuard guard(target);
  if (!guard.Acquire()) return false;
  // A new file gets no fchmod and keeps the mode CreateUniqueAt gave it; an existing file keeps
  // its own mode.
  return ReplaceWith(target, ExistingMode(target),
                     [&](int fd) { return WriteAll(fd, data.data(), data.size()); });
}

bool PosixFileSystem::Copy(std::string_view from, std::string_view to, bool overwrite) {
  const std::string source = Resolve(from);
  const std::string target = Resolve(to);
  Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!in.valid()) return FailErrno();
  struct stat st {};
  // The checks use the opened descriptor, so they concern the same file that is then read.
  if (fstat(in.get(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  if (!overwrite && PathEntryExists(target)) return Fail(EEXIST);
  InUseGuard guard(target);
  if (!guard.Acquire()) return false;
  // Like the Windows copy, the copy carries the source's attributes (read-only too).
  return ReplaceWith(target, st.st_mode & 0777, [&](int out) {
    char buffer[kCopyChunk];
    for (;;) {
      const int64_t n = ReadSome(in.get(), buffer, sizeof buffer);
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(out, buffer, static_cast<size_t>(n))) return false;
    }
  });
}

bool PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  const PathResolution source = ResolvePath(from, *index_);
  const std::string target = Resolve(to);
  if (!source.found) return Fail(ENOENT);
  // Nothing to do when both names resolve to the same entry, for instance when they differ only in
  // letter case and name one existing file.
  if (source.path == target) return true;
  InUseGuard guard(target);
  if (!guard.Acquire()) return false;
  return rename(source.path.c_str(), target.c_str()) == 0 || FailErrno();
}

bool PosixFileSystem::SyncVolume(std::string_view path) {
  Fd fd(open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return FailErrno();
  // syncfs flushes the whole file system holding the path; O_NONBLOCK keeps the open from waiting
  // on a FIFO.
  return syncfs(fd.get()) == 0 || FailErrno();
}

std::unique_ptr<ProductTree> PosixFileSystem::OpenProductTree(std::string_view root) {
  if (!CreateDirectories(root)) return nullptr;
  // The root is created first; the tree gets both the name as given and its resolved spelling, and
  // shares this object's listing cache.
  return OpenPosixProductTree(root, Resolve(root), *index_);
}

}  // namespace tavo
