#pragma once
// Registration files in the "Windows Registry Editor Version 5.00" format, as
// regedit and reg.exe write them:
//
//   [HKEY_LOCAL_MACHINE\Software\X]      a key (created when missing)
//   [-HKEY_LOCAL_MACHINE\Software\Y]     delete a key with its subtree
//   "Name"="text"  @="default"           REG_SZ; \\ and \" are escapes
//   "Count"=dword:0000000a               REG_DWORD
//   "Blob"=hex:01,02,\                   REG_BINARY; a trailing \ continues the line
//   "Path"=hex(2):25,00,00,00            any other type by its number
//   "Old"=-                              delete a value
//
// What regedit has no form for: a name's byte that a line cannot carry (line
// breaks, other control characters, bytes that are not UTF-8) is written \xHH in
// a quoted value name and %HH in a key line, where a % that two hex digits follow
// is written %25. Other backslashes and % keep the meaning they have in regedit's
// files. String data holding such characters goes in hex(1):, as regedit writes it.
//
// Files are read as UTF-16LE with a byte-order mark or as UTF-8 (with or without
// one); they are written as UTF-16LE with a byte-order mark and CR LF, like regedit.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tavo {

struct RegFileValue {
  std::string name;     // empty: the key's default value ("@")
  bool remove = false;  // "name"=-
  RegType type = RegType::kNone;
  std::vector<uint8_t> data;
  bool operator==(const RegFileValue&) const = default;
};

struct RegFileKey {
  std::string path;     // full key name as written, root included
  bool remove = false;  // [-path]
  std::vector<RegFileValue> values;
  bool operator==(const RegFileKey&) const = default;
};

// Parses a whole file (raw bytes). false with `error` naming the line on bad input;
// `keys` then holds nothing usable.
bool ParseRegFile(std::string_view bytes, std::vector<RegFileKey>& keys, std::string& error);

// The file's text (UTF-8, CR LF). Data that a quoted string or dword: form could not
// carry exactly (no terminator, control characters, odd sizes) is written in the
// hex(n): form, so reading the file back gives every byte again.
std::string FormatRegFile(const std::vector<RegFileKey>& keys);
// FormatRegFile in UTF-16LE with a byte-order mark.
std::string EncodeRegFile(const std::vector<RegFileKey>& keys);

// The path below HKEY_LOCAL_MACHINE of a full key name: "HKEY_LOCAL_MACHINE\X" or
// "HKLM\X" (root ignoring case) gives "X", the root alone gives "". nullopt for
// any other root.
std::optional<std::string> LocalMachinePath(std::string_view fullName);

}  // namespace tavo
