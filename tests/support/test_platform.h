#pragma once
// Real services on a temporary directory, for tests: the real file system, processes,
// cabinet reader, script engine, data access and SQLite settings store; a clock that
// records its waits instead of sleeping, and a restart that is only counted.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/platform.h"
#include "support/fake_ui.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace tavo::test {

class RecordingClock : public Clock {
 public:
  std::vector<int64_t> sleeps;
  void SleepMs(int64_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
  }
  int64_t NowMs() const override { return now_; }

 private:
  int64_t now_ = 0;
};

class FixedSystemInfo : public SystemInfo {
 public:
  std::string computerName = "TESTHOST";
  uint32_t lcid = 1031;
  LocalTime now{2011, 3, 7, 9, 5, 0};
  std::string programPath = "/opt/tavo/bin/tavo-datasetup";
  uint32_t userId = static_cast<uint32_t>(geteuid());
  std::string ComputerName() const override { return computerName; }
  uint32_t UserLcid() const override { return lcid; }
  LocalTime Now() const override { return now; }
  // The machine's zone would make file dates depend on where the tests run.
  LocalTime ToLocalTime(std::time_t time) const override {
    std::tm parts{};
    gmtime_r(&time, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  }
  std::string ProgramPath() const override { return programPath; }
  uint32_t UserId() const override { return userId; }
};

// Records replacements at restart in the test's store as the real service does, but
// never restarts the machine: it counts the restarts asked for and answers
// `restartSucceeds`.
class RecordingRestart : public Restart {
 public:
  RecordingRestart(Registry& registry, FileSystem& fs, ProcessRunner& processes,
                   const Environment& env)
      : real_(registry, fs, processes, env) {}

  int restarts = 0;
  bool restartSucceeds = true;

  bool UpdateReplacements(const std::vector<std::string>& written,
                          const std::vector<Replacement>& scheduled) override {
    return real_.UpdateReplacements(written, scheduled);
  }
  bool RestartNow() override {
    ++restarts;
    if (!restartSucceeds) LastError::Set(EIO, "The restart command failed.");
    return restartSucceeds;
  }

 private:
  RegistryRestart real_;
};

// Stop signals the test raises itself, without touching the process's handlers.
class ManualStop : public StopSignals {
 public:
  ManualStop() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~ManualStop() override {
    for (const int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }
  ManualStop(const ManualStop&) = delete;
  ManualStop& operator=(const ManualStop&) = delete;

  // As a signal arriving does.
  void Request() {
    requested_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(pipe_[1], &byte, 1);
  }
  void Catch() override { caught = true; }
  bool Requested() const override { return requested_; }
  int WakeFd() const override { return pipe_[0]; }
  bool caught = false;

 private:
  std::atomic<bool> requested_{false};
  int pipe_[2];
};

struct TestPlatform {
  TempDir dir;
  PosixFileSystem fs;
  std::unique_ptr<StoreFile> registry = std::make_unique<StoreFile>();
  ManualStop stop;
  PosixProcessRunner processes{&stop};
  FixedSystemInfo system;
  PosixEnvironment env;
  RecordingClock clock;
  MspackCabinetReader cabinets{fs};
  DuktapeScriptEngine scripts;
  std::unique_ptr<DataAccess> data = MakeOdbcDataAccess(*registry);
  RecordingRestart restart{*registry, fs, processes, env};
  PosixInstallationLock lock{dir.Sub("registry.db.lock")};
  Platform platform{fs,       *registry, processes, system,  env,  clock,
                    cabinets, scripts,   *data,     restart, lock, stop};
  FakeUserInterface ui;
  FakeStatusWindow window;
};

}  // namespace tavo::test
