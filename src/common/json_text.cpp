#include "common/json_text.h"

#include "platform/text.h"

namespace tavo {
namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsLeadSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

void AppendAscii(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    out += FormatPrintf("\\u%04x", static_cast<unsigned>(c));
  } else {
    out += c;
  }
}

}  // namespace

std::string JsonString(std::string_view text) {
  // Decoding with the byte-keeping rule leaves every ill-formed byte as a lone
  // surrogate, and nothing else as one.
  const std::u16string units = Utf8ToUtf16(text, NotUtf8::kKeepBytes);
  std::string out = "\"";
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      AppendAscii(out, static_cast<char>(unit));
    } else if (IsLeadSurrogate(unit) && i + 1 < units.size() && IsSurrogate(units[i + 1])) {
      out += Utf16ToUtf8(std::u16string_view(units).substr(i, 2));
      ++i;
    } else if (IsSurrogate(unit)) {
      out += FormatPrintf("\\u%04x", static_cast<unsigned>(unit));
    } else {
      out += Utf16ToUtf8(std::u16string_view(&units[i], 1));
    }
  }
  return out + "\"";
}

std::string JsonStringOrNull(std::string_view text) {
  // Empty text gives JSON null rather than "".
  return text.empty() ? "null" : JsonString(text);
}

}  // namespace tavo
