#include "common/private_temp_file.h"

#include <memory>

#include "platform/paths.h"

namespace tavo {

PrivateTempFile::PrivateTempFile(FileSystem& fs, const Environment& env,
                                 std::string_view directoryPrefix, std::string_view fileName,
                                 std::string_view content)
    : fs_(fs) {
  directory_ = fs.CreatePrivateDirectory(env.Expand("%TEMP%"), directoryPrefix);
  if (directory_.empty()) return;
  const std::string path = JoinPath(directory_, fileName);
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
  if (!directory_.empty()) fs_.RemoveDirectory(directory_);
}

}  // namespace tavo
