/*
 * Deletes files below one or more root directories and removes cabinet entries from the installed
 * configuration file. ExecDeleteFilesList turns its texts into one DeletionFilter (match patterns,
 * delete list, ignore list, flags) and walks each root with WalkForDeletion, which asks
 * PassesFilter about every file and recurses when asked to. All roots share one DirectoryWalk, so
 * a directory is handled once per call. DelConfigItem loads the configuration document, picks
 * every cab element whose name matches a delete name and no ignore name, removes them and saves
 * only when something matched.
 */
#include "control/file_deletion.h"

#include <algorithm>
#include <new>
#include <optional>
#include <set>

#include "control/control_xml.h"
#include "engine/install_helper.h"
#include "engine/installed_config.h"
#include "platform/directory_walk.h"
#include "platform/paths.h"
#include "platform/placeholders.h"
#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

// Control files name paths with '\'; ours use '/'. Both sides of a comparison are
// brought to '\': list entries are looked up as they stand, and MatchWildcard takes
// one separator for the other only as a literal, not inside a set such as "[\]".
std::string WithBackslashes(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

// Built once per ExecDeleteFilesList call and read by every directory of the walk; flags holds the
// kDelete* bits, and compareLevel says how many parent directories FileKey keeps in a list key.
struct DeletionFilter {
  std::vector<std::string> patterns;  // in '\' form; empty: every file
  NameList deleteList;
  NameList ignoreList;
  int flags;
  int compareLevel;
};

// Three steps in order: the full path must match one pattern, its key must not be in the ignore
// list, and it must be in the delete list. An empty pattern set or list does not restrict.
// Example: compareLevel 1 and "/p/data/a.txt" give key "data\a.txt", so an ignore line
// "DATA\A.TXT" keeps the file.
bool PassesFilter(const DeletionFilter& filter, const std::string& fullPath) {
  if (!filter.patterns.empty()) {
    const std::string name = WithBackslashes(fullPath);
    const bool matched =
        std::any_of(filter.patterns.begin(), filter.patterns.end(),
                    [&](const std::string& p) { return CControlXml::MatchWildcard(name, p); });
    if (!matched) return false;
  }
  const std::string key = FileKey(fullPath, filter.compareLevel);
  // The ignore list is checked first, so a key in both lists is kept.
  if (!filter.ignoreList.Empty() && filter.ignoreList.Contains(key)) return false;
  if (!filter.deleteList.Empty() && !filter.deleteList.Contains(key)) return false;
  return true;
}

// An empty list matches nothing, so an empty ignore list excludes no entry.
bool AnyNameMatches(std::string_view name, const std::vector<std::string>& list, int mode) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return NameMatches(name, entry, mode); });
}

// Only the ancestors are checked, not the node itself, up to the document node whose parent is
// null.
bool HasAncestorIn(pugi::xml_node node, const std::set<pugi::xml_node>& nodes) {
  for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
    if (nodes.count(up)) return true;
  }
  return false;
}

}  // namespace

// Lines are split at '\n' and lose trailing bytes up to 32, so CR LF text, tabs and blanks do no
// harm. Blank lines are dropped, duplicates kept and counted by Size. Entries are upper-cased and
// sorted for the binary search in Contains.
NameList::NameList(std::string_view text) {
  text = SkipLeadingControl(text);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.remove_suffix(1);
    if (!line.empty()) entries_.push_back(WithBackslashes(AsciiUpper(line)));
    // When the last line has no '\n', end equals the size, and start moves past it, which ends the
    // loop.
    start = end + 1;
  }
  std::sort(entries_.begin(), entries_.end());
}

bool NameList::Contains(std::string_view key) const {
  // The key is normalised exactly as the entries were, so "data/a.txt" finds "DATA\A.TXT".
  return std::binary_search(entries_.begin(), entries_.end(), WithBackslashes(AsciiUpper(key)));
}

std::string FileKey(std::string_view path, int compareLevel) {
  // Empty components are dropped, so a leading '/' or a doubled separator does not count as a
  // level.
  std::vector<std::string> components = SplitNonEmpty(path, "/\\");
  // A negative compareLevel counts as 0 and keeps just the file name. Example: "/opt/p/data/a.txt"
  // with level 1 gives [opt, p, data, a.txt], and the last two give "data\a.txt". A path with
  // fewer components is kept whole.
  const size_t wanted = static_cast<size_t>(std::max(compareLevel, 0)) + 1;
  if (components.size() > wanted) {
    components.erase(components.begin(), components.end() - static_cast<ptrdiff_t>(wanted));
  }
  return JoinWith(components, "\\");
}

