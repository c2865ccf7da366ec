#pragma once
// The services that stand between the setup and the operating system. Code
// receives a Platform at construction and never calls the system around it.
#include <memory>
#include <optional>
#include <string>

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

// The real services, owned together. The installation's lock comes before its
// settings store, so that a run holds the installation before it waits for the
// store or writes to it.
class PosixPlatform {
 public:
  PosixPlatform();
  InstallationLock& Lock() { return lock_; }
  // False when the settings store named by the environment is missing: there is no
  // installation to lock then, and nothing is created for one.
  bool StoreExists() const;
  // Opens the settings store named by the environment, never creating it. False
  // with `error` set when it cannot be opened.
  bool OpenStore(StoreOpening how, std::string* error);
  // The services; only once the store is open.
  Platform& Get() { return *platform_; }
  // What needs no store, for a program that cannot open it.
  FileSystem& Files() { return fs_; }
  SystemInfo& System() { return system_; }

 private:
  const std::string registryFile_;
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
  std::unique_ptr<RegistryRestart> restart_;
  PosixInstallationLock lock_;
  std::optional<Platform> platform_;
};

}  // namespace tavo
