#pragma once
// Reads files the program writes in UTF-16LE (the setup log) as UTF-8.
#include <string>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace tavo::test {

// The file's text; empty when it is missing. A trailing odd byte is dropped.
inline std::string ReadUtf16File(const std::string& path) {
  const std::string bytes = TempDir::Read(path);
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return Utf16ToUtf8(units);
}

}  // namespace tavo::test
