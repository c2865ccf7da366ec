#include "common/private_temp_file.h"

#include <memory>

#include "platform/paths.h"

namespace tavo {

PrivateTempDir::PrivateTempDir(FileSystem& fs, const Environment& env, std::string_view prefix)
    : fs_(fs), path_(fs.CreatePrivateDirectory(env.Expand("%TEMP%"), prefix)) {}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  for (const DirEntry& entry : fs_.FindFiles(path_, "*")) {
    if (!entry.isDirectory) fs_.RemoveFile(JoinPath(path_, entry.name));
  }
  fs_.RemoveDirectory(path_);
}

PrivateTempFile::PrivateTempFile(FileSystem& fs, const Environment& env,
                                 std::string_view directoryPrefix, std::string_view fileName,
                                 std::string_view content)
    : fs_(fs), directory_(fs, env, directoryPrefix) {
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

PrivateTempFile::~PrivateTempFile() {
  if (!path_.empty()) fs_.RemoveFile(path_);
}

}  // namespace tavo
