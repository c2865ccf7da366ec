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

// Text that compresses about as data files do, so its blocks are real deflate data.
inline std::string WordBytes(size_t size, uint32_t seed = 7) {
  static const char* const kWords[] = {"valve ", "0042 ", "torque\r\n", "A6-3.2 ", "pump "};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    out += kWords[(seed >> 16) % 5];
    if ((seed & 0xFF) < 40) out += std::to_string(seed % 100000);
  }
  out.resize(size);
  return out;
}

inline uint16_t GetLe16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t GetLe32(const std::string& b, size_t at) {
  return GetLe16(b, at) | uint32_t{GetLe16(b, at + 2)} << 16;
}
inline void PutLe16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void PutLe32(std::string& b, size_t at, uint32_t v) {
  PutLe16(b, at, static_cast<uint16_t>(v & 0xFFFF));
  PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Where a data block of the first folder starts, in a cabinet as gcab writes it
// (no reserved areas); `block` may be the count, for the end of the last one.
inline size_t DataBlockAt(const std::string& cabinet, int block) {
  size_t at = GetLe32(cabinet, 36);
  for (int i = 0; i < block; ++i) at += 8 + GetLe16(cabinet, at + 4);
  return at;
}

// The cabinet of one folder as gcab writes it, given reserved areas of these sizes
// in its header, its folder record and each data block, filled with 0xEE.
inline std::string WithReservedAreas(const std::string& cabinet, uint16_t header, uint8_t folder,
                                     uint8_t block) {
  const uint32_t filesAt = GetLe32(cabinet, 0x10);
  const uint32_t dataAt = GetLe32(cabinet, 36);
  const uint16_t blocks = GetLe16(cabinet, 40);
  const uint32_t shift = 4u + header + folder;
  std::string out = cabinet.substr(0, 36);
  out += std::string(4, '\0');
  PutLe16(out, 36, header);
  out[38] = static_cast<char>(folder);
  out[39] = static_cast<char>(block);
  out += std::string(header, '\xEE');
  out += cabinet.substr(36, 8) + std::string(folder, '\xEE');
  PutLe32(out, out.size() - folder - 8, dataAt + shift);
  out += cabinet.substr(filesAt, dataAt - filesAt);
  for (size_t at = dataAt, i = 0; i < blocks; ++i) {
    const size_t size = 8 + GetLe16(cabinet, at + 4);
    out += cabinet.substr(at, 8) + std::string(block, '\xEE') + cabinet.substr(at + 8, size - 8);
    at += size;
  }
  PutLe16(out, 0x1E, GetLe16(out, 0x1E) | 0x0004);
  PutLe32(out, 0x10, filesAt + shift);
  PutLe32(out, 0x08, static_cast<uint32_t>(out.size()));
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
