#include "platform/platform.h"

namespace tavo {

std::unique_ptr<PosixPlatform> PosixPlatform::Create(std::string* error, bool readOnlyRegistry) {
  std::unique_ptr<Registry> registry =
      OpenSqliteRegistry(DefaultRegistryFile(), error, readOnlyRegistry);
  if (!registry) return nullptr;
  return std::unique_ptr<PosixPlatform>(new PosixPlatform(std::move(registry)));
}

PosixPlatform::PosixPlatform(std::unique_ptr<Registry> registry)
    : registry_(std::move(registry)),
      data_(MakeOdbcDataAccess(*registry_)),
      platform_{fs_,    *registry_, processes_, system_, env_,
                clock_, cabinets_,  scripts_,   *data_,  restart_} {}

}  // namespace tavo
