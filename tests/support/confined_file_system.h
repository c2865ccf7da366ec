#pragma once
// The real file system, confined to one directory for everything that writes: a call
// that would create, change or remove something outside it fails without touching
// the disk and is recorded. Lets a test show that code never writes where it must
// not (the file-system root, say) even when the test runs as root.
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"

namespace tavo::test {

class ConfinedFileSystem final : public FileSystem {
 public:
  ConfinedFileSystem(FileSystem& real, std::string root) : real_(real), root_(std::move(root)) {}

  // Every refused call, as "<operation> <path>".
  std::vector<std::string> refused;

  std::string Resolve(std::string_view path) const override { return real_.Resolve(path); }
  bool FileExists(std::string_view path) const override { return real_.FileExists(path); }
  bool DirectoryExists(std::string_view path) const override { return real_.DirectoryExists(path); }
  std::string FullPath(std::string_view path) const override { return real_.FullPath(path); }
  bool CreateDirectories(std::string_view path) override {
    return Allowed("CreateDirectories", path) && real_.CreateDirectories(path);
  }
  bool RemoveDirectory(std::string_view path) override {
    return Allowed("RemoveDirectory", path) && real_.RemoveDirectory(path);
  }
  bool RemoveFile(std::string_view path) override {
    return Allowed("RemoveFile", path) && real_.RemoveFile(path);
  }
  bool IsReadOnly(std::string_view path) const override { return real_.IsReadOnly(path); }
  bool SetReadOnly(std::string_view path, bool readOnly) override {
    return Allowed("SetReadOnly", path) && real_.SetReadOnly(path, readOnly);
  }
  std::optional<uint64_t> FileSize(std::string_view path) const override {
    return real_.FileSize(path);
  }
  std::optional<std::time_t> LastWriteTime(std::string_view path) const override {
    return real_.LastWriteTime(path);
  }
  std::vector<DirEntry> FindFiles(std::string_view dir, std::string_view pattern) const override {
    return real_.FindFiles(dir, pattern);
  }
  std::optional<uint64_t> FreeBytes(std::string_view path) const override {
    return real_.FreeBytes(path);
  }
  std::string CreateUniqueFile(std::string_view dir, std::string_view prefix) override {
    return Allowed("CreateUniqueFile", dir) ? real_.CreateUniqueFile(dir, prefix) : std::string();
  }
  std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir, std::string_view prefix) override {
    return Allowed("OpenUniqueFile", dir) ? real_.OpenUniqueFile(dir, prefix) : nullptr;
  }
  std::optional<uint32_t> Permissions(std::string_view path) const override {
    return real_.Permissions(path);
  }
  std::optional<uint32_t> Owner(std::string_view path) const override { return real_.Owner(path); }
  std::optional<FileId> Identity(std::string_view path) const override {
    return real_.Identity(path);
  }
  std::string CreatePrivateDirectory(std::string_view dir, std::string_view prefix) override {
    return Allowed("CreatePrivateDirectory", dir) ? real_.CreatePrivateDirectory(dir, prefix)
                                                  : std::string();
  }
  std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) override {
    if (mode != OpenMode::kRead && !Allowed("Open", path)) return nullptr;
    return real_.Open(path, mode);
  }
  std::optional<std::string> ReadFile(std::string_view path) const override {
    return real_.ReadFile(path);
  }
  bool WriteFileAtomic(std::string_view path, std::string_view data) override {
    return Allowed("WriteFileAtomic", path) && real_.WriteFileAtomic(path, data);
  }
  bool Copy(std::string_view from, std::string_view to, bool overwrite) override {
    return Allowed("Copy", to) && real_.Copy(from, to, overwrite);
  }
  bool Rename(std::string_view from, std::string_view to) override {
    return Allowed("Rename", from) && Allowed("Rename", to) && real_.Rename(from, to);
  }
  bool SyncVolume(std::string_view path) override { return real_.SyncVolume(path); }

 private:
  bool Allowed(const char* operation, std::string_view path) {
    const std::string full = real_.FullPath(path);
    if (full.size() > root_.size() && full.compare(0, root_.size(), root_) == 0 &&
        full[root_.size()] == '/') {
      return true;
    }
    refused.push_back(std::string(operation) + " " + std::string(path));
    LastError::SetFromErrno(EACCES);
    return false;
  }

  FileSystem& real_;
  const std::string root_;
};

}  // namespace tavo::test
