#include "platform/xml_document.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/product_tree.h"

namespace tavo {
namespace {

// Comments and processing instructions stay in the tree so that a document we
// rewrite keeps them; the declaration is parsed but dropped (we never write one).
// Fragment mode keeps text found outside the document element, which pugixml
// would otherwise drop silently, so that CheckTopLevel can refuse it.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_no_declaration;

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

std::string DescribeLoadError(std::string_view bytes, std::ptrdiff_t at, const char* description) {
  const size_t offset =
      std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(at, 0)), bytes.size());
  const std::string_view before = bytes.substr(0, offset);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t lineStart = before.rfind('\n');
  const size_t column = lineStart == std::string_view::npos ? offset + 1 : offset - lineStart;
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + description;
}

// pugixml accepts what XML forbids at the top level: several document elements,
// none at all, or text around the element. Such a file is ill-formed and must
// not load. Answers the offending offset and a description, or nothing.
std::optional<std::pair<std::ptrdiff_t, const char*>> CheckTopLevel(const pugi::xml_document& doc,
                                                                    std::string_view bytes) {
  bool seenElement = false;
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      return std::make_pair(child.offset_debug(),
                            "Text is not allowed outside the document element");
    }
    if (child.type() != pugi::node_element) continue;
    if (seenElement) {
      // The offset names the element's name; the '<' before it is where it starts.
      return std::make_pair(child.offset_debug() - 1, "Only one document element is allowed");
    }
    seenElement = true;
  }
  if (!seenElement) {
    return std::make_pair(static_cast<std::ptrdiff_t>(bytes.size()), "No document element found");
  }
  return std::nullopt;
}

// The stage queries end in "//", meaning every node below the stage element;
// XPath itself has no such step, so it is spelled out.
std::string RewriteStageQuery(std::string_view xpath) {
  std::string query(xpath);
  if (query.size() >= 2 && query.ends_with("//")) query += "node()";
  return query;
}

pugi::xpath_query Compile(std::string_view xpath, pugi::xpath_variable_set& variables) {
  const std::string query = RewriteStageQuery(xpath);
  try {
    pugi::xpath_query compiled(query.c_str(), &variables);
    if (!compiled) {
      throw XmlError(kXmlErrorFail, std::string("invalid XPath '") + query +
                                        "': " + compiled.result().description());
    }
    return compiled;
  } catch (const pugi::xpath_exception& e) {
    throw XmlError(kXmlErrorFail, "invalid XPath '" + query + "': " + e.what());
  }
}

// Compiles `xpath` with its variables and runs `evaluate` on it, turning the
// library's failures into XmlError.
template <typename Evaluator>
auto Evaluate(pugi::xml_node node, std::string_view xpath, const XPathVariables& vars,
              Evaluator evaluate) {
  if (!node) throw XmlError(kXmlErrorPointer, "invalid pointer: the node is none");
  pugi::xpath_variable_set variables;
  for (const auto& [name, value] : vars) variables.set(name.c_str(), value.c_str());
  const pugi::xpath_query query = Compile(xpath, variables);
  try {
    return evaluate(query, node);
  } catch (const pugi::xpath_exception& e) {
    throw XmlError(kXmlErrorFail, "XPath '" + std::string(xpath) + "': " + e.what());
  } catch (const std::bad_alloc&) {
    throw XmlError(kXmlErrorOutOfMemory, "out of memory evaluating XPath");
  }
}

}  // namespace

bool XmlDocument::Load(std::string_view path) {
  const std::optional<std::string> bytes = fs_.ReadFile(path);
  if (!bytes) {
    loadError_ = LastError::Text();
    return false;
  }
  if (!Parse(*bytes)) return false;
  url_ = fs_.Resolve(path);
  return true;
}

bool XmlDocument::LoadText(std::string_view text) {
  if (!Parse(text)) return false;
  url_.clear();
  return true;
}

bool XmlDocument::Parse(std::string_view bytes) {
  // pugixml empties a document whose load fails; parse aside so ours stays intact.
  pugi::xml_document parsed;
  const pugi::xml_parse_result result =
      parsed.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!result) {
    loadError_ = DescribeLoadError(bytes, result.offset, result.description());
    return false;
  }
  if (const auto fault = CheckTopLevel(parsed, bytes)) {
    loadError_ = DescribeLoadError(bytes, fault->first, fault->second);
    return false;
  }
  doc_ = std::move(parsed);
  loadError_.clear();
  return true;
}

namespace {

void ThrowUnlessSaved(bool saved, std::string_view path) {
  if (!saved) {
    throw XmlError(kXmlErrorFail, "cannot save '" + std::string(path) + "': " + LastError::Text());
  }
}

}  // namespace

void XmlDocument::Save(std::string_view path) {
  ThrowUnlessSaved(fs_.WriteFileAtomic(path, Xml()), path);
}

void XmlDocument::Save(ProductTree& tree, std::string_view path) {
  ThrowUnlessSaved(tree.WriteFileAtomic(path, Xml()), path);
}

std::string XmlDocument::Xml() const {
  std::string out;
  StringWriter writer(out);
  doc_.save(writer, "", kSaveFlags, pugi::encoding_utf8);
  return out;
}

pugi::xpath_node_set XmlDocument::SelectNodes(std::string_view xpath, const XPathVariables& vars) {
  return SelectNodesFrom(doc_, xpath, vars);
}

pugi::xpath_node XmlDocument::SelectSingleNode(std::string_view xpath, const XPathVariables& vars) {
  return SelectSingleNodeFrom(doc_, xpath, vars);
}

pugi::xpath_node_set SelectNodesFrom(pugi::xml_node node, std::string_view xpath,
                                     const XPathVariables& vars) {
  return Evaluate(node, xpath, vars, [](const pugi::xpath_query& query, pugi::xml_node context) {
    pugi::xpath_node_set nodes = query.evaluate_node_set(context);
    nodes.sort();
    return nodes;
  });
}

pugi::xpath_node SelectSingleNodeFrom(pugi::xml_node node, std::string_view xpath,
                                      const XPathVariables& vars) {
  return Evaluate(node, xpath, vars, [](const pugi::xpath_query& query, pugi::xml_node context) {
    return query.evaluate_node(context);
  });
}

}  // namespace tavo
