#pragma once
// XML documents over pugixml. Nodes are pugixml's own handles; this wrapper adds
// loading and saving through our FileSystem, XPath with variables, and the
// error reporting of the callers.
#include <cstdint>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

class FileSystem;

// A failure of the XML component: a result code and a description.
class XmlError : public std::runtime_error {
 public:
  XmlError(long code, const std::string& description)
      : std::runtime_error(description), code_(code) {}
  long Code() const { return code_; }

 private:
  long code_;
};

// The component's result codes are negative 32-bit values whatever the width of long.
inline constexpr long kXmlErrorPointer = static_cast<int32_t>(0x80004003u);      // E_POINTER
inline constexpr long kXmlErrorFail = static_cast<int32_t>(0x80004005u);         // E_FAIL
inline constexpr long kXmlErrorOutOfMemory = static_cast<int32_t>(0x8007000Eu);  // E_OUTOFMEMORY

// Values from outside reach a query only as variables: "$name" in the expression.
using XPathVariables = std::vector<std::pair<std::string, std::string>>;

class ProductTree;

class XmlDocument {
 public:
  explicit XmlDocument(FileSystem& fs) : fs_(fs) {}

  // A missing, unreadable or ill-formed file answers false and leaves the document
  // as it was. Load errors are described by LastLoadError ("line L, column C: ...").
  // The encoding is taken from a byte-order mark or the declaration (UTF-8 by default).
  bool Load(std::string_view path);
  // As Load, from text in memory.
  bool LoadText(std::string_view text);
  // Replaces the file atomically; raw layout, no declaration. Throws XmlError.
  void Save(std::string_view path);
  // The same through a directory tree (a file of the product directory).
  void Save(ProductTree& tree, std::string_view path);
  // The file the document was loaded from, spelled as on disk; empty when loaded
  // from text.
  const std::string& Url() const { return url_; }
  const std::string& LastLoadError() const { return loadError_; }

  pugi::xml_node Root() { return doc_; }
  pugi::xml_node DocumentElement() { return doc_.document_element(); }
  // Serialises the whole document (raw, no declaration), UTF-8.
  std::string Xml() const;

  // XPath 1.0; a trailing "//" selects every node below, in document order.
  // `vars` are bound to "$name" references of the expression as strings.
  // An invalid expression, or one that yields no node set, throws XmlError.
  pugi::xpath_node_set SelectNodes(std::string_view xpath, const XPathVariables& vars = {});
  // First match in document order, or a null node.
  pugi::xpath_node SelectSingleNode(std::string_view xpath, const XPathVariables& vars = {});

 private:
  bool Parse(std::string_view bytes);

  FileSystem& fs_;
  pugi::xml_document doc_;
  std::string url_;
  std::string loadError_;
};

// Same selection rules, starting at any node; a null node throws XmlError
// (kXmlErrorPointer).
pugi::xpath_node_set SelectNodesFrom(pugi::xml_node node, std::string_view xpath,
                                     const XPathVariables& vars = {});
pugi::xpath_node SelectSingleNodeFrom(pugi::xml_node node, std::string_view xpath,
                                      const XPathVariables& vars = {});

}  // namespace tavo
