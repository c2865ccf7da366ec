#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace tavo {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Empty when the system cannot give it.
  virtual std::string ComputerName() const = 0;
  // Windows locale identifier of the user's locale (LC_ALL, LC_MESSAGES, LANG);
  // 1033 for C/POSIX or an unknown locale.
  virtual uint32_t UserLcid() const = 0;
  virtual LocalTime Now() const = 0;
  // `time` in the local time zone (a file's date as the user reads it).
  virtual LocalTime ToLocalTime(std::time_t time) const = 0;
  // Full path of this program's file; empty when the system cannot give it.
  virtual std::string ProgramPath() const = 0;
};

class PosixSystemInfo final : public SystemInfo {
 public:
  std::string ComputerName() const override;
  uint32_t UserLcid() const override;
  LocalTime Now() const override;
  LocalTime ToLocalTime(std::time_t time) const override;
  std::string ProgramPath() const override;
};

// Locale name such as "de_AT.UTF-8" or "de-AT" to its LCID; 1033 when unknown.
uint32_t LcidFromLocaleName(const std::string& locale);

// Waits; tests inject a clock that records instead of sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMs(int64_t ms) = 0;
  virtual int64_t NowMs() const = 0;  // monotonic
};

class SteadyClock final : public Clock {
 public:
  void SleepMs(int64_t ms) override;
  int64_t NowMs() const override;
};

}  // namespace tavo
