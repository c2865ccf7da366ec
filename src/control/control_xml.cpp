/*
 * Holds the control document and the script context its expressions run in. The constructor loads
 * the chosen control file, treating an XmlError as no document, and then builds a header. The
 * header declares the language and brand lists, the product and source directories, the
 * configuration fields, one null variable per declared var, and a makePath function.
 * GetScriptResult puts that header and the caller's definitions in front of an expression, and
 * GetExprResult and ParseOnOff add defaults for blank input. ScriptStringLiteral and UnifyLineEnds
 * make text fit to be put into that script.
 */
#include "control/control_xml.h"

#include "common/xml_access.h"
#include "control/script.h"
#include "engine/install_helper.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kLogLine = LogEndLine | LogFlush;

std::string WithoutChars(std::string text, std::string_view chars) {
  std::erase_if(text, [&](char c) { return chars.find(c) != std::string_view::npos; });
  return text;
}

// The header's list lines: the settings give "('a','b')"; the script sees ",a,b,".
std::string ListLine(const std::string& name, const std::string& list) {
  // For sLanguages and "('de','fr')" the line is var sLanguages=",de,fr,"; because every quote and
  // parenthesis is removed from the whole line.
  return WithoutChars("var " + name + "=\"," + list + ",\";", "'()") + kLineEnd;
}

std::unique_ptr<XmlDocument> LoadControlDocument(FileSystem& fs, const std::string& path) {
  if (path.empty()) return nullptr;
  try {
    auto document = std::make_unique<XmlDocument>(fs);
    // Only XmlError is caught here; other exceptions leave the constructor.
    if (document->Load(path)) return document;
  } catch (const XmlError&) {
    // An unusable control file counts as none; nothing is logged.
  }
  return nullptr;
}

}  // namespace

std::string ScriptStringLiteral(std::string_view value, char quote) {
  std::string literal(1, quote);
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // With quote ' the text a'b\c becomes 'a\'b\\c'.
    if (c == '\\' || c == quote) {
      literal += '\\';
      literal += c;
    } else if (c == '\n') {
      literal += "\\n";
    } else if (c == '\r') {
      literal += "\\r";
    } else if (value.substr(i, 3) == "\u2028" || value.substr(i, 3) == "\u2029") {
      // The interpreter ends a line at these too, which would cut the literal.
      literal += value[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the rest of the three-byte UTF-8 sequence; its third byte chose between the two
      // escapes.
      i += 2;
    } else {
      literal += c;
    }
  }
  literal += quote;
  return literal;
}

std::string UnifyLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // "a\r\nb\rc\nd" becomes a, b, c and d, each ended by CRLF; a CRLF pair counts as one line
      // end.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kLineEnd;
    } else if (text[i] == '\n') {
      out += kLineEnd;
    } else {
      out += text[i];
    }
  }
  return out;
}

CControlXml::CControlXml(CInstallHelper& helper)
    : helper_(helper),
      productDir_(helper.Settings().GetProductDir()),
      controlFilePath_(helper.Control().ControlFilePath()) {
  document_ = LoadControlDocument(helper.platform().fs, controlFilePath_);
  // Built after loading, because the header declares the document's variables.
  BuildScriptHeader();
}

CControlXml::~CControlXml() = default;

void CControlXml::BuildScriptHeader() {
  // Values from the installation and the medium enter the script as escaped
  // literals, so a quote or backslash in a directory cannot break every evaluation.
  std::string header = ListLine("sLanguages", helper_.Settings().GetLngNotInList());
  header += ListLine("sBrands", helper_.Settings().GetMakeNotInList());
  header += "var tavoRoot=" + ScriptStringLiteral(productDir_, '\'') + ";" + kLineEnd;
  header +=
      "var cabSource=" + ScriptStringLiteral(helper_.Run().SourceDir(), '\'') + ";" + kLineEnd;
  std::string configuration;
  // Fields 0 to 4 are joined with '-' and split back in the script; "a", "b", "", "d", "e" give
  // "a-b--d-e" and five elements.
  for (int field = 0; field <= 4; ++field) {
    if (field > 0) configuration += '-';
    configuration += helper_.Settings().GetConfigurationField(field);
  }
  header +=
      "var aConfiguration=" + ScriptStringLiteral(configuration, '\'') + ".split('-');" + kLineEnd;
  if (document_) {
    for (const pugi::xpath_node& var : document_->SelectNodes("/root/vars/var")) {
      const std::string name = GetAttributeValue(var.node(), "name");
      // Every declared variable exists as null, so an expression that names one without validVars
      // still runs.
      if (!name.empty()) header += "var " + name + "=null;" + kLineEnd;
    }
  }
  // makePath keeps the first two characters, so a leading double backslash survives, and turns
  // each doubled backslash after them into one.
  header +=
      "function makePath(p){return p.length<2 ? p : "
      "p.substr(0,2)+p.substr(2).replace(/\\\\\\\\/g,\"\\\\\");}";
  header += kLineEnd;
  scriptHeader_ = std::move(header);
}

