/*
 * Holds one whole-file fcntl write lock on the installation's lock file, and it is the open
 * descriptor kept in fd_ that keeps the lock. Acquire opens or creates the file and tries the lock
 * once without waiting. When another process holds it, Acquire asks the kernel for that process's
 * id so the message can name it. Tag is only given while the lock is held.
 */
#include "platform/installation_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavo {
namespace {

// Owner read-write and everyone else read-only.
constexpr mode_t kLockFileMode = 0644;

// FNV-1a: short, stable across builds and machines.
uint64_t NameHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// F_GETLK reports the lock that would block a write lock from offset 0 over the whole file. Locks
// this process holds itself are not reported.
std::string HolderText(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) {
    return "process " + std::to_string(probe.l_pid);
  }
  // A holder in another pid namespace is not named by the kernel.
  return "another process";
}

}  // namespace

PosixInstallationLock::PosixInstallationLock(std::string lockFile) : path_(std::move(lockFile)) {}

// Closing the descriptor is what gives the lock back.
PosixInstallationLock::~PosixInstallationLock() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> PosixInstallationLock::Acquire() {
  // A second call while the lock is held changes nothing.
  if (fd_ >= 0) return std::nullopt;
  const int fd =
      open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kLockFileMode);
  // Held() stays false here, and a later call tries again.
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) return std::nullopt;
  if (fd < 0) {
    return "cannot open the lock file " + path_ + " of the installation: " + std::strerror(errno);
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // A zeroed l_start and l_len cover the whole file, including any bytes appended later.
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    const int error = errno;
    std::string why = error == EAGAIN || error == EACCES
                          ? "the installation is in use by another run: " + path_ +
                                " is locked by " + HolderText(fd)
                          : "cannot lock " + path_ + ": " + std::strerror(error);
    close(fd);
    return why;
  }
  fd_ = fd;
  return std::nullopt;
}

std::string PosixInstallationLock::Tag() const {
  if (!Held()) return {};
  // The same installation reached through another spelling or a link has one tag.
  std::error_code ignored;
  const std::filesystem::path file = std::filesystem::weakly_canonical(path_, ignored);
  // Sixteen hex digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(NameHash(file.string())));
  return text;
}

std::string InstallationLockFile(const std::string& storeFile) { return storeFile + ".lock"; }

}  // namespace tavo
