#include "platform/platform.h"

namespace tavo {
namespace {

std::unique_ptr<Registry> NoStore() {
  std::unique_ptr<MemoryRegistry> empty = MakeMemoryRegistry();
  empty->SetWritable(false);
  return empty;
}

}  // namespace

PosixPlatform::PosixPlatform()
    : registryFile_(DefaultRegistryFile()),
      registry_(NoStore()),
      lock_(InstallationLockFile(registryFile_)) {
  BindServices();
}

void PosixPlatform::BindServices() {
  data_ = MakeOdbcDataAccess(*registry_);
  restart_ = std::make_unique<RegistryRestart>(*registry_, fs_, processes_, env_);
  platform_.emplace(Platform{fs_, *registry_, processes_, system_, env_, clock_, cabinets_,
                             scripts_, *data_, *restart_, lock_, stop_});
}

bool PosixPlatform::StoreExists() const { return fs_.FileExists(registryFile_); }

bool PosixPlatform::OpenStore(StoreOpening how, std::string* error) {
  std::unique_ptr<Registry> store = OpenSqliteRegistry(registryFile_, error, how);
  if (!store) return false;
  // The services on the stand-in go first, as they refer to it.
  platform_.reset();
  restart_.reset();
  data_.reset();
  registry_ = std::move(store);
  BindServices();
  return true;
}

}  // namespace tavo
