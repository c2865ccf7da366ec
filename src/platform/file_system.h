#pragma once
// Files and directories. Every path handed in may use '\' or '/' and is resolved
// without regard to case, one component at a time: the exact name when it exists,
// otherwise the first directory entry (in sorted order) equal to it ignoring ASCII
// case, otherwise the name as given (so creation uses the caller's spelling).
// PosixFileSystem keeps the listings of directories it had to search, watched by
// inotify, so that resolving many new names in one directory reads it once.
//
// A file is "in use" when another process holds a lock on it (fcntl or flock).
// Such a file can neither be opened exclusively nor removed nor replaced.
//
// Failing calls set LastError and answer false / nullopt / nullptr / empty.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct DirEntry {
  std::string name;          // as stored on disk
  bool isDirectory = false;  // what the entry names, links followed
  uint64_t size = 0;
  bool isLink = false;  // the entry itself is a symbolic link
};

// Tells whether two paths name the same file or directory.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// An open file handle; closes on destruction.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual bool Write(const void* data, size_t size) = 0;
  // Reads up to `size` bytes; answers the count, 0 at the end, -1 on error.
  virtual int64_t Read(void* data, size_t size) = 0;
  // Makes everything written so far durable, with the size that reaches it (fdatasync).
  virtual bool Sync() = 0;
  virtual const std::string& Path() const = 0;  // resolved path
};

class ProductTree;

enum class OpenMode {
  kRead,            // existing file, shared
  kAppend,          // create if missing, append, shared (the setup log)
  kWriteTruncate,   // create or truncate, shared
  kExclusiveWrite,  // existing file, write, locked against every other process;
                    // fails at once when another process holds a lock
  kCreatePrivate,   // new file only (fails when the name exists), write, readable
                    // and writable by the owner only
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The on-disk spelling of `path` (see above); separators become '/'.
  virtual std::string Resolve(std::string_view path) const = 0;

  virtual bool FileExists(std::string_view path) const = 0;  // exists, not a directory
  virtual bool DirectoryExists(std::string_view path) const = 0;
  // Absolute, resolved path ('.' and '..' folded); empty on failure.
  virtual std::string FullPath(std::string_view path) const = 0;

  // Absolute path of what `path` names with every symbolic link followed, as the
  // kernel would reach it; a tail that does not exist yet is appended as resolved
  // with '.' and '..' folded. Empty on failure.
  virtual std::string RealPath(std::string_view path) const = 0;

  // Creates the directory and every missing parent.
  virtual bool CreateDirectories(std::string_view path) = 0;
  virtual bool RemoveDirectory(std::string_view path) = 0;  // empty directory only
  // Fails with EBUSY when the file is in use. A symbolic link is removed as itself,
  // whatever it names.
  virtual bool RemoveFile(std::string_view path) = 0;

  virtual bool IsReadOnly(std::string_view path) const = 0;
  // Read-only is the absence of the owner's write permission. A symbolic link is
  // left as it is (true): it has no attributes of its own.
  virtual bool SetReadOnly(std::string_view path, bool readOnly) = 0;

  virtual std::optional<uint64_t> FileSize(std::string_view path) const = 0;
  virtual std::optional<std::time_t> LastWriteTime(std::string_view path) const = 0;

  // Entries of `dir` whose name matches `pattern` ('*', '?', ASCII case ignored;
  // "*.*" matches every name), in the order the system returns them; "." and ".."
  // are never returned.
  virtual std::vector<DirEntry> FindFiles(std::string_view dir, std::string_view pattern) const = 0;

  // Bytes available to this user on the volume holding `path`.
  virtual std::optional<uint64_t> FreeBytes(std::string_view path) const = 0;

