#include "platform/directory_listing_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr size_t kMaxListings = 64;
constexpr size_t kMaxNames = size_t{1} << 20;
constexpr size_t kRereadSlack = 64;
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_ONLYDIR;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

int OpenDirectoryAt(int at, const std::string& dir) {
  return openat(at, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DirHandle OpenDir(int at, const std::string& dir) {
  const int fd = OpenDirectoryAt(at, dir);
  if (fd < 0) return nullptr;
  DirHandle handle(fdopendir(fd));
  if (!handle) close(fd);
  return handle;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

std::string Append(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != kPathSeparator) out += kPathSeparator;
  out += name;
  return out;
}

// The entry of `dir` equal to `name` ignoring case; of several, the smallest by
// byte order, so that the choice does not depend on the directory's order.
std::optional<std::string> SearchNoCase(const std::string& dir, std::string_view name) {
  const DirHandle handle = OpenDir(AT_FDCWD, dir);
  if (!handle) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(handle.get())) {
    const std::string_view candidate(entry->d_name);
    if (IsDotEntry(candidate) || !EqualsNoCase(candidate, name)) continue;
    if (!best || candidate < std::string_view(*best)) best = std::string(candidate);
  }
  return best;
}

bool KeepsListingsOnFileSystemOf(int dirFd) {
  struct statfs info {};
  return fstatfs(dirFd, &info) == 0 && KeepsListingsOn(static_cast<uint64_t>(info.f_type));
}

}  // namespace

// inotify sees only changes made through this kernel: on network file systems
// (NFS, SMB, Ceph, 9p) and FUSE others change directories behind its back, and
// procfs or sysfs make names without reporting them. overlayfs can give two
// directories the same inode number, and FAT-like ones make inode numbers up as
// they go. Listings are kept on these local, inode-stable ones only.
bool KeepsListingsOn(uint64_t fileSystemType) {
  switch (fileSystemType) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

DirectoryListingCache::DirectoryListingCache() = default;

DirectoryListingCache::~DirectoryListingCache() { CloseInotify(); }

std::optional<std::string> DirectoryListingCache::Find(const std::string& dir,
                                                       const struct stat& dirStat,
                                                       std::string_view name) {
  if (!S_ISDIR(dirStat.st_mode)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  const Place place{AT_FDCWD, dir};
  Listing* listing = Current(place, Key{dirStat.st_dev, dirStat.st_ino});
  if (listing == nullptr) return SearchNoCase(dir, name);
  struct stat ignored {};
  return Lookup(*listing, place, name, false, ignored);
}

std::optional<std::string> DirectoryListingCache::FindKept(int dirFd, const struct stat& dirStat,
                                                           std::string_view name, struct stat& st,
                                                           bool& kept) {
  kept = false;
  if (!S_ISDIR(dirStat.st_mode)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  static const std::string self = ".";
  const Place place{dirFd, self};
  Listing* listing = Current(place, Key{dirStat.st_dev, dirStat.st_ino});
  if (listing == nullptr) return std::nullopt;
  kept = true;
  return Lookup(*listing, place, name, true, st);
}

// The directory's listing brought up to date, read now if none is kept; nullptr
// when none can be kept.
DirectoryListingCache::Listing* DirectoryListingCache::Current(const Place& dir, const Key& key) {
  if (!Ready()) return nullptr;
  Drain();
  Listing* listing = nullptr;
  if (auto it = listings_.find(key); it != listings_.end()) {
    listing = &it->second;
    if (listing->removals > listing->readCount + kRereadSlack) {
      Listing fresh;
      fresh.watch = listing->watch;
      if (Read(dir, key, fresh)) {
        totalNames_ = totalNames_ - listing->names + fresh.names;
        *listing = std::move(fresh);
      } else {
        Drop(key, true);
        listing = nullptr;
      }
    }
  } else {
    listing = Add(dir, key);
  }
  if (listing != nullptr) listing->lastUse = ++clock_;
  return listing;
}

bool DirectoryListingCache::Keeps(const struct stat& dirStat) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inotify_ < 0) return false;
  Drain();
  return listings_.count(Key{dirStat.st_dev, dirStat.st_ino}) != 0;
}

bool DirectoryListingCache::Ready() {
  if (inotify_ < 0 && !disabled_) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    disabled_ = inotify_ < 0;
  }
  return inotify_ >= 0;
}

void DirectoryListingCache::CloseInotify() {
  if (inotify_ >= 0) close(inotify_);
  inotify_ = -1;
}

void DirectoryListingCache::Drain() {
  constexpr size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;
  for (;;) {
    const ssize_t n = read(inotify_, events_, sizeof events_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      // Without its reports no listing can be trusted; search directories from now on.
      DropAll();
      CloseInotify();
      disabled_ = true;
      return;
    }
    for (size_t at = 0; at < static_cast<size_t>(n);) {
      const auto* event = reinterpret_cast<const inotify_event*>(events_ + at);
      Apply(*event);
      at += sizeof(inotify_event) + event->len;
    }
    // Room was left for the largest event, so the queue is empty.
    if (static_cast<size_t>(n) + kLargestEvent <= sizeof events_) return;
  }
}

