#pragma once
// The files of one directory tree, the product directory, reached only through
// directory descriptors opened from its root: each directory below the root is
// opened once, one component at a time with O_NOFOLLOW, and every file is made,
// linked, renamed and removed relative to its directory's descriptor. A link or anything
// else swapped in for a directory after it was opened is never followed. Every
// symbolic link that names a directory of the tree is refused, wherever it leads;
// the root itself may be a link, followed once when the tree is opened.
//
// Paths are relative to the root or absolute below the root as it was given; '\'
// and '/' both separate, "." and ".." are folded before anything is looked up (and
// ".." may not climb above the root). Names are found without regard to case as the
// FileSystem finds them. Failing calls set LastError and answer false / nullptr.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tavo {

enum class TreeEntry {
  kMissing,
  kFile,   // a regular file
  kLink,   // a symbolic link: replaced or removed as itself, never written through
  kOther,  // a directory, FIFO, device or socket: never opened, replaced or removed
};

// A new file being written for its target: other processes see it under the
// target's name only once Commit gives it that name, in one step, as Replace would.
// Dropped before that, it leaves nothing behind.
class PendingFile : public OpenFile {
 public:
  // False, LastError set, leaves the target as it was.
  virtual bool Commit() = 0;
};

class ProductTree {
 public:
  virtual ~ProductTree() = default;

  // The root as given.
  virtual const std::string& Root() const = 0;
  // Whether `path` names the root or lies below it, judged by its text alone.
  virtual bool Contains(std::string_view path) const = 0;
  // The absolute path of `path` below the root, as spelled on disk where it exists.
  virtual std::string FullPath(std::string_view path) = 0;

  // What `path` names; kMissing also when one of its directories is missing.
  // False (LastError set) when it cannot be told.
  virtual bool Inspect(std::string_view path, TreeEntry& kind) = 0;
  // The size of the regular file at `path`; nullopt when there is none (also when
  // one of its directories is missing) or it cannot be told.
  virtual std::optional<uint64_t> FileSize(std::string_view path) = 0;
  // Creates the directory and every missing parent below the root.
  virtual bool CreateDirectories(std::string_view dir) = 0;

  // Opens a file below the root (its directory must exist). Never through a link,
  // never a FIFO, device or socket. kWriteTruncate, kAppend and kExclusiveWrite
  // refuse a read-only file; kWriteTruncate refuses a file in use.
  virtual std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) = 0;
  // Replaces a file with `data` through a temporary file beside it, synced.
  virtual bool WriteFileAtomic(std::string_view path, std::string_view data) = 0;
  // A new file named `prefix` + a unique suffix in `dir`, open for writing; its
  // Path() is absolute.
  virtual std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir,
                                                   std::string_view prefix) = 0;
  // Removes the files that OpenUniqueFile made in `dir` with `prefix`.
  virtual size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) = 0;
  // A new file for `path` (its directory must exist). This one is written under a
  // name of OpenUniqueFile's with `prefix` and renamed with Replace; a tree may do
  // without the name.
  virtual std::unique_ptr<PendingFile> CreatePending(std::string_view path,
                                                     std::string_view prefix);

  // Renames the file `from` to `to`, replacing a file, read-only or not, or a link
  // there, in one step: the old file stays until the new one takes its name. Fails
  // with EBUSY when `to` is in use, and without touching it when `to` is a
  // directory, FIFO, device or socket.
  virtual bool Replace(std::string_view from, std::string_view to) = 0;
  // Removes a file or a link (as itself); EBUSY when the file is in use.
  virtual bool RemoveFile(std::string_view path) = 0;
  // True when another process holds a lock on the file (see FileSystem).
  virtual bool InUse(std::string_view path) = 0;
  // Makes every file written below the root durable.
  virtual bool SyncVolume() = 0;
  // Closes the directories opened so far; the next use opens them again from the
  // root. What the run itself removed and made again is then reached anew.
  virtual void ForgetDirectories() = 0;
};

// Makes the directory of `path` and tells what is there. False, LastError set, when
// the file may not be written: a directory, FIFO, device or socket at its place, or
// a link on its way.
bool MakeRoomFor(ProductTree& tree, std::string_view path, TreeEntry& kind);

// Replaces the file at `path` with `data` through a new file beside it, whatever
// the old one's read-only bit: the old file stays until the new one is complete.
// What such a replacement killed before its rename left beside the file goes first.
bool ReplaceWithData(ProductTree& tree, std::string_view path, std::string_view data);

class DirectoryListingCache;

// The tree at `root`, opened at `resolved` (its spelling on disk, links followed).
std::unique_ptr<ProductTree> OpenPosixProductTree(std::string_view root,
                                                  const std::string& resolved,
                                                  DirectoryListingCache& listings);

}  // namespace tavo
