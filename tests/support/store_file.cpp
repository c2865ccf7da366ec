/*
 * Owns a temporary SQLite settings store and forwards every Registry call to the currently open
 * store_. The services holding this object therefore see the switch to read-only without being
 * rebuilt.
 */
#include "support/store_file.h"

#include <stdexcept>

namespace tavo::test {

// Open throws on failure, so after construction store_ is set and the forwarders need no null
// check.
StoreFile::StoreFile() { Open(StoreOpening::kCreate); }

void StoreFile::ReopenReadOnly() {
  store_.reset();  // the read-only opening must not share the writer's connection
  // Same file_, so the read-only store sees what the writer stored before.
  Open(StoreOpening::kReadOnly);
}

void StoreFile::Open(StoreOpening how) {
  std::string error;
  store_ = OpenSqliteRegistry(file_, &error, how);
  if (!store_) throw std::runtime_error("cannot open the test store " + file_ + ": " + error);
}

std::unique_ptr<RegistryKey> StoreFile::OpenKey(std::string_view path, uint32_t access,
                                                RegView view, long* status) {
  return store_->OpenKey(path, access, view, status);
}

std::unique_ptr<RegistryKey> StoreFile::CreateKey(std::string_view path, uint32_t access,
                                                  RegView view, long* status) {
  return store_->CreateKey(path, access, view, status);
}

long StoreFile::DeleteKeyTree(std::string_view path, RegView view) {
  return store_->DeleteKeyTree(path, view);
}

bool StoreFile::Writable() const { return store_->Writable(); }

long StoreFile::RunInTransaction(const std::function<long()>& body) {
  return store_->RunInTransaction(body);
}

long StoreFile::RunInDurableTransaction(const std::function<long()>& body) {
  return store_->RunInDurableTransaction(body);
}

}  // namespace tavo::test