void DirectoryListingCache::Apply(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    DropAll();
    return;
  }
  const auto watched = byWatch_.find(event.wd);
  if (watched == byWatch_.end()) return;
  const Key key = watched->second;
  if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
    // The watch is gone with the directory, or about to go.
    Drop(key, false);
    return;
  }
  if (event.len == 0) return;
  Listing& listing = listings_.at(key);
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
    if (Insert(listing, event.name)) ++totalNames_;
  } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
    ++listing.removals;
  }
}

DirectoryListingCache::Listing* DirectoryListingCache::Add(const Place& dir, const Key& key) {
  Listing listing;
  {
    const Descriptor fd(OpenDirectoryAt(dir.at, dir.path));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || Key{st.st_dev, st.st_ino} != key ||
        !KeepsListingsOnFileSystemOf(fd.get())) {
      return nullptr;
    }
    // Watched through the descriptor, so the watch is on the very directory that is
    // read next, and set before the reading so that no change is missed.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    listing.watch = inotify_add_watch(inotify_, self.c_str(), kWatchMask);
    if (listing.watch < 0) return nullptr;
  }
  if (byWatch_.count(listing.watch) != 0) Drop(byWatch_[listing.watch], false);
  if (!Read(dir, key, listing) || listing.names > kMaxNames) {
    inotify_rm_watch(inotify_, listing.watch);
    return nullptr;
  }
  const int watch = listing.watch;
  totalNames_ += listing.names;
  Listing& added = listings_[key] = std::move(listing);
  byWatch_[watch] = key;
  added.lastUse = ++clock_;
  Trim();
  const auto it = listings_.find(key);
  return it == listings_.end() ? nullptr : &it->second;
}

bool DirectoryListingCache::Read(const Place& dir, const Key& key, Listing& listing) {
  const DirHandle handle = OpenDir(dir.at, dir.path);
  if (!handle) return false;
  struct stat st {};
  if (fstat(dirfd(handle.get()), &st) != 0 || Key{st.st_dev, st.st_ino} != key) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(handle.get());
    if (entry == nullptr) break;
    if (!IsDotEntry(entry->d_name)) Insert(listing, entry->d_name);
  }
  listing.readCount = listing.names;
  listing.removals = 0;
  return errno == 0;
}

bool DirectoryListingCache::Insert(Listing& listing, std::string_view name) {
  std::vector<std::string>& names = listing.byFolded[AsciiLower(name)];
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at != names.end() && *at == name) return false;
  names.insert(at, std::string(name));
  ++listing.names;
  return true;
}

std::optional<std::string> DirectoryListingCache::Lookup(Listing& listing, const Place& dir,
                                                         std::string_view name, bool exactFirst,
                                                         struct stat& st) {
  const auto found = listing.byFolded.find(AsciiLower(name));
  if (found == listing.byFolded.end()) return std::nullopt;
  std::vector<std::string>& names = found->second;
  if (exactFirst) {
    // Moved to the front for this look; the byte order is restored below.
    const auto exact = std::find(names.begin(), names.end(), name);
    if (exact != names.end()) std::rotate(names.begin(), exact, exact + 1);
  }
  std::optional<std::string> answer;
  while (!names.empty()) {
    // Anything but "not there" leaves the name to the caller, as a search would.
    if (fstatat(dir.at, Append(dir.path, names.front()).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      answer = names.front();
      break;
    }
    if (errno != ENOENT) {
      st = {};
      answer = names.front();
      break;
    }
    names.erase(names.begin());
    --listing.names;
    --totalNames_;
  }
  if (exactFirst) std::sort(names.begin(), names.end());
  if (names.empty()) listing.byFolded.erase(found);
  return answer;
}

void DirectoryListingCache::Drop(const Key& key, bool removeWatch) {
  const auto it = listings_.find(key);
  if (it == listings_.end()) return;
  if (removeWatch) inotify_rm_watch(inotify_, it->second.watch);
  byWatch_.erase(it->second.watch);
  totalNames_ -= it->second.names;
  listings_.erase(it);
}

void DirectoryListingCache::DropAll() {
  for (const auto& [key, listing] : listings_) inotify_rm_watch(inotify_, listing.watch);
  listings_.clear();
  byWatch_.clear();
  totalNames_ = 0;
}

// Forgets the listings used least recently beyond the limits.
void DirectoryListingCache::Trim() {
  while (!listings_.empty() && (listings_.size() > kMaxListings || totalNames_ > kMaxNames)) {
    auto oldest = listings_.begin();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    Drop(oldest->first, true);
  }
}

}  // namespace tavo
