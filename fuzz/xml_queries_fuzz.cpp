// Cabinet lists, control files and config.xml from a medium or a damaged
// installation: loading, the queries a run makes on them, and writing back what was
// loaded must never crash, and a saved document must load again as it was.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/xml_access.h"
#include "engine/installed_config.h"
#include "engine/version_chain.h"
#include "fuzz_support.h"
#include "platform/file_system.h"
#include "platform/xml_document.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { tavo::fuzz::Fail("xml_queries", what); }

// Queries without values from outside, as the cabinet map, the version chain, the
// control file, its stages and the statement file write them.
constexpr const char* kQueries[] = {
    "//cab",
    "/root/var",
    "/root/init",
    "//init",
    "//item",
    "/root/vars/var",
    "//cabfiles",
    "/root/preinstall//",
    "/root/preextract//",
    "/root/postextract//",
    "/root/postinstall//",
    "//sqlitem",
    "//sqlnewdeleteitem",
    "//sqlfirstselectitem",
    "//sqlsecondselectitem",
};

// Attributes those callers read from what the queries select.
constexpr const char* kAttributes[] = {"name",           "disk",        "version",   "size",
                                       "title",          "appname",     "value",     "filefilter",
                                       "jsFunctionName", "lastversion", "exportdate"};

void ReadAttributes(const pugi::xpath_node& found) {
  (void)tavo::VariantToText(found);
  for (const char* attribute : kAttributes) {
    const std::string value = tavo::GetAttributeValue(found, attribute);
    try {
      (void)tavo::XmlValueToInteger(value);
    } catch (const tavo::XmlError&) {
      // A value that is no number is reported by the caller with its step.
    }
  }
  (void)tavo::GetAttributeValue(found, nullptr);
}

std::string FirstCabName(tavo::XmlDocument& document, pugi::xml_node& cab) {
  const pugi::xpath_node first = document.SelectSingleNode("//cab[@name]");
  cab = first.node();
  return cab ? cab.attribute("name").value() : std::string();
}

// What recording a cabinet does to config.xml: find its entry by name in the list
// (or add one), set attributes, save. A document without the list is saved as loaded.
void CheckEditAndReload(tavo::FileSystem& files, tavo::XmlDocument& document,
                        const std::string& name) {
  pugi::xml_node cabfiles = document.SelectSingleNode("//cabfiles").node();
  const bool edited = cabfiles && cabfiles.type() == pugi::node_element;
  if (edited) {
    pugi::xml_node entry = tavo::FindConfigEntry(cabfiles, name);
    if (!entry) entry = cabfiles.append_child("cab");
    if (!entry.attribute("name")) entry.append_attribute("name");
    entry.attribute("name").set_value(name.c_str());
    if (!entry.attribute("version")) entry.append_attribute("version");
    entry.attribute("version").set_value("2009-01-15 'a' \"b\" <&>");
    if (!tavo::FindConfigEntry(document.Root(), name)) {
      Fail("the entry just written under \"" + name + "\" is not found by its name");
    }
  }

  const std::string saved = document.Xml();
  tavo::XmlDocument reloaded(files);
  if (!reloaded.LoadText(saved)) {
    Fail("a saved document does not load again: " + reloaded.LastLoadError() + "\n" + saved);
  }
  if (reloaded.Xml() != saved) {
    Fail("a saved document changes when loaded again:\n" + saved + "\n---\n" + reloaded.Xml());
  }
  if (edited && !tavo::FindConfigEntry(reloaded.Root(), name)) {
    Fail("the saved entry \"" + name + "\" is lost when the document is loaded again");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavo::PosixFileSystem files;
  tavo::XmlDocument document(files);
  if (!document.LoadText(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (document.LastLoadError().empty()) Fail("a failed load without a description");
    return 0;
  }

  for (const char* query : kQueries) {
    for (const pugi::xpath_node& found : document.SelectNodes(query)) ReadAttributes(found);
    ReadAttributes(document.SelectSingleNode(query));
  }

  pugi::xml_node cab;
  const std::string name = FirstCabName(document, cab);
  if (cab) {
    // Names holding quotes of both kinds reach the queries as variables.
    if (!tavo::FindConfigEntry(document.Root(), name)) {
      Fail("the cab element named \"" + name + "\" is not found by its name");
    }
    for (int variant = 0; variant < 3; ++variant) {
      (void)tavo::ReadChainConfigEntry(&document, name, variant);
    }
    (void)document.SelectSingleNode("/root/vars/var[@name=$name]", {{"name", name}});
    (void)tavo::NodeText(cab);
  }
  CheckEditAndReload(files, document, name.empty() ? "HS2._.DE#EH" : name);
  return 0;
}
