/*
 * Creates a directory of its own under the expanded %TEMP%, and optionally one file in it, and
 * removes both when the objects go. PrivateTempFile owns a PrivateTempDir member, so the directory
 * exists before the file is written. Its tree is removed only after the file's own destructor has
 * run. Directory names carry an installation tag so that RemoveKilledRunDirectories can find trees
 * left by runs that never reached their destructors.
 */
#include "common/private_temp_file.h"

#include <memory>

#include "platform/paths.h"

namespace tavo {

namespace {

// Every private directory of the program starts so.
constexpr std::string_view kProgramPrefix = "tavo-";

// For example, prefix "tavo-" and tag "abc" give "tavo-abc-". An empty tag leaves the prefix as it
// is.
std::string TaggedPrefix(std::string_view prefix, std::string_view tag) {
  std::string name(prefix);
  if (!tag.empty()) name.append(tag).push_back('-');
  return name;
}

// A link inside is removed as itself, never followed.
bool RemoveTree(FileSystem& fs, const std::string& dir) {
  for (const DirEntry& entry : fs.FindFiles(dir, "*")) {
    const std::string path = JoinPath(dir, entry.name);
    if (entry.isDirectory && !entry.isLink) {
      RemoveTree(fs, path);
    } else {
      fs.RemoveFile(path);
    }
  }
  return fs.RemoveDirectory(dir);
}

}  // namespace

PrivateTempDir::PrivateTempDir(FileSystem& fs, const Environment& env, std::string_view prefix,
                               std::string_view installationTag)
    : fs_(fs),
      path_(
          fs.CreatePrivateDirectory(env.Expand("%TEMP%"), TaggedPrefix(prefix, installationTag))) {}

PrivateTempDir::~PrivateTempDir() {
  if (!path_.empty()) RemoveTree(fs_, path_);
}

size_t RemoveKilledRunDirectories(FileSystem& fs, const Environment& env,
                                  std::string_view installationTag) {
  // Without a tag the marker would be just "-", which every directory starting with the program
  // prefix contains.
  if (installationTag.empty()) return 0;
  const std::string temp = env.Expand("%TEMP%");
  const std::string marker = TaggedPrefix("-", installationTag);
  size_t removed = 0;
  for (const DirEntry& entry : fs.FindFiles(temp, std::string(kProgramPrefix) + "*")) {
    if (!entry.isDirectory || entry.isLink || entry.name.find(marker) == std::string::npos)
      continue;
    if (RemoveTree(fs, JoinPath(temp, entry.name))) ++removed;
  }
  return removed;
}

PrivateTempFile::PrivateTempFile(FileSystem& fs, const Environment& env,
                                 std::string_view directoryPrefix, std::string_view fileName,
                                 std::string_view content, std::string_view installationTag)
    : fs_(fs), directory_(fs, env, directoryPrefix, installationTag) {
  if (directory_.path().empty()) return;
  const std::string path = JoinPath(directory_.path(), fileName);
  std::unique_ptr<OpenFile> out = fs.Open(path, OpenMode::kCreatePrivate);
  if (!out) return;
  const bool written = out->Write(content.data(), content.size());
  out.reset();
  if (written) {
    path_ = path;
  } else {
    fs.RemoveFile(path);
  }
}

// Removes the file only. The member directory_ is destroyed after this body runs and removes the
// tree.
PrivateTempFile::~PrivateTempFile() {
  if (!path_.empty()) fs_.RemoveFile(path_);
}

}  // namespace tavo
