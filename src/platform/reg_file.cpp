#include "platform/reg_file.h"

#include <cstdio>

#include "platform/text.h"

namespace tavo {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr size_t kLineWidth = 80;  // regedit's wrap width for hex data

// ---- Reading ----

bool DecodeText(std::string_view bytes, std::string& text, std::string& error) {
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
      error = "the UTF-16 text ends in the middle of a character";
      return false;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    // Names and data that are not UTF-8 were written as lone surrogates.
    text = Utf16ToUtf8(units, NotUtf8::kKeepBytes);
    return true;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    error = "UTF-16 big-endian files are not supported (use UTF-16LE or UTF-8)";
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  text = std::string(bytes);
  return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    begin = end + 1;
  }
  return lines;
}

// The blanks of a .reg line are spaces and tabs; its line end is gone already.
std::string_view TrimBlanks(std::string_view text) { return TrimAnyOf(text, " \t"); }

std::optional<uint32_t> ParseHex(std::string_view digits, size_t maxDigits) {
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

bool IsHexPair(std::string_view text) {
  return text.size() >= 2 && ParseHex(text.substr(0, 2), 2).has_value();
}

// Key lines: %HH stands for that byte; any other % for itself.
std::string DecodeKeyPath(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && IsHexPair(text.substr(i + 1))) {
      out += static_cast<char>(*ParseHex(text.substr(i + 1, 2), 2));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class Parser {
 public:
  Parser(std::vector<std::string> lines, std::vector<RegFileKey>& keys)
      : lines_(std::move(lines)), keys_(keys) {}

  bool Run(std::string& error) {
    keys_.clear();
    if (!ReadHeader())
      return Fail(error,
                  "not a registry file: the first line must be \"" + std::string(kHeader) + "\"");
    for (++line_; line_ < lines_.size(); ++line_) {
      const std::string_view text = TrimBlanks(lines_[line_]);
      if (text.empty() || text.front() == ';') continue;
      const bool ok = text.front() == '[' ? ReadKey(text) : ReadValue(text);
      if (!ok) return Fail(error, problem_);
    }
    return true;
  }

 private:
  bool Fail(std::string& error, const std::string& what) {
    error = "line " + std::to_string(line_ + 1) + ": " + what;
    keys_.clear();
    return false;
  }
  bool Problem(std::string what) {
    problem_ = std::move(what);
    return false;
  }

  bool ReadHeader() {
    while (line_ < lines_.size() && TrimBlanks(lines_[line_]).empty()) ++line_;
    if (line_ < lines_.size()) return TrimBlanks(lines_[line_]) == kHeader;
    line_ = 0;  // a blank file: the header is missing from its first line
    return false;
  }

  bool ReadKey(std::string_view text) {
    const size_t close = text.rfind(']');
    if (close == std::string_view::npos || !TrimBlanks(text.substr(close + 1)).empty()) {
      return Problem("a key line must end with \"]\"");
    }
    std::string_view path = text.substr(1, close - 1);
    RegFileKey key;
    if (path.starts_with('-')) {
      key.remove = true;
      path.remove_prefix(1);
    }
    if (path.empty()) return Problem("empty key name");
    key.path = DecodeKeyPath(path);
    keys_.push_back(std::move(key));
    return true;
  }

  bool ReadValue(std::string_view text) {
    if (keys_.empty()) return Problem("a value before the first key");
    if (keys_.back().remove) return Problem("a value under a key that is being deleted");
    RegFileValue value;
    size_t pos = 0;
    if (text.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(text, pos, value.name, /*byteEscapes=*/true)) {
      return Problem("a value line must start with \"@\" or a quoted name");
    }
    const std::string_view rest = TrimBlanks(text.substr(pos));
    if (!rest.starts_with('=')) return Problem("\"=\" expected after the value name");
    if (!ReadData(TrimBlanks(rest.substr(1)), value)) return false;
    keys_.back().values.push_back(std::move(value));
    return true;
  }

  // A quoted text starting at text[pos]; \\ and \" are escapes, and in names
  // (`byteEscapes`) \xHH is the byte HH. Any other backslash stands for itself, as
  // in files written by hand; data strings never needed \xHH, and a path such as
  // "D:\x64" keeps its meaning there.
  static bool ReadQuoted(std::string_view text, size_t& pos, std::string& out,
                         bool byteEscapes = false) {
    if (pos >= text.size() || text[pos] != '"') return false;
    out.clear();
    for (size_t i = pos + 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        pos = i + 1;
        return true;
      }
      const std::string_view next = text.substr(i + 1);
      if (c == '\\' && byteEscapes && next.starts_with('x') && IsHexPair(next.substr(1))) {
        out += static_cast<char>(*ParseHex(next.substr(1, 2), 2));
        i += 3;
        continue;
      }
      if (c == '\\' && (next.starts_with('\\') || next.starts_with('"'))) ++i;
      out += text[i];
    }
    return false;
  }

  bool ReadData(std::string_view data, RegFileValue& value) {
    if (data == "-") {
      value.remove = true;
      return true;
    }
    if (data.starts_with('"')) {
      size_t pos = 0;
      std::string text;
      if (!ReadQuoted(data, pos, text)) return Problem("unterminated string");
      if (!TrimBlanks(data.substr(pos)).empty()) return Problem("text after the string");
      value.type = RegType::kString;
      value.data = RegStringData(text);
      return true;
    }
    if (data.starts_with("dword:")) {
      const auto number = ParseHex(data.substr(6), 8);
      if (!number) return Problem("dword: needs 1 to 8 hex digits");
      value.type = RegType::kDword;
      value.data = RegDwordData(*number);
      return true;
    }
    if (data.starts_with("hex")) return ReadHexData(data.substr(3), value);
    return Problem("unknown value data \"" + std::string(data) + "\"");
  }

  // After "hex": ":" for REG_BINARY or "(n):" for type n, then the bytes.
  bool ReadHexData(std::string_view data, RegFileValue& value) {
    value.type = RegType::kBinary;
    if (data.starts_with('(')) {
      const size_t close = data.find(')');
      const auto type =
          close == std::string_view::npos ? std::nullopt : ParseHex(data.substr(1, close - 1), 8);
      if (!type) return Problem("hex( needs a type number in hex digits and \")\"");
      value.type = static_cast<RegType>(*type);
      data.remove_prefix(close + 1);
    }
    if (!data.starts_with(':')) return Problem("\":\" expected after hex");
    return ReadBytes(ContinuedLines(data.substr(1)), value.data);
  }

  // The data with the lines that a trailing backslash continues it onto.
  std::string ContinuedLines(std::string_view first) {
    std::string joined(TrimBlanks(first));
    while (!joined.empty() && joined.back() == '\\' && line_ + 1 < lines_.size()) {
      joined.pop_back();
      joined += TrimBlanks(lines_[++line_]);
    }
    return joined;
  }

  bool ReadBytes(std::string_view list, std::vector<uint8_t>& out) {
    list = TrimBlanks(list);
    if (list.ends_with(',')) list.remove_suffix(1);
    if (list.empty()) return true;
    size_t begin = 0;
    while (begin <= list.size()) {
      size_t end = list.find(',', begin);
      if (end == std::string_view::npos) end = list.size();
      const auto byte = ParseHex(TrimBlanks(list.substr(begin, end - begin)), 2);
      if (!byte)
        return Problem("bad hex byte \"" + std::string(list.substr(begin, end - begin)) + "\"");
      out.push_back(static_cast<uint8_t>(*byte));
      begin = end + 1;
    }
    return true;
  }

  std::vector<std::string> lines_;
  std::vector<RegFileKey>& keys_;
  size_t line_ = 0;
  std::string problem_;
};

// ---- Writing ----

std::string HexByte(uint8_t byte, bool upperCase = false) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 0xF]};
}

