#pragma once
// Listings of directories searched for a name without regard to case.
//
// A name that does not exist as spelled costs a search of its directory; extracting
// thousands of new files into one directory would read it thousands of times. So the
// first search of a directory keeps its listing, and inotify reports every name that
// appears in it afterwards, whoever makes it. Names that inotify reports as gone are
// not trusted: a rename exchange reports a removal for a name that stays. A listing
// may therefore hold names that are gone, but never lacks one that exists; a match is
// checked with lstat before it is answered, and the listing is read again once it has
// seen about as many removals as it had entries.
//
// Listings are kept only where every change is reported and a directory keeps its
// inode number (KeepsListingsOn); elsewhere, and whenever inotify cannot watch (no
// instance or watch left, its queue overflowed), every call searches the directory.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavo {

class DirectoryListingCache {
 public:
  DirectoryListingCache();
  ~DirectoryListingCache();
  DirectoryListingCache(const DirectoryListingCache&) = delete;
  DirectoryListingCache& operator=(const DirectoryListingCache&) = delete;

  // The smallest entry (in byte order) of `dir` equal to `name` ignoring ASCII case;
  // nullopt when there is none or `dir` cannot be read. `dirStat` is what stat()
  // answered for `dir` just before. Safe to call from several threads.
  std::optional<std::string> Find(const std::string& dir, const struct stat& dirStat,
                                  std::string_view name);

  // The entry equal to `name` ignoring case of the directory open as `dirFd`, answered
  // from its listing, which is read now if none is kept yet: an absent name costs no
  // look at the disk. The name as spelled wins over its other spellings; a match is
  // confirmed with fstatat, whose answer lands in `st` (st_mode 0 when it failed for
  // another reason than absence). `kept` is false when no listing can be kept for the
  // directory; nothing was looked up then.
  std::optional<std::string> FindKept(int dirFd, const struct stat& dirStat,
                                      std::string_view name, struct stat& st, bool& kept);

  // Whether a listing of the directory `dirStat` describes is kept now.
  bool Keeps(const struct stat& dirStat);

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Listing {
    int watch = -1;
    uint64_t lastUse = 0;
    size_t readCount = 0;  // names at the last reading
    size_t removals = 0;   // reported since the last reading
    size_t names = 0;
    // Names by their lower-case form, each list in byte order.
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
  };

  // A directory as a path relative to `at` (AT_FDCWD or a directory descriptor).
  struct Place {
    int at;
    const std::string& path;
  };

  bool Ready();
  void Drain();
  void Apply(const inotify_event& event);
  Listing* Current(const Place& dir, const Key& key);
  Listing* Add(const Place& dir, const Key& key);
  static bool Read(const Place& dir, const Key& key, Listing& listing);
  static bool Insert(Listing& listing, std::string_view name);
  std::optional<std::string> Lookup(Listing& listing, const Place& dir, std::string_view name,
                                    bool exactFirst, struct stat& st);
  void Drop(const Key& key, bool removeWatch);
  void DropAll();
  void Trim();
  void CloseInotify();

  std::mutex mutex_;
  int inotify_ = -1;
  bool disabled_ = false;
  uint64_t clock_ = 0;
  size_t totalNames_ = 0;
  std::map<Key, Listing> listings_;
  std::unordered_map<int, Key> byWatch_;
  alignas(inotify_event) char events_[32 * 1024];
};

// Whether listings may be kept on a file system of this type (statfs' f_type).
bool KeepsListingsOn(uint64_t fileSystemType);

}  // namespace tavo
