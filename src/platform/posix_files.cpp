/*
 * POSIX pieces the file services share: failures recorded in LastError through Fail, owned
 * descriptors, whole writes and retried reads, open flags, the two lock kinds, and temporary files
 * named as prefix, eight hex digits, ".tmp". CreateUniqueAt makes such names through
 * WithUniqueName, and RemoveUniqueAt finds them again through IsUniqueNameOf.
 */
#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/last_error.h"

namespace tavo::posix {
namespace {

constexpr int kUniqueNameAttempts = 100;
constexpr size_t kUniqueSuffixDigits = 8;
constexpr std::string_view kUniqueExtension = ".tmp";

std::string RandomSuffix() {
  // One generator per thread, seeded once, so callers need no lock; the low 32 bits print as
  // exactly eight lowercase hex digits, the form IsUniqueNameOf accepts.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[16];
  static_assert(kUniqueSuffixDigits == 8, "the format writes eight digits");
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator() & 0xFFFFFFFFu));
  return text;
}

}  // namespace

bool Fail(int err) {
  LastError::SetFromErrno(err);
  return false;
}

bool FailErrno() { return Fail(errno); }

void Fd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// write may take fewer bytes than asked, so the loop resumes where it stopped; EINTR retries
// without advancing.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t ReadSome(int fd, void* data, size_t size) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      LastError::SetFromErrno(errno);
      return -1;
    }
  }
}

// The data and the size that reaches it; a time stamp alone is not worth a second
// disk write.
bool PosixOpenFile::Sync() { return fdatasync(fd_.get()) == 0 || FailErrno(); }

// O_CLOEXEC keeps the descriptor out of programs this process execs; kExclusiveWrite opens only an
// existing file, and kCreatePrivate fails with EEXIST when one exists.
int OpenFlags(OpenMode mode) {
  const int common = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY | common;
    case OpenMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND | common;
    case OpenMode::kWriteTruncate:
      return O_WRONLY | O_CREAT | O_TRUNC | common;
    case OpenMode::kExclusiveWrite:
      return O_WRONLY | common;
    case OpenMode::kCreatePrivate:
      return O_WRONLY | O_CREAT | O_EXCL | common;
  }
  return O_RDONLY | common;
}

bool LockExclusive(int fd) {
  // A lock held elsewhere shows as EWOULDBLOCK here and as EAGAIN or EACCES for the record lock;
  // all of these become EBUSY.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // l_len 0 covers the whole file however it grows.
  lock.l_len = 0;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    return Fail(errno == EAGAIN || errno == EACCES ? EBUSY : errno);
  }
  return true;
}

// flock locks are seen by taking one, fcntl record locks by an open-file-description
// query. Our own record locks are open-file-description locks too, because closing
// any descriptor of a file drops every classic record lock the process holds on it.
// An exclusive handle of this very process therefore counts as a lock as well.
bool NotLockedElsewhere(int fd) {
  // Only EWOULDBLOCK means a lock; any other flock error answers true.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? Fail(EBUSY) : true;
  }
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;
  // l_type comes back F_UNLCK when nothing would block a write lock; a failing query counts as no
  // lock.
  if (fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK) return Fail(EBUSY);
  return true;
}

bool RefuseReadOnly(const struct stat& st) {
  // Only regular files are refused, and by mode bits alone, so root is refused too.
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 ? Fail(EACCES) : true;
}

std::string UniqueName(std::string_view prefix) {
  return std::string(prefix).append(RandomSuffix()).append(kUniqueExtension);
}

// Only the exact length and lowercase hex match: with prefix "x" a match has 1 + 8 + 4 = 13
// characters.
bool IsUniqueNameOf(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniqueSuffixDigits + kUniqueExtension.size() ||
      !name.starts_with(prefix) || !name.ends_with(kUniqueExtension)) {
    return false;
  }
  const std::string_view digits = name.substr(prefix.size(), kUniqueSuffixDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool WithUniqueName(std::string_view prefix, std::string& name,
                    const std::function<bool(const std::string&)>& make) {
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    name = UniqueName(prefix);
    if (make(name)) return true;
    // `make` must leave its cause in errno; only EEXIST, a taken name, is retried.
    if (errno != EEXIST) return FailErrno();
  }
  return Fail(EEXIST);
}

int CreateUniqueAt(int dirFd, std::string_view prefix, std::string& name) {
  int fd = -1;
  WithUniqueName(prefix, name, [&](const std::string& candidate) {
    // O_EXCL turns a taken name into EEXIST, and O_NOFOLLOW refuses a link at the name.
    fd = openat(dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                kNewFileMode);
    return fd >= 0;
  });
  return fd;
}

size_t RemoveUniqueAt(int dirFd, std::string_view prefix) {
  // fdopendir takes over the descriptor it is given.
  const int listing = dup(dirFd);
  // A directory that cannot be listed counts as having nothing to remove.
  if (listing < 0) return 0;
  DIR* handle = fdopendir(listing);
  if (handle == nullptr) {
    close(listing);
    return 0;
  }
  // Names are gathered and the listing closed before any unlink, so no entry is removed while
  // readdir walks the directory.
  std::vector<std::string> found;
  while (const dirent* entry = readdir(handle)) {
    if (IsUniqueNameOf(entry->d_name, prefix)) found.emplace_back(entry->d_name);
  }
  closedir(handle);
  size_t removed = 0;
  for (const std::string& name : found) {
    if (unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

bool SyncDirectory(int dirFd) {
  // EINVAL and ENOTSUP, from file systems that cannot sync a directory, count as success.
  if (fsync(dirFd) != 0 && errno != EINVAL && errno != ENOTSUP) return FailErrno();
  return true;
}

}  // namespace tavo::posix
