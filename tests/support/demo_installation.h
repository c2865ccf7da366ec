#pragma once
// The demo installation of scripts/demo-installation.sh in a temporary directory, with
// media written by tavo-demo-medium beside it (each with its manifest), and runs of the
// built tavo-datasetup on them as a calling program starts it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo::test {

// What tavo-demo-medium --manifest says a cabinet holds: its disc and, in cabinet
// order, each file's name (as the cabinet stores it) and MD5 digest.
struct ManifestCabinet {
  std::string disk;
  std::vector<std::pair<std::string, std::string>> files;
};
using Manifest = std::map<std::string, ManifestCabinet>;  // by cabinet name

inline Manifest ReadManifest(const std::string& path) {
  pugi::xml_document document;
  document.load_string(TempDir::Read(path).c_str());
  Manifest cabinets;
  for (const pugi::xpath_node& cab : document.select_nodes("/manifest/cab")) {
    ManifestCabinet& entry = cabinets[cab.node().attribute("name").value()];
    entry.disk = cab.node().attribute("disk").value();
    for (const pugi::xml_node& file : cab.node().children("file")) {
      entry.files.emplace_back(file.attribute("name").value(), file.attribute("md5").value());
    }
  }
  return cabinets;
}

// A cabinet's file name as a path below the directory it is extracted into.
inline std::string ProductPath(const std::string& cabinetPath) {
  return JoinWith(SplitAt(cabinetPath, "\\"), "/");
}

// Path below the product directory -> MD5 of what the cabinets `extracted` leave there
// when they are extracted in this order; a cabinet missing from the manifest adds a
// file "missing from the manifest: NAME", so the comparison shows it.
inline std::map<std::string, std::string> ExpectedFiles(const Manifest& manifest,
                                                        const std::vector<std::string>& extracted) {
  std::map<std::string, std::string> files;
  for (const std::string& name : extracted) {
    const auto cabinet = manifest.find(name);
    if (cabinet == manifest.end()) {
      files["missing from the manifest: " + name] = "";
      continue;
    }
    for (const auto& [file, md5] : cabinet->second.files) files[ProductPath(file)] = md5;
  }
  return files;
}

// The cabinets a run extracted, in its order, from its part of the setup log.
inline std::vector<std::string> ExtractedCabinets(const std::string& log) {
  std::vector<std::string> names;
  const std::string marker = "CInstallHelper::Install CAB=";
  for (const std::string& line : SplitNonEmpty(log, "\r\n")) {
    const size_t at = line.find(marker);
    if (at == std::string::npos || line.find("<_OK") == std::string::npos) continue;
    const std::string path = line.substr(at + marker.size());
    const std::string file = path.substr(0, path.find("<_"));
    names.push_back(file.substr(file.rfind('/') + 1));
  }
  return names;
}

// `filter` of jq over the JSON text in `file`, one output line per element. With
// `eachLine`, every line of the file is a JSON text of its own, and a line that is
// none fails the test.
inline std::vector<std::string> Jq(const TempDir& dir, const std::string& filter,
                                   const std::string& file, bool eachLine = false) {
  const std::vector<std::string> args =
      eachLine ? std::vector<std::string>{"jq", "-R", "-r", "fromjson | " + filter, file}
               : std::vector<std::string>{"jq", "-r", filter, file};
  const ProgramResult result = RunProgram("", "/usr/bin/env", args, dir.Sub("jq-stderr.txt"));
  EXPECT_EQ(result.status, 0) << result.err;
  return SplitNonEmpty(result.out, "\n");
}

// Runs a command line through the shell; false when it does not end with status 0.
inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

class DemoInstallation {
 public:
  // The installation and the built-in demo medium ("medium").
  explicit DemoInstallation(const TempDir& dir)
      : root_(dir.Sub("demo")), err_(dir.Sub("stderr.txt")) {
    created_ = Shell(QuoteArgument(TAVO_SOURCE_DIR "/scripts/demo-installation.sh") + " " +
                     QuoteArgument(root_) + " " + QuoteArgument(TAVO_BIN_DIR) + " >/dev/null") &&
               BuildMedium("medium", {});
  }

