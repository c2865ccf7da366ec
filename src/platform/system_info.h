#pragma once
#include <array>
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
  // The user this program runs as (its effective user id).
  virtual uint32_t UserId() const = 0;
};

class PosixSystemInfo final : public SystemInfo {
 public:
  std::string ComputerName() const override;
  uint32_t UserLcid() const override;
  LocalTime Now() const override;
  LocalTime ToLocalTime(std::time_t time) const override;
  std::string ProgramPath() const override;
  uint32_t UserId() const override;
};

// A culture name and its Windows locale identifier (LCID).
struct CultureRow {
  const char* name;
  uint32_t lcid;
};

// The cultures the product knows, in the order in which it lists its installed
// languages; the installation settings read them as their CultureTable. Two rows
// share 2074.
// clang-format off
inline constexpr std::array<CultureRow, 43> kProductCultures{{
    {"be-BY", 1059},      {"bg-BG", 1026},      {"cs-CZ", 1029}, {"da-DK", 1030},
    {"de-DE", 1031},      {"el-GR", 1032},      {"en-GB", 2057}, {"en-US", 1033},
    {"es-ES", 1034},      {"et-EE", 1061},      {"fi-FI", 1035}, {"fr-CA", 3084},
    {"fr-FR", 1036},      {"hr-HR", 1050},      {"hu-HU", 1038}, {"id-ID", 1057},
    {"it-IT", 1040},      {"ja-JP", 1041},      {"lt-LT", 1063}, {"lv-LV", 1062},
    {"mk-MK", 1071},      {"nb-NO", 1044},      {"nl-BE", 2067}, {"nl-NL", 1043},
    {"pl-PL", 1045},      {"pt-BR", 1046},      {"pt-PT", 2070}, {"ro-RO", 1048},
    {"ru-RU", 1049},      {"sk-SK", 1051},      {"sl-SI", 1060}, {"sr-SP-Cyrl", 3098},
    {"sr-SP-Latn", 2074}, {"sr-SP", 2074},      {"sv-SE", 1053}, {"tr-TR", 1055},
    {"uk-UA", 1058},      {"zh-CN", 2052},      {"zh-TW", 1028}, {"zh-SG", 4100},
    {"ko-KR", 1042},      {"ms-MY", 1086},      {"th-TH", 1054},
}};
// clang-format on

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
