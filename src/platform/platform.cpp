/*
 * Builds the real services and assembles the Platform from them once the settings store opens.
 */
#include "platform/platform.h"

namespace tavo {

// registryFile_ is declared first, so it is set before lock_ derives the lock file from it.
PosixPlatform::PosixPlatform()
    : registryFile_(DefaultRegistryFile()), lock_(InstallationLockFile(registryFile_)) {}

bool PosixPlatform::StoreExists() const { return fs_.FileExists(registryFile_); }

bool PosixPlatform::OpenStore(StoreOpening how, std::string* error) {
  // A store that is already open is kept, whatever `how` asks.
  if (platform_) return true;
  registry_ = OpenSqliteRegistry(registryFile_, error, how);
  if (!registry_) return false;
  data_ = MakeOdbcDataAccess(*registry_);
  restart_ = std::make_unique<RegistryRestart>(*registry_, fs_, processes_, env_);
  platform_.emplace(Platform{fs_, *registry_, processes_, system_, env_, clock_, cabinets_,
                             scripts_, *data_, *restart_, lock_, stop_});
  return true;
}

}  // namespace tavo
