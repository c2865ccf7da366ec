/*
 * Reads text out of parsed XML nodes and attributes, and turns such text into 32-bit integers.
 * NodeText gathers the text and CDATA below a node through AppendText's iterative walk.
 * VariantToText and GetAttributeValue build on it for attributes and XPath results. ReadXmlValue
 * loads a file, selects the first XPath match and answers one of its attributes, turning every
 * failure into "". XmlValueToInteger reports bad text by throwing XmlError with an overflow or a
 * type-mismatch code.
 */
#include "common/xml_access.h"

#include <charconv>
#include <exception>

#include "platform/text.h"
#include "platform/xml_document.h"

namespace tavo {
namespace {

constexpr long kTypeMismatch = static_cast<int32_t>(0x80020005u);  // DISP_E_TYPEMISMATCH
constexpr long kOverflow = static_cast<int32_t>(0x8002000Au);      // DISP_E_OVERFLOW

bool IsText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// A loop, not a recursion: a medium's document may nest deeper than the stack goes.
void AppendText(pugi::xml_node root, std::string& text) {
  pugi::xml_node node = root.first_child();
  while (node) {
    if (IsText(node)) {
      text += node.value();
    } else if (node.first_child()) {
      // An element with children is entered first, so the text comes out in document order; an
      // element without children falls through to the climb below.
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    // The climb stops at root at the latest, so the walk never leaves the subtree it was given.
    if (node == root) return;
    node = node.next_sibling();
  }
}

}  // namespace

std::string VariantToText(pugi::xml_attribute value) { return value ? value.value() : ""; }

std::string VariantToText(const pugi::xpath_node& value) {
  if (value.attribute()) return VariantToText(value.attribute());
  return NodeText(value.node());
}

std::string NodeText(pugi::xml_node node) {
  if (IsText(node)) return node.value();
  std::string text;
  AppendText(node, text);
  return text;
}

std::string GetAttributeValue(pugi::xml_node node, const char* name) {
  if (!node || name == nullptr || node.type() != pugi::node_element) return {};
  return VariantToText(node.attribute(name));
}

std::string GetAttributeValue(const pugi::xpath_node& node, const char* name) {
  if (node.attribute()) return {};
  return GetAttributeValue(node.node(), name);
}

std::string ReadXmlValue(FileSystem& fs, std::string_view xpath, const char* attributeName,
                         std::string_view path) {
  if (path.empty()) return {};
  try {
    XmlDocument document(fs);
    if (!document.Load(path)) return {};
    const pugi::xpath_node match = document.SelectSingleNode(xpath);
    if (!match) return {};
    return GetAttributeValue(match, attributeName);
  } catch (const std::exception&) {
    return {};
  }
}

int32_t XmlValueToInteger(std::string_view text) {
  std::string_view digits = TrimAnyOf(text, " \t\r\n");
  // from_chars knows '-' only; a '+' may not be followed by another sign.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  int32_t value = 0;
  // For " 42\r\n" trimming leaves "42" and value 42; "12abc" parses 12, but end stops before 'a',
  // so the test below throws a type mismatch.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow is checked before the end test, so "99999999999" reports overflow, not a mismatch.
  if (error == std::errc::result_out_of_range) {
    throw XmlError(kOverflow, "Overflow: '" + std::string(text) + "'");
  }
  // Blank text trims to empty and throws a type mismatch here, as does a lone "+".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw XmlError(kTypeMismatch, "Type mismatch: '" + std::string(text) + "'");
  }
  return value;
}

}  // namespace tavo
