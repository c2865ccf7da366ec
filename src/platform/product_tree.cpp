#include "platform/product_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/directory_listing_cache.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/posix_files.h"

namespace tavo {
namespace {

using posix::Fail;
using posix::FailErrno;
using posix::Fd;

// Directories kept open at once; beyond it they are opened again from the root.
constexpr size_t kMaxOpenDirectories = 256;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Never blocks on a FIFO swapped in after it was looked at.
constexpr int kProbeFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
constexpr int kRefused = EPERM;

bool FailWith(int code, std::string text) {
  LastError::Set(code, std::move(text));
  return false;
}

// Runs the clean-up after a failure, which keeps its LastError; answers false.
template <typename CleanUp>
bool FailAfter(CleanUp cleanUp) {
  const int code = LastError::Code();
  const std::string text = LastError::Text();
  cleanUp();
  LastError::Set(code, text);
  return false;
}

TreeEntry KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TreeEntry::kFile;
  if (S_ISLNK(mode)) return TreeEntry::kLink;
  return TreeEntry::kOther;
}

// The path's components below the root, "." and ".." folded.
bool Components(std::string_view path, std::vector<std::string>& parts) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    const std::string_view part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.emplace_back(part);
    } else if (parts.empty()) {
      return Fail(kRefused);
    } else {
      parts.pop_back();
    }
  }
  return true;
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out = JoinPath(out, parts[i]);
  return out;
}

class PosixProductTree final : public ProductTree {
 public:
  PosixProductTree(std::string root, Fd rootFd, DirectoryListingCache& listings)
      : root_(std::move(root)), listings_(listings), top_(std::make_shared<Directory>()) {
    top_->fd = std::move(rootFd);
    fstat(top_->fd.get(), &top_->st);
    open_[""] = top_;
  }

  const std::string& Root() const override { return root_; }

  bool Contains(std::string_view path) const override {
    const std::string relative = Relative(path);
    return relative.empty() || !IsPathSeparator(relative[0]);
  }

  std::string FullPath(std::string_view path) override {
    Place place;
    if (Locate(path, place)) return Full(place);
    std::vector<std::string> parts;
    Components(Relative(path), parts);
    return JoinPath(root_, Joined(parts, parts.size()));
  }

  bool Inspect(std::string_view path, TreeEntry& kind) override {
    Place place;
    if (!Locate(path, place)) {
      if (LastError::Code() != ENOENT) return false;
      kind = TreeEntry::kMissing;
      return true;
    }
    if (!place.exists) {
      kind = TreeEntry::kMissing;
      return true;
    }
    struct stat st {};
    if (!StatOf(place, st)) {
      if (errno != ENOENT) return FailErrno();
      kind = TreeEntry::kMissing;
      return true;
    }
    kind = KindOf(st.st_mode);
    return true;
  }

  std::optional<uint64_t> FileSize(std::string_view path) override {
    Place place;
    struct stat st {};
    if (!Locate(path, place) || !place.exists || !StatOf(place, st) || !S_ISREG(st.st_mode)) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(st.st_size);
  }

  bool CreateDirectories(std::string_view dir) override {
    std::vector<std::string> parts;
    if (!Split(dir, parts)) return false;
    return Open(parts, parts.size(), true) != nullptr;
  }

