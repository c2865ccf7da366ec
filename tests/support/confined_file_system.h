#pragma once
// The real file system, confined to one directory for everything that writes: a call
// that would create, change or remove something outside it fails without touching
// the disk and is recorded. Lets a test show that code never writes where it must
// not (the file-system root, say) even when the test runs as root.
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/last_error.h"
#include "support/forwarding_file_system.h"

namespace tavo::test {

class ConfinedFileSystem final : public ForwardingFileSystem {
 public:
  ConfinedFileSystem(FileSystem& real, std::string root)
      : ForwardingFileSystem(real), root_(std::move(root)) {}

  // Every refused call, as "<operation> <path>".
  std::vector<std::string> refused;

  bool CreateDirectories(std::string_view path) override {
    return Allowed("CreateDirectories", path) && ForwardingFileSystem::CreateDirectories(path);
  }
  bool RemoveDirectory(std::string_view path) override {
    return Allowed("RemoveDirectory", path) && ForwardingFileSystem::RemoveDirectory(path);
  }
  bool RemoveFile(std::string_view path) override {
    return Allowed("RemoveFile", path) && ForwardingFileSystem::RemoveFile(path);
  }
  bool SetReadOnly(std::string_view path, bool readOnly) override {
    return Allowed("SetReadOnly", path) && ForwardingFileSystem::SetReadOnly(path, readOnly);
  }
  std::string CreateUniqueFile(std::string_view dir, std::string_view prefix) override {
    return Allowed("CreateUniqueFile", dir) ? ForwardingFileSystem::CreateUniqueFile(dir, prefix)
                                            : std::string();
  }
  std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir, std::string_view prefix) override {
    return Allowed("OpenUniqueFile", dir) ? ForwardingFileSystem::OpenUniqueFile(dir, prefix)
                                          : nullptr;
  }
  size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) override {
    return Allowed("RemoveUniqueFiles", dir) ? ForwardingFileSystem::RemoveUniqueFiles(dir, prefix)
                                             : 0;
  }
  std::string CreatePrivateDirectory(std::string_view dir, std::string_view prefix) override {
    return Allowed("CreatePrivateDirectory", dir)
               ? ForwardingFileSystem::CreatePrivateDirectory(dir, prefix)
               : std::string();
  }
  std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) override {
    if (mode != OpenMode::kRead && !Allowed("Open", path)) return nullptr;
    return ForwardingFileSystem::Open(path, mode);
  }
  bool WriteFileAtomic(std::string_view path, std::string_view data) override {
    return Allowed("WriteFileAtomic", path) && ForwardingFileSystem::WriteFileAtomic(path, data);
  }
  bool Copy(std::string_view from, std::string_view to, bool overwrite) override {
    return Allowed("Copy", to) && ForwardingFileSystem::Copy(from, to, overwrite);
  }
  // A tree writes only below its root, so the root must lie within.
  std::unique_ptr<ProductTree> OpenProductTree(std::string_view root) override {
    return Allowed("OpenProductTree", root) ? ForwardingFileSystem::OpenProductTree(root) : nullptr;
  }
  bool Rename(std::string_view from, std::string_view to) override {
    return Allowed("Rename", from) && Allowed("Rename", to) &&
           ForwardingFileSystem::Rename(from, to);
  }

 private:
  bool Allowed(const char* operation, std::string_view path) {
    const std::string full = FullPath(path);
    if (full.size() > root_.size() && full.compare(0, root_.size(), root_) == 0 &&
        full[root_.size()] == '/') {
      return true;
    }
    refused.push_back(std::string(operation) + " " + std::string(path));
    LastError::SetFromErrno(EACCES);
    return false;
  }

  const std::string root_;
};

}  // namespace tavo::test