void CControlXml::AppendCabinetList(const CabFileMap& cabinets) {
  // Names cab1.cab and cab2.cab give ",cab1.cab,cab2.cab,"; a second call appends another
  // assignment after the first.
  std::string names = ",";
  for (const auto& [disk, cab] : cabinets) names += cab.name + ",";
  scriptHeader_ +=
      std::string(kLineEnd) + "sCabs=" + ScriptStringLiteral(names, '\'') + ";" + kLineEnd;
}

std::string CControlXml::GetScriptResult(const std::string& definitions,
                                         const std::string& expression, bool emptyOnError) {
  // The script is the header, the definitions, a line end and the expression, in that order.
  const std::string text = scriptHeader_ + definitions + kLineEnd + expression;
  std::string result;
  CScript script(helper_.platform().scripts);
  if (script.RunScript(text, result) < 0) {
    helper_.Log().WriteLog("ERROR: CControlXml::GetScriptResult", kLogLine);
    helper_.Log().WriteLog(text, kLogLine);
    // A failed script gives "" or "0" by emptyOnError and logs the whole script text.
    return emptyOnError ? std::string() : std::string("0");
  }
  return result;
}

std::string CControlXml::GetExprResult(const std::string& expression,
                                       const std::string& definitions,
                                       const std::string& defaultText) {
  const std::string_view rest = SkipLeadingControl(expression);
  // Leading control characters are skipped; blank input gives the default without running a
  // script, and so does an empty result.
  if (rest.empty()) return defaultText;
  std::string result = GetScriptResult(definitions, std::string(rest), true);
  return result.empty() ? defaultText : result;
}

std::string CControlXml::GetControlVersion() {
  // "control#0123.xml" answers "0123"; "control#000.xml" and "control.xml" fall through to the
  // //init version and then to the run's version text.
  const size_t dot = controlFilePath_.rfind('.');
  if (dot != std::string::npos) {
    size_t start = dot;
    while (start > 0 && IsAsciiDigit(controlFilePath_[start - 1])) --start;
    const std::string digits = controlFilePath_.substr(start, dot - start);
    if (digits.find_first_not_of('0') != std::string::npos) return digits;
  }
  if (document_) {
    std::string version =
        GetAttributeValue(document_->SelectSingleNode("//init").node(), "version");
    if (!version.empty()) return version;
  }
  return helper_.Run().VersionText();
}

int CControlXml::ParseOnOff(std::string_view text, int defaultValue) {
  const std::string_view rest = SkipLeadingControl(text);
  if (rest.empty()) return defaultValue;
  size_t wordLength = 0;
  while (wordLength < rest.size() && IsAsciiAlnum(rest[wordLength])) ++wordLength;
  const std::string_view word = rest.substr(0, wordLength);
  // A word that begins a keyword counts as the keyword ("t", "of", and even "").
  auto begins = [&](std::string_view keyword) { return StartsWithNoCase(keyword, word); };
  // "o" gives 1 because "on" is tested first. A value starting with a sign or another character
  // that is neither letter nor digit has an empty word and also gives 1. "3" matches no keyword
  // and goes to LeadingInt.
  if (begins("on") || begins("true") || begins("ok")) return 1;
  if (begins("off") || begins("false")) return 0;
  return LeadingInt(rest);
}

}  // namespace tavo
