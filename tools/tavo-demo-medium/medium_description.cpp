/*
 * Turns an XML medium description into a MediumDescription and checks it along the way.
 * ParseMediumDescription loads the text with pugixml, then ReadMedium walks the <medium> element.
 * It hands each <cab> to ReadCabinet, which reads every child through ReadFile, and each <control>
 * to ReadControl. A helper that finds a mistake throws a Problem through Fail, naming the element.
 * ParseMediumDescription catches it as the error text, so the caller's description is replaced
 * only when the whole document was read.
 */
#include "medium_description.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <sstream>

#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

// Big enough for any demo, small enough that a typing error does not fill the disk.
constexpr long kMaxFillerSize = 64L * 1024 * 1024;

// A description error: what is wrong and where.
struct Problem {
  std::string text;
};

// Names the element for messages, with its name attribute when it has one, for example <cab
// name="WI.K.DE.CAB">.
std::string Where(const pugi::xml_node& node) {
  std::string where = "<" + std::string(node.name());
  if (const pugi::xml_attribute name = node.attribute("name")) {
    where += " name=\"" + std::string(name.value()) + "\"";
  }
  return where + ">";
}

[[noreturn]] void Fail(const pugi::xml_node& node, const std::string& what) {
  throw Problem{Where(node) + ": " + what};
}

std::string Required(const pugi::xml_node& node, const char* attribute) {
  const pugi::xml_attribute found = node.attribute(attribute);
  // An attribute that is present but empty passes and yields an empty string; callers that need a
  // value check it themselves.
  if (!found) Fail(node, std::string("attribute \"") + attribute + "\" missing");
  return found.value();
}

