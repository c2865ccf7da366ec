#pragma once
// The demo as scripts/demo.sh sets it up, without its build and its printing: the
// installation of scripts/demo-installation.sh, media of tavo-demo-medium, and
// runs of the built tavo-datasetup on them.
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

// The demo installation and medium in a directory of their own.
class Demo {
 public:
  explicit Demo(const TempDir& dir) : root_(dir.Sub("demo")), err_(dir.Sub("stderr.txt")) {
    created_ =
        std::system((QuoteArgument(TAVO_SOURCE_DIR "/scripts/demo-installation.sh") + " " +
                     QuoteArgument(root_) + " " + QuoteArgument(TAVO_BIN_DIR) + " >/dev/null")
                        .c_str()) == 0 &&
        BuildMedium(Medium(), "");
  }

  bool created() const { return created_; }
  // Installation, store and media live below this directory.
  const std::string& Root() const { return root_; }
  std::string Medium() const { return root_ + "/medium"; }
  std::string Disc1() const { return Medium() + "/CD1"; }
  std::string Product() const { return root_ + "/product"; }
  std::string Store() const { return root_ + "/registry.db"; }

  // A medium of tavo-demo-medium in `dir`: the built-in one, or that of the
  // description file `description`.
  bool BuildMedium(const std::string& dir, const std::string& description) const {
    std::vector<std::string> args;
    if (!description.empty()) args = {"--description", description};
    args.push_back(dir);
    return RunProgram("", "tavo-demo-medium", args, err_).status == 0;
  }

  // A silent run as a calling program starts it, without display or terminal; of
  // disc 1 of the demo medium unless told otherwise.
  ProgramResult Setup(const std::string& disc = {}) const {
    return Program({"/S", "/D", disc.empty() ? Disc1() : disc});
  }
  // tavo-datasetup with `args` in the demo installation, without display or terminal.
  ProgramResult Program(const std::vector<std::string>& args) const {
    return RunProgram("TAVO_REGISTRY=" + QuoteArgument(Store()) +
                          " TAVO_CREDENTIALS=" + QuoteArgument(root_ + "/credentials.conf") +
                          " TAVO_UI= DISPLAY= WAYLAND_DISPLAY=",
                      "tavo-datasetup", args, err_);
  }
  std::string ResultText(const std::string& disc = {}) const {
    return TempDir::Read((disc.empty() ? Disc1() : disc) + "/_dropserrortext.txt");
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
