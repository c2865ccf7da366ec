#pragma once
// The services that stand between the setup and the operating system. Code
// receives a Platform at construction and never calls the system around it.
#include <memory>

#include "platform/cabinet_reader.h"
#include "platform/data_access.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/installation_lock.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/script_engine.h"
#include "platform/stop_signals.h"
#include "platform/system_info.h"

namespace tavo {

struct Platform {
  FileSystem& fs;
  Registry& registry;
  ProcessRunner& processes;
  SystemInfo& system;
  Environment& env;
  Clock& clock;
  CabinetReader& cabinets;
  ScriptEngine& scripts;
  DataAccess& data;
  Restart& restart;
  InstallationLock& lock;
  StopSignals& stop;
};

// The real services, owned together. Fails (nullptr, `error` set) when the
// registry store cannot be opened; `readOnlyRegistry` opens it for reading only,
// so that the store file is neither created nor touched.
class PosixPlatform {
 public:
  static std::unique_ptr<PosixPlatform> Create(std::string* error, bool readOnlyRegistry = false);
  Platform& Get() { return platform_; }

 private:
  PosixPlatform(std::unique_ptr<Registry> registry, const std::string& registryFile);
  PosixFileSystem fs_;
  std::unique_ptr<Registry> registry_;
  PosixStopSignals stop_;
  PosixProcessRunner processes_{&stop_};
  PosixSystemInfo system_;
  PosixEnvironment env_;
  SteadyClock clock_;
  MspackCabinetReader cabinets_{fs_};
  DuktapeScriptEngine scripts_;
  std::unique_ptr<DataAccess> data_;
  RegistryRestart restart_{*registry_, fs_, processes_, env_};
  PosixInstallationLock lock_;
  Platform platform_;
};

}  // namespace tavo
