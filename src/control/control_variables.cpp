/*
 * Produces the values of the control document's variables for script text. GetVariableAssignments
 * looks up each listed name under /root/vars and writes one assignment line per name.
 * VariableValue reads a var element according to its typ attribute: a path, a file's content, a
 * registry string or number, a file list, or its text as written. File lists come from a recursive
 * walk bounded by a depth and by a DirectoryWalk that must admit each directory.
 */
#include <memory>
#include <optional>
#include <vector>

#include "common/xml_access.h"
#include "control/control_xml.h"
#include "engine/install_helper.h"
#include "platform/directory_walk.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Registry strings are read into room for this many characters, terminator included.
constexpr size_t kRegStringCapacity = 2048;

// Each byte one character (codes 0 to 255), up to the first zero byte.
std::string EightBitText(const std::string& bytes) {
  // Bytes 0x41 0xE9 become U+0041 and U+00E9, "Aé", before the conversion to UTF-8.
  std::u16string chars;
  for (const char byte : bytes) {
    if (byte == '\0') break;
    chars += static_cast<char16_t>(static_cast<unsigned char>(byte));
  }
  return Utf16ToUtf8(chars);
}

// UTF-16LE up to the first zero character; an odd last byte is dropped and a
// byte-order mark stays.
std::string Utf16LeText(const std::string& bytes) {
  std::u16string chars;
  // Bytes 41 00 42 00 give "AB"; with five bytes the loop stops before the lone fifth one.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (c == 0) break;
    chars += c;
  }
  return Utf16ToUtf8(chars);
}

bool HasEightBitFlag(const std::string& attr) {
  // The commas let "8bit,x" match as ",8BIT,X," while "18BIT" does not.
  const std::string flags = "," + AsciiUpper(attr) + ",";
  return flags.find(",8BIT,") != std::string::npos;
}

}  // namespace

std::string CControlXml::GetVariableAssignments(const std::string& validVars) {
  // Names are split at commas and semicolons and trimmed.
  std::string names = TrimControl(validVars);
  if (names.empty()) return {};
  std::string lines;
  for (const std::string& name : SplitTrimmed(names, ",;")) {
    pugi::xml_node var;
    if (document_) {
      // The name is bound as a variable: an apostrophe in it cannot break the query.
      var = document_->SelectSingleNode("/root/vars/var[@name=$name]", {{"name", name}}).node();
    }
    // A name with no var element gives null, the value the script header already declared for it.
    const std::string value =
        var.type() == pugi::node_element ? ScriptStringLiteral(VariableValue(var)) : "null";
    // For "a;b" with only a defined this gives "a=<literal>;" and "b=null;", each ended by CRLF.
    lines += name + "=" + value + ";\r\n";
  }
  return lines;
}

std::string CControlXml::VariableValue(const pugi::xml_node& var) {
  const std::string kind = AsciiUpper(GetAttributeValue(var, "typ"));
  const std::string raw = UnifyLineEnds(NodeText(var));
  // The text is evaluated with no definitions; a blank or empty result gives "" before
  // normalizing.
  if (kind == "FILENAME") return NormalizePath(GetExprResult(raw, "", ""));
  if (kind == "FILECONTENT") {
    return FileContentVariable(NormalizePath(GetExprResult(raw, "", "")),
                               HasEightBitFlag(GetAttributeValue(var, "attr")));
  }
  // The text is a key path, a backslash and a value name; everything after the last backslash is
  // the value name.
  if (kind == "REGSTRING") return RegistryVariable(raw, false);
  if (kind == "REGDWORD") return RegistryVariable(raw, true);
  if (kind == "FILELIST") {
    const std::string root =
        NormalizePath(GetExprResult(GetAttributeValue(var, "jsRootExpr"), "", ""));
    return GetFileList(root, raw, ParseOnOff(GetAttributeValue(var, "maxDeep"), 0));
  }
  // An absent or unknown typ gives the text as written, with unified line ends.
  return raw;
}

std::string CControlXml::RegistryVariable(const std::string& raw, bool asDword) {
  // A missing key or value gives "0" for a DWORD and "" for a string.
  const std::string failed = asDword ? "0" : "";
  const size_t separator = raw.rfind('\\');
  // Without a backslash there is no key to open, and the answer is "" for either kind.
  if (separator == std::string::npos) return "";
  const std::unique_ptr<RegistryKey> key =
      helper_.Settings().OpenRegKey(raw.substr(0, separator), reg_access::kRead, true);
  RegValue value;
  if (!key || key->QueryValue(raw.substr(separator + 1), value) != kRegOk) return failed;
  if (asDword) {
    // A value of another type, or data that RegDataToDword refuses, gives "0"; 0xFFFFFFFF prints
    // as "-1".
    const std::optional<uint32_t> number =
        value.type == RegType::kDword ? RegDataToDword(value.data) : std::nullopt;
    // Printed as the signed 32-bit number it is on the original platform.
    return number ? std::to_string(static_cast<int32_t>(*number)) : failed;
  }
  const bool isString = value.type == RegType::kString || value.type == RegType::kExpandString;
  // The limit is 2048 characters of two bytes each, so data of 4097 bytes or more fails as a whole
  // instead of being cut.
  if (!isString || value.data.size() > kRegStringCapacity * 2) return failed;
  return RegDataToString(value.data);
}

std::string CControlXml::FileContentVariable(const std::string& path, bool eightBit) {
  const std::optional<std::string> bytes = helper_.platform().fs.ReadFile(path);
  // An unreadable file gives "".
  if (!bytes) return "";
  return eightBit ? EightBitText(*bytes) : Utf16LeText(*bytes);
}

std::string CControlXml::GetFileList(const std::string& root, const std::string& patterns,
                                     int depth) {
  // Collected in memory: the same text a temporary file would have held.
  std::string list;
  DirectoryWalk walk(helper_.platform().fs);
  // An empty root lists the current directory; patterns are split at semicolons.
  WalkFiles(root.empty() ? std::string(".") : root, SplitTrimmed(patterns, ";"), depth, walk, list);
  return list;
}

int CControlXml::WalkFiles(const std::string& dir, const std::vector<std::string>& patterns,
                           int depth, DirectoryWalk& walk, std::string& list) {
  // A directory the walk does not admit adds nothing.
  if (!walk.Enter(dir)) return 0;
  int taken = 0;
  for (const DirEntry& entry : helper_.platform().fs.FindFiles(dir, "*.*")) {
    const std::string path = JoinPath(dir, entry.name);
    if (entry.isDirectory) {
      // Linked directories are not listed: the list stays inside its root.
      if (depth > 0 && DirectoryWalk::Descends(entry)) {
        // Depth counts levels below the root: 0 lists only the root's files, 1 adds the files of
        // its direct subdirectories.
        taken += WalkFiles(path, patterns, depth - 1, walk, list);
      }
      continue;
    }
    // No patterns take every file; patterns are matched against the joined path, not the bare
    // name.
    bool wanted = patterns.empty();
    for (size_t i = 0; i < patterns.size() && !wanted; ++i) {
      wanted = MatchWildcard(path, patterns[i]);
    }
    if (wanted) {
      list += path + "\r\n";
      ++taken;
    }
  }
  // Answers the number of files listed; GetFileList uses only the text.
  return taken;
}

}  // namespace tavo