  std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) override {
    Place place;
    if (!Locate(path, place) || !RefuseSpecial(place)) return nullptr;
    const int flags = posix::OpenFlags(mode) & ~O_TRUNC;
    const mode_t newMode =
        mode == OpenMode::kCreatePrivate ? posix::kPrivateFileMode : posix::kNewFileMode;
    Fd fd(
        openat(place.dir->fd.get(), place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, newMode));
    if (!Usable(fd.get(), mode, place)) return nullptr;
    return std::make_unique<posix::PosixOpenFile>(fd.Release(), Full(place));
  }

  bool WriteFileAtomic(std::string_view path, std::string_view data) override {
    Place place;
    if (!Locate(path, place) || !RefuseSpecial(place)) return false;
    const int dir = place.dir->fd.get();
    std::optional<mode_t> mode;
    Fd old(openat(dir, place.name.c_str(), kProbeFlags));
    if (old.valid()) {
      struct stat st {};
      if (fstat(old.get(), &st) != 0) return FailErrno();
      if (!posix::RefuseReadOnly(st) || !posix::NotLockedElsewhere(old.get())) return false;
      mode = st.st_mode & 07777;
    }
    const std::string prefix = "." + place.name + ".";
    // What a replacement killed before its rename left beside the file goes first.
    posix::RemoveUniqueAt(dir, prefix);
    std::string temp;
    Fd out(posix::CreateUniqueAt(dir, prefix, temp));
    if (!out.valid()) return false;
    bool ok = posix::WriteAll(out.get(), data.data(), data.size());
    if (ok && mode && fchmod(out.get(), *mode) != 0) ok = FailErrno();
    if (ok && fsync(out.get()) != 0) ok = FailErrno();
    if (ok && close(out.Release()) != 0) ok = FailErrno();
    if (ok && renameat(dir, temp.c_str(), dir, place.name.c_str()) != 0) ok = FailErrno();
    if (!ok) {
      out.Reset();
      unlinkat(dir, temp.c_str(), 0);
      return false;
    }
    return posix::SyncDirectory(dir);
  }

  std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir, std::string_view prefix) override {
    std::vector<std::string> parts;
    if (!Split(dir, parts)) return nullptr;
    const std::shared_ptr<Directory> at = Open(parts, parts.size(), false);
    if (at == nullptr) return nullptr;
    std::string name;
    const int fd = posix::CreateUniqueAt(at->fd.get(), prefix, name);
    if (fd < 0) return nullptr;
    return std::make_unique<posix::PosixOpenFile>(fd,
                                                  JoinPath(JoinPath(root_, at->spelling), name));
  }

  size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) override {
    std::vector<std::string> parts;
    if (!Split(dir, parts)) return 0;
    const std::shared_ptr<Directory> at = Open(parts, parts.size(), false);
    return at == nullptr ? 0 : posix::RemoveUniqueAt(at->fd.get(), prefix);
  }

  bool Replace(std::string_view from, std::string_view to) override {
    Place source;
    Place target;
    // The source is mostly a file just made under the name given; it is looked up
    // only when that one rename fails.
    if (!Locate(from, source, false) || !Locate(to, target)) return false;
    // Most targets are new names: one rename that never replaces anything is enough.
    if (!target.exists && renameat2(source.dir->fd.get(), source.name.c_str(), target.dir->fd.get(),
                                    target.name.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    return Locate(from, source) && RenameOver(source, target);
  }

  std::unique_ptr<PendingFile> CreatePending(std::string_view path,
                                             std::string_view prefix) override {
    Place place;
    if (!Locate(path, place, false)) return nullptr;
    if (UnnamedFilesWork()) {
      Fd fd(
          openat(place.dir->fd.get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, posix::kNewFileMode));
      if (fd.valid()) {
        return std::make_unique<UnnamedFile>(*this, std::move(fd), std::string(path),
                                             std::string(prefix), Full(place));
      }
      // Not every file system makes files without a name.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FailErrno(), nullptr;
      unnamedFiles_ = false;
    }
    return ProductTree::CreatePending(path, prefix);
  }

  bool RemoveFile(std::string_view path) override {
    Place place;
    if (!Locate(path, place)) return false;
    const int dir = place.dir->fd.get();
    struct stat st {};
    if (fstatat(dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno();
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    Fd held;
    if (S_ISREG(st.st_mode)) {
      held.Reset(openat(dir, place.name.c_str(), kProbeFlags));
      if (held.valid() && !IsLockFree(held.get(), place)) return false;
    }
    return unlinkat(dir, place.name.c_str(), 0) == 0 || FailErrno();
  }

  bool InUse(std::string_view path) override {
    Place place;
    if (!Locate(path, place)) return false;
    const Fd probe(openat(place.dir->fd.get(), place.name.c_str(), kProbeFlags));
    struct stat st {};
    return probe.valid() && fstat(probe.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           !posix::NotLockedElsewhere(probe.get());
  }

  bool SyncVolume() override { return syncfs(top_->fd.get()) == 0 || FailErrno(); }

  void ForgetDirectories() override {
    open_.clear();
    open_[""] = top_;
  }

 private:
  struct Directory {
    Fd fd;
    struct stat st {};
    std::string spelling;  // relative to the root, as on disk
  };

  // A file's directory, opened, and its name there.
  struct Place {
    std::shared_ptr<Directory> dir;
    std::string name;     // as on disk when it exists, else as given
    bool exists = false;  // an entry of that name (any case) was found
    struct stat st {};    // what the name as given names; st_mode 0 when not known
  };

  // `path` relative to the root; an absolute path outside it is kept absolute so
  // that Split refuses it.
  std::string Relative(std::string_view path) const {
    if (path.empty() || !IsPathSeparator(path[0])) return std::string(path);
    const std::string normal = NormalizePath(path);
    if (normal == root_) return {};
    if (normal.size() > root_.size() && normal.compare(0, root_.size(), root_) == 0 &&
        normal[root_.size()] == kPathSeparator) {
      return normal.substr(root_.size() + 1);
    }
    return std::string(path);
  }

  bool Split(std::string_view path, std::vector<std::string>& parts) {
    const std::string relative = Relative(path);
    if (!relative.empty() && IsPathSeparator(relative[0])) {
      return FailWith(kRefused,
                      "outside the product directory " + root_ + ": " + std::string(path));
    }
    if (Components(relative, parts)) return true;
    return FailWith(kRefused, "outside the product directory " + root_ + ": " + std::string(path));
  }

  // The file's directory, opened; unless `lookUp` is false, also the file's name
  // as on disk and what it names.
  bool Locate(std::string_view path, Place& place, bool lookUp = true) {
    std::vector<std::string> parts;
    if (!Split(path, parts)) return false;
    if (parts.empty()) return Fail(EISDIR);
    place.dir = Open(parts, parts.size() - 1, false);
    if (place.dir == nullptr) return false;
    place.st = {};
    const std::optional<std::string> found =
        lookUp ? Existing(*place.dir, parts.back(), &place.st) : std::nullopt;
    place.exists = found.has_value();
    place.name = found ? *found : parts.back();
    return true;
  }

  // The directory of the first `count` components, opened from the root one
  // component at a time and kept open.
  std::shared_ptr<Directory> Open(const std::vector<std::string>& parts, size_t count,
                                  bool create) {
    if (open_.size() > kMaxOpenDirectories) ForgetDirectories();
    return OpenKept(parts, count, create);
  }

  std::shared_ptr<Directory> OpenKept(const std::vector<std::string>& parts, size_t count,
                                      bool create) {
    const std::string key = Joined(parts, count);
    if (auto it = open_.find(key); it != open_.end()) return it->second;
    const std::shared_ptr<Directory> parent = OpenKept(parts, count - 1, create);
    if (parent == nullptr) return nullptr;
    const std::string& wanted = parts[count - 1];
    std::string name = Existing(*parent, wanted).value_or(wanted);
    Fd fd(openat(parent->fd.get(), name.c_str(), kDirectoryFlags));
    if (!fd.valid() && errno == ENOENT && create) {
      if (mkdirat(parent->fd.get(), name.c_str(), posix::kNewDirectoryMode) != 0 &&
          errno != EEXIST) {
        return FailErrno(), nullptr;
      }
      fd.Reset(openat(parent->fd.get(), name.c_str(), kDirectoryFlags));
    }
    const std::string spelling = JoinPath(parent->spelling, name);
    if (!fd.valid()) return FailDirectory(*parent, name, spelling), nullptr;
    auto added = std::make_shared<Directory>();
    added->fd = std::move(fd);
    added->spelling = spelling;
    if (fstat(added->fd.get(), &added->st) != 0) added->st = {};
    open_[key] = added;
    return added;
  }

  // The name of `dir` that `name` reaches: itself when it exists, else the entry
  // equal to it ignoring case; nothing when neither exists.
  // `st`, when given, receives what the name found names (st_mode 0 when unknown).
  std::optional<std::string> Existing(const Directory& dir, const std::string& name,
                                      struct stat* st = nullptr) {
    struct stat found {};
    bool kept = false;
    // A kept listing answers for a name that is not there without a look at the disk.
    std::optional<std::string> listed = listings_.FindKept(dir.fd.get(), dir.st, name, found, kept);
    if (kept) {
      if (listed && st != nullptr) *st = found;
      return listed;
    }
    if (fstatat(dir.fd.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
      if (st != nullptr) *st = found;
      return name;
    }
    if (errno != ENOENT) return name;
    // The listing is read through the descriptor, so it is this very directory's.
    return listings_.Find("/proc/self/fd/" + std::to_string(dir.fd.get()), dir.st, name);
  }

  // What the place's name names, as its lookup found it or asked now (errno set).
  static bool StatOf(const Place& place, struct stat& st) {
    st = place.st;
    return st.st_mode != 0 ||
           fstatat(place.dir->fd.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  std::string Full(const Place& place) const {
    return JoinPath(JoinPath(root_, place.dir->spelling), place.name);
  }

  bool FailDirectory(const Directory& parent, const std::string& name,
                     const std::string& spelling) {
    const int error = errno;
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) &&
        fstatat(parent.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      return FailWith(kRefused,
                      "link in the product directory, not followed: " + JoinPath(root_, spelling));
    }
    return Fail(error);
  }

  bool FailNotRegular(const Place& place) {
    return FailWith(kRefused, "not a regular file: " + Full(place));
  }

  bool FailOpen(const Place& place) {
    if (errno == ELOOP) {
      return FailWith(kRefused,
                      "link in the product directory, not written through: " + Full(place));
    }
    return FailErrno();
  }

  // Refuses a directory, FIFO, device or socket at the place without opening it.
  bool RefuseSpecial(const Place& place) {
    struct stat st {};
    if (fstatat(place.dir->fd.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return true;
    }
    return KindOf(st.st_mode) != TreeEntry::kOther || FailNotRegular(place);
  }

  // Checked on a descriptor opened without following a link and without blocking.
  bool IsLockFree(int fd, const Place& place) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return FailErrno();
    if (!S_ISREG(st.st_mode)) return FailNotRegular(place);
    return posix::NotLockedElsewhere(fd);
  }

  // The file just opened is a regular one and may be used as `mode` asks.
  bool Usable(int fd, OpenMode mode, const Place& place) {
    if (fd < 0) return FailOpen(place);
    struct stat st {};
    if (fstat(fd, &st) != 0) return FailErrno();
    if (!S_ISREG(st.st_mode)) return FailNotRegular(place);
    if (mode != OpenMode::kRead && !posix::RefuseReadOnly(st)) return false;
    if (mode == OpenMode::kWriteTruncate) return Truncate(fd);
    return mode != OpenMode::kExclusiveWrite || posix::LockExclusive(fd);
  }

  bool Truncate(int fd) {
    if (!posix::NotLockedElsewhere(fd)) return false;
    flock(fd, LOCK_UN);
    return ftruncate(fd, 0) == 0 || FailErrno();
  }

  // Written without a name and linked to its target when complete: a run killed
  // meanwhile leaves nothing behind, and a new target costs no rename.
  class UnnamedFile final : public PendingFile {
   public:
    UnnamedFile(PosixProductTree& tree, Fd fd, std::string target, std::string prefix,
                std::string fullPath)
        : tree_(tree),
          file_(fd.Release(), std::move(fullPath)),
          target_(std::move(target)),
          prefix_(std::move(prefix)) {}
    bool Write(const void* data, size_t size) override { return file_.Write(data, size); }
    int64_t Read(void* data, size_t size) override { return file_.Read(data, size); }
    bool Sync() override { return file_.Sync(); }
    const std::string& Path() const override { return file_.Path(); }
    bool Commit() override { return tree_.Link(file_.Descriptor(), target_, prefix_); }

   private:
    PosixProductTree& tree_;
    posix::PosixOpenFile file_;
    const std::string target_;
    const std::string prefix_;
  };

  bool UnnamedFilesWork() {
    if (!unnamedFiles_) return false;
    // Without the link through /proc, only a privileged process could name them.
    if (!procChecked_) {
      procChecked_ = true;
      struct stat st {};
      unnamedFiles_ = stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
    }
    return unnamedFiles_;
  }

  // Gives the unnamed file open as `fd` the name `path`: linked when the name is
  // free, else linked under a temporary name and renamed over what is there.
  bool Link(int fd, std::string_view path, std::string_view prefix) {
    Place target;
    if (!Locate(path, target)) return false;
    const int dir = target.dir->fd.get();
    if (!target.exists) {
      if (LinkAt(fd, dir, target.name)) return true;
      // Made meanwhile: looked up again for its spelling and replaced.
      if (errno != EEXIST) return FailErrno();
      if (!Locate(path, target)) return false;
    }
    Place source{target.dir, {}, false, {}};
    if (!posix::WithUniqueName(prefix, source.name,
                               [&](const std::string& name) { return LinkAt(fd, dir, name); })) {
      return false;
    }
    return RenameOver(source, target) || FailAfter([&] { unlinkat(dir, source.name.c_str(), 0); });
  }

  // errno set when false.
  bool LinkAt(int fd, int dir, const std::string& name) {
    if (emptyPathLinks_) {
      if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      // Only a process that may search any directory links a descriptor itself.
      if (errno != ENOENT && errno != EPERM) return false;
      emptyPathLinks_ = false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  // Renames the source over the target, whatever the target's read-only bit, unless
  // the target is in use or is no file or link.
  bool RenameOver(const Place& source, const Place& target) {
    const int sourceDir = source.dir->fd.get();
    const int targetDir = target.dir->fd.get();
    struct stat st {};
    const bool present = fstatat(targetDir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) return FailErrno();
    if (present && S_ISREG(st.st_mode)) {
      // Held while it is replaced, so that no other process locks it meanwhile.
      Fd held(openat(targetDir, target.name.c_str(), kProbeFlags));
      if (held.valid() && !IsLockFree(held.get(), target)) return false;
    } else if (present && !RefuseSpecial(target)) {
      return false;
    }
    return renameat(sourceDir, source.name.c_str(), targetDir, target.name.c_str()) == 0 ||
           FailErrno();
  }

  const std::string root_;
  DirectoryListingCache& listings_;
  const std::shared_ptr<Directory> top_;
  // By their components as asked for, joined with '/'.
  std::unordered_map<std::string, std::shared_ptr<Directory>> open_;
  bool unnamedFiles_ = true;
  bool procChecked_ = false;
  bool emptyPathLinks_ = true;
};

// Written under a temporary name beside its target and renamed over it.
class NamedPendingFile final : public PendingFile {
 public:
  NamedPendingFile(ProductTree& tree, std::unique_ptr<OpenFile> temp, std::string target)
      : tree_(tree), temp_(std::move(temp)), tempPath_(temp_->Path()), target_(std::move(target)) {}
  ~NamedPendingFile() override {
    if (tempPath_.empty()) return;
    temp_.reset();
    FailAfter([&] { tree_.RemoveFile(tempPath_); });
  }
  NamedPendingFile(const NamedPendingFile&) = delete;
  NamedPendingFile& operator=(const NamedPendingFile&) = delete;

  // After a commit the file is closed.
  bool Write(const void* data, size_t size) override {
    return temp_ ? temp_->Write(data, size) : Fail(EBADF);
  }
  int64_t Read(void* data, size_t size) override {
    return temp_ ? temp_->Read(data, size) : (Fail(EBADF), -1);
  }
  bool Sync() override { return temp_ ? temp_->Sync() : Fail(EBADF); }
  const std::string& Path() const override { return tempPath_; }
  bool Commit() override {
    temp_.reset();
    if (!tree_.Replace(tempPath_, target_)) return false;
    tempPath_.clear();
    return true;
  }

 private:
  ProductTree& tree_;
  std::unique_ptr<OpenFile> temp_;
  std::string tempPath_;
  const std::string target_;
};

}  // namespace

std::unique_ptr<PendingFile> ProductTree::CreatePending(std::string_view path,
                                                        std::string_view prefix) {
  std::unique_ptr<OpenFile> temp = OpenUniqueFile(DirectoryOf(path), prefix);
  if (!temp) return nullptr;
  return std::make_unique<NamedPendingFile>(*this, std::move(temp), std::string(path));
}

bool MakeRoomFor(ProductTree& tree, std::string_view path, TreeEntry& kind) {
  if (!tree.CreateDirectories(DirectoryOf(path)) || !tree.Inspect(path, kind)) return false;
  return kind != TreeEntry::kOther ||
         FailWith(kRefused, "not a regular file: " + tree.FullPath(path));
}

bool ReplaceWithData(ProductTree& tree, std::string_view path, std::string_view data) {
  const std::string prefix = "." + FileNameOf(path) + ".";
  // What a replacement killed before its rename left beside the file goes first.
  tree.RemoveUniqueFiles(DirectoryOf(path), prefix);
  const std::unique_ptr<PendingFile> out = tree.CreatePending(path, prefix);
  return out && out->Write(data.data(), data.size()) && out->Sync() && out->Commit();
}

std::unique_ptr<ProductTree> OpenPosixProductTree(std::string_view root,
                                                  const std::string& resolved,
                                                  DirectoryListingCache& listings) {
  Fd fd(open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return FailErrno(), nullptr;
  return std::make_unique<PosixProductTree>(StripTrailingSeparators(NormalizePath(root)),
                                            std::move(fd), listings);
}

}  // namespace tavo