  bool created() const { return created_; }
  std::string Root() const { return root_; }
  std::string Medium(const std::string& name = "medium") const { return root_ + "/" + name; }
  std::string Disc1(const std::string& name = "medium") const { return Medium(name) + "/CD1"; }
  // What tavo-demo-medium put into each cabinet of the medium.
  std::string Manifest(const std::string& name = "medium") const {
    return Medium(name) + ".manifest.xml";
  }
  std::string Product() const { return root_ + "/product"; }
  std::string Store() const { return root_ + "/registry.db"; }

  // Writes the medium `name` with tavo-demo-medium and `builderArgs` (a description,
  // generation options; none for the demo medium).
  bool BuildMedium(const std::string& name, const std::vector<std::string>& builderArgs) const {
    std::string command = QuoteArgument(TAVO_BIN_DIR "/tavo-demo-medium");
    for (const std::string& arg : builderArgs) command += " " + QuoteArgument(arg);
    command += " --manifest " + QuoteArgument(Manifest(name)) + " " + QuoteArgument(Medium(name));
    return Shell(command + " >/dev/null");
  }

  // A run without display or terminal, silent with the result beside the medium unless
  // other `flags` are given. `environment` adds assignments of its own (a preloaded
  // library, say).
  ProgramResult Setup(const std::string& medium = "medium",
                      const std::vector<std::string>& flags = {"/S", "/D"},
                      const std::string& environment = {}) const {
    std::vector<std::string> args = flags;
    args.push_back(Disc1(medium));
    return RunProgram(Environment() + " TAVO_UI= DISPLAY= WAYLAND_DISPLAY= " + environment,
                      "tavo-datasetup", args, err_);
  }
  // The variables that make a run of tavo-datasetup use this installation.
  std::string Environment() const {
    return "TAVO_REGISTRY=" + QuoteArgument(Store()) +
           " TAVO_CREDENTIALS=" + QuoteArgument(root_ + "/credentials.conf");
  }
  std::string ResultText(const std::string& medium = "medium") const {
    return TempDir::Read(Disc1(medium) + "/_dropserrortext.txt");
  }

  std::string ProductFile(const std::string& relative) const {
    return TempDir::Read(Product() + "/" + relative);
  }

  // Bytes `from` to `to` of the setup log, as UTF-8.
  std::string Log(size_t from = 0, size_t to = std::string::npos) const {
    const std::string bytes = ProductFile("Log/TavoDataLog.log").substr(0, to);
    std::u16string units;
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return Utf16ToUtf8(units);
  }
  size_t LogSize() const { return ProductFile("Log/TavoDataLog.log").size(); }

  // A value the demo medium's control file keeps in the store (LastMedium,
  // DataVersion), as text; "(no value)" when it is not there.
  std::string StoreValue(const std::string& name) const {
    const std::unique_ptr<Registry> store = OpenSqliteRegistry(Store(), nullptr, StoreOpening::kReadOnly);
    if (!store) return "(no store)";
    const auto key = store->OpenKey("SOFTWARE\\Norvent AG\\TavoWin\\DataUpdate",
                                    reg_access::kRead, RegView::k32);
    RegValue value;
    if (!key || key->QueryValue(name, value) != kRegOk) return "(no value)";
    return value.type == RegType::kDword ? std::to_string(RegDataToDword(value.data).value_or(0))
                                         : RegDataToString(value.data);
  }

  // Every file of the product directory but those of its log directory, with its content.
  std::map<std::string, std::string> DataFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Product())) {
      const std::string relative = std::filesystem::relative(entry.path(), Product()).string();
      if (entry.is_regular_file() && relative.rfind("Log/", 0) != 0) {
        files[relative] = TempDir::Read(entry.path().string());
      }
    }
    return files;
  }

  // name -> lastversion of every entry of config.xml, in document order.
  std::vector<std::pair<std::string, std::string>> ConfigEntries() const {
    pugi::xml_document document;
    document.load_string(ProductFile("config.xml").c_str());
    std::vector<std::pair<std::string, std::string>> entries;
    for (const pugi::xpath_node& cab : document.select_nodes("/root/cabfiles/cab")) {
      entries.emplace_back(cab.node().attribute("name").value(),
                           cab.node().attribute("lastversion").value());
    }
    return entries;
  }

 private:
  std::string root_;
  std::string err_;
  bool created_ = false;
};

}  // namespace tavo::test
