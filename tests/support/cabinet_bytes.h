#pragma once
// Edits the bytes of a cabinet in place, to make damaged or hostile ones from a
// cabinet packed with gcab.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tavo::test {

// Bytes that do not compress, so a cabinet's data is about as long as its files
// and one cut short fails inside them.
inline std::string NoiseBytes(size_t size, uint32_t seed = 7) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

inline void ReplaceContent(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Overwrites the bytes of stored name `oldName` (same length) and, when given, the
// attribute word stored just before it.
inline void PatchEntry(const std::string& cabinet, const std::string& oldName,
                       const std::string& newName, std::optional<uint16_t> attribs = std::nullopt) {
  ASSERT_EQ(oldName.size(), newName.size());
  std::string bytes = TempDir::Read(cabinet);
  const size_t at = bytes.find(oldName + '\0');
  ASSERT_NE(at, std::string::npos) << oldName;
  bytes.replace(at, newName.size(), newName);
  if (attribs) {
    bytes[at - 2] = static_cast<char>(*attribs & 0xFF);
    bytes[at - 1] = static_cast<char>(*attribs >> 8);
  }
  ReplaceContent(cabinet, bytes);
}

}  // namespace tavo::test
