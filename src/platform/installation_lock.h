#pragma once
// One run at a time per installation: an exclusive kernel lock on a file beside the
// settings store. The kernel drops it when the holding process ends however it ends,
// so a killed run never blocks the next one.
#include <optional>
#include <string>

namespace tavo {

class InstallationLock {
 public:
  virtual ~InstallationLock() = default;
  // Takes the lock for the rest of this process's life. Answers nullopt once held,
  // and also when this user may not write the lock file: such a user cannot change
  // the installation, and the start-up checks tell them so (Held() is false then).
  // Otherwise answers why not, naming the lock file and the process that holds it
  // (or the system's error). Never waits.
  virtual std::optional<std::string> Acquire() = 0;
  virtual bool Held() const = 0;
  // While the lock is held: a name of this installation that tells its private
  // temporary directories from those of other installations sharing %TEMP%.
  // Empty while the lock is not held, so what a process without it makes is never
  // taken for a killed run's leftovers.
  virtual std::string Tag() const = 0;
};

class PosixInstallationLock final : public InstallationLock {
 public:
  // `lockFile` is created when missing; it is never removed, as removing it would
  // let a second run lock a new file while the first still holds the old one.
  explicit PosixInstallationLock(std::string lockFile);
  ~PosixInstallationLock() override;
  PosixInstallationLock(const PosixInstallationLock&) = delete;
  PosixInstallationLock& operator=(const PosixInstallationLock&) = delete;

  std::optional<std::string> Acquire() override;
  bool Held() const override { return fd_ >= 0; }
  std::string Tag() const override;

 private:
  std::string path_;
  int fd_ = -1;
};

// The lock file of the settings store `storeFile`. The store itself is not locked:
// SQLite's own locks on it would be dropped when this process closed any other
// descriptor of the file.
std::string InstallationLockFile(const std::string& storeFile);

}  // namespace tavo
