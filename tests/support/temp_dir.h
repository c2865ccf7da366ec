#pragma once
#include <string>
#include <string_view>

namespace tavo::test {

// A fresh directory under the system's temporary directory, removed with its
// content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Sub(std::string_view relative) const;
  // Writes a file (creating parent directories) and answers its full path.
  std::string Write(std::string_view relative, std::string_view content) const;
  // Reads a whole file; empty when missing.
  static std::string Read(const std::string& fullPath);

 private:
  std::string path_;
};

}  // namespace tavo::test
