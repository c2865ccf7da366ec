#include "platform/platform.h"

namespace tavo {

std::unique_ptr<PosixPlatform> PosixPlatform::Create(std::string* error, bool readOnlyRegistry) {
  const std::string registryFile = DefaultRegistryFile();
  std::unique_ptr<Registry> registry = OpenSqliteRegistry(registryFile, error, readOnlyRegistry);
  if (!registry) return nullptr;
  return std::unique_ptr<PosixPlatform>(new PosixPlatform(std::move(registry), registryFile));
}

PosixPlatform::PosixPlatform(std::unique_ptr<Registry> registry, const std::string& registryFile)
    : registry_(std::move(registry)),
      data_(MakeOdbcDataAccess(*registry_)),
      lock_(InstallationLockFile(registryFile)),
      platform_{fs_,       *registry_, processes_, system_,  env_,  clock_,
                cabinets_, scripts_,   *data_,     restart_, lock_, stop_} {}

}  // namespace tavo
