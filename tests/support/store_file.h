#pragma once
// The real SQLite settings store in a temporary directory of its own (so that it is
// no entry of the directories a test looks into), behind one object that the services
// under test keep while the test reopens the file as a process that may only read it.
#include <memory>
#include <string>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace tavo::test {

class StoreFile final : public Registry {
 public:
  // Creates the store; throws when it cannot.
  StoreFile();

  const std::string& file() const { return file_; }
  // From now on the store is read as a process without write access reads it.
  // Keys opened before keep the writable handle they were opened through.
  void ReopenReadOnly();

  std::unique_ptr<RegistryKey> OpenKey(std::string_view path, uint32_t access, RegView view,
                                       long* status = nullptr) override;
  std::unique_ptr<RegistryKey> CreateKey(std::string_view path, uint32_t access, RegView view,
                                         long* status = nullptr) override;
  long DeleteKeyTree(std::string_view path, RegView view) override;
  bool Writable() const override;
  long RunInTransaction(const std::function<long()>& body) override;
  long RunInDurableTransaction(const std::function<long()>& body) override;

 private:
  void Open(StoreOpening how);

  TempDir dir_;
  std::string file_ = dir_.Sub("registry.db");
  std::unique_ptr<Registry> store_;
};

}  // namespace tavo::test
