#pragma once
// Small readers on top of XmlDocument that every user of XML files shares.
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace tavo {

class FileSystem;

// The text of an attribute's value; a null attribute gives "".
std::string VariantToText(pugi::xml_attribute value);
// The typed value of a selected node as text: an attribute's value, or the text
// content of any other node; a null node gives "".
std::string VariantToText(const pugi::xpath_node& value);

// Concatenated text and CDATA below `node`, in document order ("" for none).
std::string NodeText(pugi::xml_node node);

// The attribute's text; "" when the node is none, `name` is null, the node has no
// attributes (not an element) or the attribute is absent.
std::string GetAttributeValue(pugi::xml_node node, const char* name);
// A selected attribute has no attributes of its own, so it gives "".
std::string GetAttributeValue(const pugi::xpath_node& node, const char* name);

// Attribute `attributeName` of the first node matching `xpath` in the file at
// `path`; "" when the path is empty, the file does not load, nothing matches, or
// anything else fails. Never throws.
std::string ReadXmlValue(FileSystem& fs, std::string_view xpath, const char* attributeName,
                         std::string_view path);

// A value read as a decimal integer: blanks around an optional sign and digits.
// Anything else, or a value outside 32 bits, throws XmlError.
int32_t XmlValueToInteger(std::string_view text);

}  // namespace tavo