long Number(const pugi::xml_node& node, const char* attribute, long lowest, long highest) {
  const std::string text = Required(node, attribute);
  long value = 0;
  // from_chars accepts no leading blank or plus sign, and the end check rejects trailing text. So
  // " 5", "+5" and "5x" all fail, as does "100" for a range of 1 to 99.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lowest ||
      value > highest) {
    Fail(node, std::string("attribute \"") + attribute + "\" is not a number from " +
                   std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return value;
}

// The path as the cabinet stores it. It must stay below the directory it is
// extracted into: relative, without drive, empty, "." or ".." components.
std::string CabinetPath(const pugi::xml_node& node) {
  const std::string name = Required(node, "name");
  const std::vector<std::string> parts = SplitAt(name, "\\");
  std::vector<std::string> components;
  for (const std::string& part : parts) {
    for (const std::string& component : SplitAt(part, "/")) components.push_back(component);
  }
  for (const std::string& component : components) {
    // A colon in any component rejects drive names such as "C:".
    if (component.empty() || component == "." || component == ".." ||
        component.find(':') != std::string::npos) {
      Fail(node, "the name must be a relative path without empty, \".\" or \"..\" parts");
    }
  }
  return JoinWith(components, "\\");
}

// The child elements; comments and the blanks between elements are not content.
std::vector<pugi::xml_node> Elements(const pugi::xml_node& node) {
  std::vector<pugi::xml_node> elements;
  for (const pugi::xml_node& child : node.children()) {
    // Needed because the document is parsed with parse_comments, so comment nodes appear among the
    // children.
    if (child.type() == pugi::node_element) elements.push_back(child);
  }
  return elements;
}

// Everything the element holds as text, character data sections included.
std::string TextOf(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    // Text of nested elements and comments is left out; only the element's direct character data
    // is joined.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

// Lines that name the file, so a filler file shows where it came from.
std::string Filler(const std::string& name, long size) {
  const std::string line = "filler of " + name + "\r\n";
  std::string content;
  content.reserve(static_cast<size_t>(size));
  while (content.size() < static_cast<size_t>(size)) content += line;
  // The line is repeated past size and then cut back. For "a.txt" the line is 17 bytes, so size 40
  // gives two full lines and then the 6 bytes "filler"; size 0 gives an empty file.
  content.resize(static_cast<size_t>(size));
  return content;
}

MediumFile ReadFile(const pugi::xml_node& node) {
  MediumFile file;
  file.name = CabinetPath(node);
  const std::string element = node.name();
  if (element == "file") {
    // A size attribute wins over any text inside the element; without it the element's text,
    // possibly empty, is the content.
    file.content = node.attribute("size")
                       ? Filler(file.name, Number(node, "size", 0, kMaxFillerSize))
                       : TextOf(node);
  } else if (element == "database") {
    file.content = TextOf(node);
    file.isDatabase = true;
    // The SQL is kept as written; the trimmed copy only decides whether anything is left to run.
    if (TrimControl(file.content).empty()) Fail(node, "no SQL to make the database");
  } else if (element == "version") {
    // The dates are taken as written, with no check of their form.
    file.content = VersionFileXml(static_cast<int>(Number(node, "start", 0, 999999)),
                                  static_cast<int>(Number(node, "end", 0, 999999)),
                                  Required(node, "startdate"), Required(node, "enddate"));
  } else {
    Fail(node, "unknown element; a cabinet holds file, database and version elements");
  }
  return file;
}

MediumCabinet ReadCabinet(const pugi::xml_node& node) {
  MediumCabinet cabinet;
  cabinet.name = Required(node, "name");
  // The cabinet name becomes a file in a disc directory, so it may not contain a separator or a
  // colon.
  if (cabinet.name.empty() || cabinet.name.find_first_of("\\/:") != std::string::npos) {
    Fail(node, "the name must be a file name");
  }
  cabinet.disk = static_cast<int>(Number(node, "disk", 1, 99));
  cabinet.version = Required(node, "version");
  // The description has no compression attribute, so every described cabinet keeps the default of
  // MSZIP.
  for (const pugi::xml_node& child : Elements(node)) {
    MediumFile file = ReadFile(child);
    // Each new file is compared with all earlier ones, so "Data\A.txt" after "data\a.txt" fails.
    for (const MediumFile& earlier : cabinet.files) {
      // The program's file names ignore case, as the Windows media do.
      if (EqualsNoCase(earlier.name, file.name)) Fail(child, "the cabinet holds this name twice");
    }
    cabinet.files.push_back(std::move(file));
  }
  if (cabinet.files.empty()) Fail(node, "a cabinet needs at least one file");
  return cabinet;
}

void ReadControl(const pugi::xml_node& node, MediumDescription& out) {
  // A second <control> is detected by the name the first one left behind. The empty-name check
  // below keeps that name non-empty.
  if (!out.controlFileName.empty()) Fail(node, "a medium has one control file");
  const pugi::xml_attribute name = node.attribute("name");
  out.controlFileName = name ? name.value() : "control.xml";
  if (out.controlFileName.empty() ||
      out.controlFileName.find_first_of("\\/:") != std::string::npos) {
    Fail(node, "the name must be a file name");
  }
  const std::vector<pugi::xml_node> elements = Elements(node);
  // Comments around the document element are not counted, since Elements keeps element nodes only.
  if (elements.size() != 1) Fail(node, "the control file is the one element inside <control>");
  pugi::xml_document control;
  // The element is copied into a document of its own so that it is saved as a complete XML file
  // with two-space indentation.
  control.append_copy(elements.front());
  std::ostringstream xml;
  control.save(xml, "  ");  // a file to read, not the program's raw layout
  out.controlXml = xml.str();
}

void ReadMedium(const pugi::xml_document& document, MediumDescription& out) {
  const pugi::xml_node medium = document.document_element();
  if (std::string_view(medium.name()) != "medium") {
    throw Problem{"the description's element is <medium>, not " + Where(medium)};
  }
  for (const pugi::xml_node& child : Elements(medium)) {
    const std::string_view element = child.name();
    if (element == "cab") {
      MediumCabinet cabinet = ReadCabinet(child);
      for (const MediumCabinet& earlier : out.cabinets) {
        // Cabinet names are compared without case, so "a.cab" and "A.CAB" count as the same
        // cabinet.
        if (EqualsNoCase(earlier.name, cabinet.name)) Fail(child, "this cabinet is there twice");
      }
      out.cabinets.push_back(std::move(cabinet));
    } else if (element == "control") {
      ReadControl(child, out);
    } else {
      Fail(child, "unknown element; a medium holds cab and control elements");
    }
  }
}

}  // namespace

bool ParseMediumDescription(std::string_view xml, MediumDescription& out, std::string& error) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments);
  if (!parsed) {
    const std::string_view before = xml.substr(0, static_cast<size_t>(parsed.offset));
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    error = "line " + std::to_string(line) + ": " + parsed.description();
    return false;
  }
  // Read into a local description so that a failure part way through leaves out unchanged.
  MediumDescription medium;
  try {
    ReadMedium(document, medium);
  } catch (const Problem& problem) {
    error = problem.text;
    return false;
  }
  out = std::move(medium);
  return true;
}

std::string VersionFileXml(int start, int end, const std::string& startDate,
                           const std::string& endDate) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("root");
  const auto add = [&root](const char* name, const std::string& value) {
    pugi::xml_node var = root.append_child("var");
    var.append_attribute("name") = name;
    var.append_attribute("value") = value.c_str();
  };
  add("extractstartversion", std::to_string(start));
  add("extractendversion", std::to_string(end));
  add("extractstartdatum", startDate);
  add("extractenddatum", endDate);
  std::ostringstream xml;
  document.save(xml, "  ");
  return xml.str();
}

}  // namespace tavo
