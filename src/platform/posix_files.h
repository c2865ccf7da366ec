#pragma once
// Pieces shared by the POSIX file services (file_system.cpp, product_tree.cpp):
// descriptors that close themselves, whole writes, lock queries and the names of
// unique temporary files.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tavo::posix {

inline constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
inline constexpr mode_t kNewDirectoryMode = 0777;
inline constexpr mode_t kPrivateFileMode = 0600;

// Sets LastError from the error number and answers false.
bool Fail(int err);
bool FailErrno();

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_;
};

bool WriteAll(int fd, const void* data, size_t size);
// The count read, 0 at the end, -1 on error (LastError set).
int64_t ReadSome(int fd, void* data, size_t size);

// An OpenFile over a descriptor it owns.
class PosixOpenFile final : public OpenFile {
 public:
  PosixOpenFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  bool Write(const void* data, size_t size) override { return WriteAll(fd_.get(), data, size); }
  int64_t Read(void* data, size_t size) override { return ReadSome(fd_.get(), data, size); }
  bool Sync() override;
  const std::string& Path() const override { return path_; }
  int Descriptor() const { return fd_.get(); }

 private:
  Fd fd_;
  std::string path_;
};

// open() flags of an OpenMode.
int OpenFlags(OpenMode mode);

// Takes both lock kinds on `fd` without waiting; EBUSY when either is held elsewhere.
bool LockExclusive(int fd);
// False with EBUSY when another process (or another handle of this one) holds a
// lock of either kind on the file open at `fd`.
bool NotLockedElsewhere(int fd);
// A file without the owner's write permission is not written, replaced or removed,
// even by root: the setup relies on read-only files refusing that (EACCES).
bool RefuseReadOnly(const struct stat& st);

// "<prefix><8 random hex digits>.tmp"
std::string UniqueName(std::string_view prefix);
// True for a name UniqueName makes with `prefix`.
bool IsUniqueNameOf(std::string_view name, std::string_view prefix);
// Calls `make` with new names that UniqueName makes until it succeeds; a failure
// other than EEXIST (errno) ends the search. False with LastError set when no name
// was taken.
bool WithUniqueName(std::string_view prefix, std::string& name,
                    const std::function<bool(const std::string&)>& make);
// Creates a new file with a unique name beside in the directory `dirFd`, open for
// writing; `name` receives its name. -1 with LastError set on failure.
int CreateUniqueAt(int dirFd, std::string_view prefix, std::string& name);
// Removes the files of the directory `dirFd` that UniqueName made with `prefix`.
size_t RemoveUniqueAt(int dirFd, std::string_view prefix);
// Makes the directory's entries durable; file systems that cannot sync a directory
// make them as durable as they can.
bool SyncDirectory(int dirFd);

}  // namespace tavo::posix