// Calls `plain` with each character that a line of the file can carry and
// `unprintable` with each byte of the others.
template <typename Plain, typename Unprintable>
void ForEachCharacter(std::string_view text, Plain plain, Unprintable unprintable) {
  for (size_t pos = 0; pos < text.size();) {
    const TextCharacter c = CharacterAt(text, pos);
    if (c.unprintable) {
      for (char byte : text.substr(pos, c.length)) unprintable(static_cast<uint8_t>(byte));
    } else {
      plain(text.substr(pos, c.length), pos);
    }
    pos += c.length;
  }
}

bool HasUnprintable(std::string_view text) {
  bool found = false;
  ForEachCharacter(
      text, [](std::string_view, size_t) {}, [&](uint8_t) { found = true; });
  return found;
}

// A quoted name or string: \\ and \" as regedit writes them, and \xHH for each
// byte of a character that a line cannot carry (line breaks, other control
// characters, bytes that are not UTF-8), which regedit has no form for.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  ForEachCharacter(
      text,
      [&](std::string_view character, size_t) {
        if (character == "\\" || character == "\"") out += '\\';
        out += character;
      },
      [&](uint8_t byte) { out += "\\x" + HexByte(byte); });
  return out + "\"";
}

// A key line carries its path raw in regedit's files, with a backslash between
// keys and no escapes at all. What a line cannot carry goes in as %HH, and a %
// that two hex digits follow as %25 so that it reads back as itself; every other
// % stays as regedit writes it. A store's key names never hold a backslash.
std::string KeyPathText(std::string_view path) {
  std::string out;
  ForEachCharacter(
      path,
      [&](std::string_view character, size_t pos) {
        out += character == "%" && IsHexPair(path.substr(pos + 1)) ? "%25" : character;
      },
      [&](uint8_t byte) { out += "%" + HexByte(byte, /*upperCase=*/true); });
  return out;
}