bool NameMatches(std::string_view name, std::string_view listName, int mode) {
  switch (mode) {
    case kNameBegins:
      return StartsWithNoCase(name, listName);
    case kNameEnds:
      return EndsWithNoCase(name, listName);
    case kNameEquals:
      return EqualsNoCase(name, listName);
    case kNameMatchesPattern:
      return CControlXml::MatchWildcard(name, listName);
    // An unknown mode matches nothing, so no entry is picked with it.
    default:
      return false;
  }
}

namespace {

// A directory reached a second time (a root given twice, or inside another root)
// is skipped without a line of its own.
int WalkForDeletion(CInstallHelper& helper, const std::string& dir, const DeletionFilter& filter,
                    int depth, DirectoryWalk& walk) {
  FileSystem& fs = helper.platform().fs;
  const std::string prefix = "  " + dir + " ==>";
  // With no pattern and both lists empty, every file would pass. The walk stops with -1 instead,
  // which the callers add to nothing.
  if (filter.patterns.empty() && filter.deleteList.Empty() && filter.ignoreList.Empty()) {
    helper.Log().WriteLog(prefix + "ERROR: no filter", LogEndLine | LogFlush);
    return -1;
  }
  // A directory already entered answers 0 and writes no log line.
  if (!walk.Enter(dir)) return 0;
  // In test mode each file that passes the filter is counted as deleted, and nothing is removed.
  const bool testOnly = (filter.flags & kDeleteTestOnly) != 0;
  int errors = 0;
  int deleted = 0;
  for (const DirEntry& entry : fs.FindFiles(dir, "*.*")) {
    const std::string path = JoinPath(dir, entry.name);
    if (entry.isDirectory) {
      if ((filter.flags & kDeleteRecursive) != 0 && DirectoryWalk::Descends(entry)) {
        // The depth is passed on for the log only; it never stops the descent.
        const int below = WalkForDeletion(helper, path, filter, depth - 1, walk);
        // Only a positive result is added, so a -1 from below does not lower the count. The count
        // includes the subdirectories, but errors stay per directory.
        if (below > 0) deleted += below;
      }
      // A linked directory is left alone, the link as well as what it points to.
      continue;
    }
    if (!PassesFilter(filter, path)) continue;
    if (testOnly) {
      ++deleted;
    } else if (fs.RemoveFile(path)) {
      ++deleted;
    } else if ((filter.flags & kDeleteForce) != 0 && fs.SetReadOnly(path, false) &&
               fs.RemoveFile(path)) {
      ++deleted;
    } else {
      ++errors;
    }
  }
  helper.Log().WriteLog(prefix + std::to_string(errors) + " errors, " + std::to_string(deleted) +
                            " deleted " + (testOnly ? "Test, not deleted" : ""),
                        LogEndLine | LogFlush);
  return deleted;
}

}  // namespace

