#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace tavo {

// Flags of a cabinet of the run.
inline constexpr uint16_t CAB_CHAIN = 0x0001;
inline constexpr uint16_t CAB_DATABASE = 0x0002;
inline constexpr uint16_t CAB_GH = 0x0004;
inline constexpr uint16_t CAB_SINGLE = 0x0010;
inline constexpr uint16_t CAB_NAMED_VERSION = 0x0020;
inline constexpr uint16_t CAB_FULLSET = 0x0040;
inline constexpr uint16_t CAB_ERROR = 0x0400;
inline constexpr uint16_t CAB_DISCARD = 0x0800;

// One cabinet of the run.
struct CabFileInfo {
  std::string name;  // upper case
  std::string key;   // name under which it is recorded in config.xml
  std::string version;
  int32_t disk = 1;
  int64_t requiredBytes = 0;
  int32_t fileCount = 0;
  uint16_t flags = 0;
  int16_t chainIndex = -1;
  int32_t startVersion = -1;
  int32_t endVersion = -1;
  std::string startDate;  // at most 32 characters
  std::string endDate;    // at most 32 characters
  int64_t fileBytes = 0;  // of its files, uncompressed
};

// The run's cabinets by disc number; equal disc numbers keep insertion order.
using CabFileMap = std::multimap<int32_t, CabFileInfo>;

}  // namespace tavo