// True when a quoted string gives back exactly these bytes and shows them on one
// line as they are; anything else goes in hex(1):, as regedit writes it.
bool IsPlainString(const std::vector<uint8_t>& data, std::string& text) {
  text = RegDataToString(data);
  return RegStringData(text) == data && !HasUnprintable(text);
}

// "prefix" followed by the bytes, wrapped after a comma like regedit does.
std::string WrappedHex(std::string prefix, const std::vector<uint8_t>& data) {
  std::string out;
  std::string line = std::move(prefix);
  for (size_t i = 0; i < data.size(); ++i) {
    const std::string piece = HexByte(data[i]) + (i + 1 < data.size() ? "," : "");
    // Leave room for the continuation backslash.
    if (line.size() + piece.size() + 1 > kLineWidth && line.ends_with(',')) {
      out += line + "\\\r\n";
      line = "  ";
    }
    line += piece;
  }
  return out + line;
}

std::string FormatValue(const RegFileValue& value) {
  const std::string name = value.name.empty() ? "@" : Quote(value.name);
  if (value.remove) return name + "=-";
  std::string text;
  if (value.type == RegType::kString && IsPlainString(value.data, text)) {
    return name + "=" + Quote(text);
  }
  if (value.type == RegType::kDword) {
    if (const auto number = RegDataToDword(value.data)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "dword:%08x", *number);
      return name + "=" + buffer;
    }
  }
  const auto type = static_cast<uint32_t>(value.type);
  char kind[24];
  if (value.type == RegType::kBinary) {
    std::snprintf(kind, sizeof kind, "=hex:");
  } else {
    std::snprintf(kind, sizeof kind, "=hex(%x):", type);
  }
  return WrappedHex(name + kind, value.data);
}

}  // namespace

bool ParseRegFile(std::string_view bytes, std::vector<RegFileKey>& keys, std::string& error) {
  std::string text;
  if (!DecodeText(bytes, text, error)) {
    keys.clear();
    return false;
  }
  return Parser(SplitLines(text), keys).Run(error);
}

std::string FormatRegFile(const std::vector<RegFileKey>& keys) {
  std::string out = std::string(kHeader) + "\r\n\r\n";
  for (const RegFileKey& key : keys) {
    out += "[" + std::string(key.remove ? "-" : "") + KeyPathText(key.path) + "]\r\n";
    for (const RegFileValue& value : key.values) out += FormatValue(value) + "\r\n";
    out += "\r\n";
  }
  return out;
}

std::string EncodeRegFile(const std::vector<RegFileKey>& keys) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : Utf8ToUtf16(FormatRegFile(keys), NotUtf8::kKeepBytes)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::optional<std::string> LocalMachinePath(std::string_view fullName) {
  const size_t separator = fullName.find('\\');
  const std::string_view root = fullName.substr(0, separator);
  if (!EqualsNoCase(root, "HKEY_LOCAL_MACHINE") && !EqualsNoCase(root, "HKLM")) {
    return std::nullopt;
  }
  if (separator == std::string_view::npos) return std::string();
  return std::string(fullName.substr(separator + 1));
}

}  // namespace tavo