// Answers the files deleted (or counted in test mode), 0 for an empty match text, and -2 or -3
// when building the ignore or the delete list runs out of memory.
int CInstallHelper::ExecDeleteFilesList(const std::string& root, const std::string& match,
                                        const std::string& deleteText,
                                        const std::string& ignoreText, int flags, int depth,
                                        int compareLevel) {
  const std::string_view rootText = SkipLeadingControl(root);
  const std::string_view matchText = SkipLeadingControl(match);
  if (matchText.empty()) {
    log_.WriteLog(
        "ExecDeleteFilesList: WARNING empty MatchList (if you wan't to delete all, use '*')",
        LogEndLine | LogFlush);
    return 0;
  }
  log_.WriteLog("ExecDeleteFilesList: ATTR,DEEP,CMPDIRS(" + std::to_string(flags) + "," +
                    std::to_string(depth) + "," + std::to_string(compareLevel) +
                    ") ROOT: " + (rootText.empty() ? std::string("null") : std::string(rootText)) +
                    ", MATCH: | " + FillPlaceholders(matchText, {{"\r\n", " | "}}),
                LogEndLine | LogFlush);

  // Without a root the product directory is used. Several roots are separated by ';'.
  const std::string rootList = rootText.empty() ? settings_.GetProductDir() : std::string(rootText);
  const std::vector<std::string> roots = SplitTrimmed(rootList, ";");
  std::vector<std::string> patterns = SplitTrimmed(matchText, "\n");
  // A line of just "*" anywhere drops every pattern. Example: "*.tmp" and "*" on two lines
  // restrict nothing, and only the lists decide.
  if (std::find(patterns.begin(), patterns.end(), "*") != patterns.end()) patterns.clear();
  for (std::string& pattern : patterns) pattern = WithBackslashes(pattern);

  std::optional<NameList> ignoreList;
  std::optional<NameList> deleteList;
  try {
    ignoreList.emplace(ignoreText);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  try {
    deleteList.emplace(deleteText);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  log_.WriteLog("ExecDeleteFilesList: MATCHCOUNT(" + std::to_string(patterns.size()) +
                    "), DELCOUNT(" + std::to_string(deleteList->Size()) + "), IGNCOUNT(" +
                    std::to_string(ignoreList->Size()) + ")",
                LogEndLine | LogFlush);

  // The lists are moved into the filter and read through it alone from here on.
  const DeletionFilter filter{std::move(patterns), std::move(*deleteList), std::move(*ignoreList),
                              flags, compareLevel};
  int total = 0;
  // One walk for all roots, so a root given twice or nested in another is walked only once.
  DirectoryWalk walk(platform().fs);
  for (const std::string& dir : roots) {
    const int deleted = WalkForDeletion(*this, dir, filter, depth, walk);
    if (deleted > 0) total += deleted;
  }
  log_.WriteLog("ExecDeleteFilesList: " + std::to_string(total) + " Files(s) deleted",
                LogEndLine | LogFlush);
  return total;
}

// Answers the number of cab entries picked, 0 when the delete text is empty.
int CInstallHelper::DelConfigItem(const std::string& deleteText, const std::string& ignoreText,
                                  int deleteMode, int ignoreMode) {
  const std::string_view toDelete = SkipLeadingControl(deleteText);
  const std::string_view toIgnore = SkipLeadingControl(ignoreText);
  const std::string prefix =
      "DelConfigItem: DEL(" + (toDelete.empty() ? std::string("null") : std::string(toDelete)) +
      "), IGN(" + (toIgnore.empty() ? std::string("null") : std::string(toIgnore)) + ") ==>";
  if (toDelete.empty()) {
    log_.WriteLog(prefix + "OK, nothing to delete", LogEndLine | LogFlush);
    return 0;
  }
  const std::string path = InstalledConfigPath(settings_.GetProductDir());
  // Names on either list are separated by ';'. The modes choose how each is compared (kNameBegins
  // and the others).
  const std::vector<std::string> deleteNames = SplitTrimmed(toDelete, ";");
  const std::vector<std::string> ignoreNames = SplitTrimmed(toIgnore, ";");

  int removed = 0;
  bool failed = false;
  try {
    XmlDocument document(platform().fs);
    document.Load(path);  // a missing file leaves an empty document: nothing to remove
    std::vector<pugi::xml_node> doomed;
    // Every cab element at any depth is a candidate, and an ignore match keeps it whatever the
    // delete names say.
    for (const pugi::xpath_node& found : document.SelectNodes("//cab")) {
      const pugi::xml_node cab = found.node();
      const std::string_view name = cab.attribute("name").value();
      if (AnyNameMatches(name, ignoreNames, ignoreMode)) continue;
      if (AnyNameMatches(name, deleteNames, deleteMode)) doomed.push_back(cab);
    }
    // The count includes entries nested in other removed ones. It is set before saving, so an
    // XmlError while saving still answers it, with an ERROR log line.
    removed = static_cast<int>(doomed.size());
    // An entry nested in a removed one goes with it; removing it again would touch
    // a node that no longer exists.
    const std::set<pugi::xml_node> doomedSet(doomed.begin(), doomed.end());
    for (const pugi::xml_node& cab : doomed) {
      if (!HasAncestorIn(cab, doomedSet)) cab.parent().remove_child(cab);
    }
    // The file is written back only when at least one entry was picked.
    if (removed > 0) settings_.SaveDocument(document, path);
  } catch (const XmlError&) {
    failed = true;
  }
  log_.WriteLog(prefix + (failed ? "ERROR" : "OK"), LogEndLine | LogFlush);
  return removed;
}

}  // namespace tavo