  // Creates a new, empty file with a unique name in `dir` and answers its path.
  virtual std::string CreateUniqueFile(std::string_view dir, std::string_view prefix) = 0;
  // The same, but answers the new file open for writing (shared); Path() names it.
  virtual std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir,
                                                   std::string_view prefix) = 0;
  // Removes the files of `dir` named as CreateUniqueFile and OpenUniqueFile name them
  // with `prefix`: what a process that was killed before it had renamed or removed
  // them left behind. Answers how many were removed.
  virtual size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) = 0;
  // Permission bits (07777) of the file or directory; nullopt when it cannot be read.
  virtual std::optional<uint32_t> Permissions(std::string_view path) const = 0;
  // User id of the owner of the file or directory; nullopt when it cannot be read.
  virtual std::optional<uint32_t> Owner(std::string_view path) const = 0;
  // What `path` names (links followed); nullopt when it cannot be read.
  virtual std::optional<FileId> Identity(std::string_view path) const = 0;
  // Creates a new directory named `prefix` + a unique suffix in `dir`, open to the
  // owner only, and answers its path; empty on failure.
  virtual std::string CreatePrivateDirectory(std::string_view dir, std::string_view prefix) = 0;

  virtual std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) = 0;

  virtual std::optional<std::string> ReadFile(std::string_view path) const = 0;
  // Replaces the file atomically: a temporary file beside it, synced, renamed over it.
  virtual bool WriteFileAtomic(std::string_view path, std::string_view data) = 0;

  // Fails when `to` exists and `overwrite` is false, or when `to` is in use.
  virtual bool Copy(std::string_view from, std::string_view to, bool overwrite) = 0;
  // Replaces `to` when it exists; fails when `to` is in use. A symbolic link at `to`
  // is replaced, never written through.
  virtual bool Rename(std::string_view from, std::string_view to) = 0;

  // Makes the data of every file written under `path` durable (one syncfs).
  virtual bool SyncVolume(std::string_view path) = 0;

  // The directory tree at `root`, for every write into it (platform/product_tree.h);
  // the root is created when missing. nullptr when it cannot be opened.
  virtual std::unique_ptr<ProductTree> OpenProductTree(std::string_view root) = 0;
};

class DirectoryListingCache;

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  std::string Resolve(std::string_view path) const override;
  bool FileExists(std::string_view path) const override;
  bool DirectoryExists(std::string_view path) const override;
  std::string FullPath(std::string_view path) const override;
  std::string RealPath(std::string_view path) const override;
  bool CreateDirectories(std::string_view path) override;
  bool RemoveDirectory(std::string_view path) override;
  bool RemoveFile(std::string_view path) override;
  bool IsReadOnly(std::string_view path) const override;
  bool SetReadOnly(std::string_view path, bool readOnly) override;
  std::optional<uint64_t> FileSize(std::string_view path) const override;
  std::optional<std::time_t> LastWriteTime(std::string_view path) const override;
  std::vector<DirEntry> FindFiles(std::string_view dir, std::string_view pattern) const override;
  std::optional<uint64_t> FreeBytes(std::string_view path) const override;
  std::string CreateUniqueFile(std::string_view dir, std::string_view prefix) override;
  std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir, std::string_view prefix) override;
  size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) override;
  std::optional<uint32_t> Permissions(std::string_view path) const override;
  std::optional<uint32_t> Owner(std::string_view path) const override;
  std::optional<FileId> Identity(std::string_view path) const override;
  std::string CreatePrivateDirectory(std::string_view dir, std::string_view prefix) override;
  std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) override;
  std::optional<std::string> ReadFile(std::string_view path) const override;
  bool WriteFileAtomic(std::string_view path, std::string_view data) override;
  bool Copy(std::string_view from, std::string_view to, bool overwrite) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool SyncVolume(std::string_view path) override;
  std::unique_ptr<ProductTree> OpenProductTree(std::string_view root) override;

 private:
  const std::unique_ptr<DirectoryListingCache> index_;
};

// True for a file name (without directory) that CreateUniqueFile and
// OpenUniqueFile make with `prefix`.
bool IsUniqueFileName(std::string_view name, std::string_view prefix);

// '*' and '?' wildcard match ignoring ASCII case; "*.*" matches everything.
bool MatchFilePattern(std::string_view pattern, std::string_view name);

}  // namespace tavo
