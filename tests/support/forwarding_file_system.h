/*
 * Sends every call of the FileSystem interface to a target file system given at construction. The
 * target is the real file system for the tests. A derived class changes only the answers it
 * overrides, so the rest of a test sees the target's true state. FreeSpaceFileSystem is one such
 * class: it replaces only the free-space figure.
 */
#pragma once
// A file system that hands every call to another one; tests derive from it and
// override the one call whose answer they need to choose.
#include "platform/file_system.h"
#include "platform/product_tree.h"

namespace tavo::test {

// Dispatch reaches an override only for calls made through this object. Calls the target makes to
// itself internally still reach the target's own methods, including any inside OpenProductTree or
// WriteFileAtomic.
class ForwardingFileSystem : public FileSystem {
 public:
  // The target is held by reference and not owned, so it must outlive this object. Nothing is
  // cached; each answer reflects the target at the moment of the call.
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}

  // Each method returns the target's result unchanged, including nullopt, false, empty and null
  // answers. Failures therefore look exactly as they would without the wrapper.
  std::string Resolve(std::string_view path) const override { return target_.Resolve(path); }
  bool FileExists(std::string_view path) const override { return target_.FileExists(path); }
  bool DirectoryExists(std::string_view path) const override {
    return target_.DirectoryExists(path);
  }
  std::string FullPath(std::string_view path) const override { return target_.FullPath(path); }
  std::string RealPath(std::string_view path) const override { return target_.RealPath(path); }
  bool CreateDirectories(std::string_view path) override { return target_.CreateDirectories(path); }
  bool RemoveDirectory(std::string_view path) override { return target_.RemoveDirectory(path); }
  bool RemoveFile(std::string_view path) override { return target_.RemoveFile(path); }
  bool IsReadOnly(std::string_view path) const override { return target_.IsReadOnly(path); }
  bool SetReadOnly(std::string_view path, bool readOnly) override {
    return target_.SetReadOnly(path, readOnly);
  }
  std::optional<uint64_t> FileSize(std::string_view path) const override {
    return target_.FileSize(path);
  }
  std::optional<std::time_t> LastWriteTime(std::string_view path) const override {
    return target_.LastWriteTime(path);
  }
  std::vector<DirEntry> FindFiles(std::string_view dir, std::string_view pattern) const override {
    return target_.FindFiles(dir, pattern);
  }
  std::optional<uint64_t> FreeBytes(std::string_view path) const override {
    return target_.FreeBytes(path);
  }
  std::string CreateUniqueFile(std::string_view dir, std::string_view prefix) override {
    return target_.CreateUniqueFile(dir, prefix);
  }
  std::unique_ptr<OpenFile> OpenUniqueFile(std::string_view dir, std::string_view prefix) override {
    return target_.OpenUniqueFile(dir, prefix);
  }
  size_t RemoveUniqueFiles(std::string_view dir, std::string_view prefix) override {
    return target_.RemoveUniqueFiles(dir, prefix);
  }
  std::optional<uint32_t> Permissions(std::string_view path) const override {
    return target_.Permissions(path);
  }
  std::optional<uint32_t> Owner(std::string_view path) const override {
    return target_.Owner(path);
  }
  std::optional<FileId> Identity(std::string_view path) const override {
    return target_.Identity(path);
  }
  std::string CreatePrivateDirectory(std::string_view dir, std::string_view prefix) override {
    return target_.CreatePrivateDirectory(dir, prefix);
  }
  std::unique_ptr<OpenFile> Open(std::string_view path, OpenMode mode) override {
    return target_.Open(path, mode);
  }
  std::optional<std::string> ReadFile(std::string_view path) const override {
    return target_.ReadFile(path);
  }
  bool WriteFileAtomic(std::string_view path, std::string_view data) override {
    return target_.WriteFileAtomic(path, data);
  }
  bool Copy(std::string_view from, std::string_view to, bool overwrite) override {
    return target_.Copy(from, to, overwrite);
  }
  bool Rename(std::string_view from, std::string_view to) override {
    return target_.Rename(from, to);
  }
  bool SyncVolume(std::string_view path) override { return target_.SyncVolume(path); }
  // The tree is made by the target and handed back as is; the overrides of a derived class here
  // play no part in building it.
  std::unique_ptr<ProductTree> OpenProductTree(std::string_view root) override {
    return target_.OpenProductTree(root);
  }

 private:
  // This reference is the only state, so copies of a forwarder share one target.
  FileSystem& target_;
};

// Answers a chosen free-space figure for every volume.
class FreeSpaceFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Left empty, every FreeBytes call answers nullopt, as when the figure cannot be read. Setting
  // it, e.g. to 0, makes every volume report that figure.
  std::optional<uint64_t> freeBytes;
  // The path is ignored and the target is never asked, so the same figure holds for any path.
  std::optional<uint64_t> FreeBytes(std::string_view) const override { return freeBytes; }
};

}  // namespace tavo::test
