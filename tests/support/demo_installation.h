#pragma once
// The demo as scripts/demo.sh sets it up, without its build and its printing: the
// installation of scripts/demo-installation.sh and the medium of tavo-demo-medium,
// in a directory of their own, and silent runs of tavo-datasetup on them.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_runner.h"
#include "platform/text.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo::test {

// Runs a command line through the shell; false when it does not end with status 0.
inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The demo installation and medium in a directory of their own.
class Demo {
 public:
  explicit Demo(const TempDir& dir) : root_(dir.Sub("demo")), err_(dir.Sub("stderr.txt")) {
    created_ = Shell(QuoteArgument(TAVO_SOURCE_DIR "/scripts/demo-installation.sh") + " " +
                     QuoteArgument(root_) + " " + QuoteArgument(TAVO_BIN_DIR) + " >/dev/null") &&
               Shell(QuoteArgument(TAVO_BIN_DIR "/tavo-demo-medium") + " " +
                     QuoteArgument(Medium()) + " >/dev/null");
  }

  bool created() const { return created_; }
  const std::string& Root() const { return root_; }
  std::string Medium() const { return root_ + "/medium"; }
  std::string Disc1() const { return Medium() + "/CD1"; }
  std::string Product() const { return root_ + "/product"; }
  std::string Store() const { return root_ + "/registry.db"; }

  // A silent run as a calling program starts it, without display or terminal.
  // `environment` adds assignments of its own (a preloaded library, say).
  ProgramResult Setup(const std::string& environment = {}) const {
    return SetupFrom(Disc1(), environment);
  }
  // The same on another medium's first disc.
  ProgramResult SetupFrom(const std::string& disc, const std::string& environment = {}) const {
    return RunProgram("TAVO_REGISTRY=" + QuoteArgument(Store()) +
                          " TAVO_CREDENTIALS=" + QuoteArgument(root_ + "/credentials.conf") +
                          " TAVO_UI= DISPLAY= WAYLAND_DISPLAY= " + environment,
                      "tavo-datasetup", {"/S", "/D", disc}, err_);
  }
  std::string ResultText() const { return TempDir::Read(Disc1() + "/_dropserrortext.txt"); }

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
