#pragma once
// A data medium beside a test installation: cabinets packed with gcab, the cabinet
// list, the control file and config.xml, and the engine object of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/install_helper.h"
#include "support/cabinet_packing.h"
#include "support/installation.h"

namespace tavo::test {

using CabFiles = std::vector<std::pair<std::string, std::string>>;  // name in cabinet, content

// Makes `dir` the current directory (where the cabinet list is looked for) until
// the object goes.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir) {
    char* old = getcwd(nullptr, 0);
    old_ = old ? old : "/";
    std::free(old);
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  }
  ~ScopedCurrentDir() { (void)!chdir(old_.c_str()); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::string old_;
};

// The content of a chain cabinet's version file.
inline std::string VersionXml(int start, int end, const std::string& startDate,
                              const std::string& endDate) {
  return "<root><var name=\"extractstartversion\" value=\"" + std::to_string(start) +
         "\"/><var name=\"extractendversion\" value=\"" + std::to_string(end) +
         "\"/><var name=\"extractstartdatum\" value=\"" + startDate +
         "\"/><var name=\"extractenddatum\" value=\"" + endDate + "\"/></root>";
}

// Configuration A-1-50-4096-3 (medium HS2/TPL, brands A and B, data version 50),
// de-DE and en-GB installed, and an empty medium directory that is also the
// current directory.
class MediumFixture : public ::testing::Test {
 protected:
  MediumFixture() : medium(install.t.dir.Sub("medium")), cwd_((Mkdir(medium), medium)) {
    install.SetConfiguration("A-1-50-4096-3");
    install.SetLanguages({1031, 2057});
    helper.Run().SetSourceDir(medium);
    helper.Run().SetDataVersion(50);
    helper.Survey().SetChainMode(true);
  }

  // Packs `files` into `dir`/`name` (the medium by default) with gcab, compressed.
  std::string MakeCabinet(const std::string& name, const CabFiles& files,
                          const std::string& dir = {}) {
    const std::string target = (dir.empty() ? medium : dir) + "/" + name;
    const std::string source = install.t.dir.Sub("cabsrc/" + std::to_string(++cabinets_));
    EXPECT_TRUE(PackCabinet(source, target, files)) << target;
    return target;
  }

  void WriteSetupXml(const std::string& xml) { install.t.dir.Write("medium/setup.xml", xml); }
  void WriteConfigXml(const std::string& xml) { install.t.dir.Write("product/config.xml", xml); }
  void WriteControl(const std::string& xml) { install.t.dir.Write("medium/control.xml", xml); }

  // name -> attribute `attribute` of every entry of config.xml, in document order.
  std::vector<std::pair<std::string, std::string>> ConfigEntries(
      const char* attribute = "version") const {
    pugi::xml_document document;
    document.load_string(TempDir::Read(install.productDir() + "config.xml").c_str());
    std::vector<std::pair<std::string, std::string>> entries;
    for (const pugi::xpath_node& cab : document.select_nodes("//cab")) {
      entries.emplace_back(cab.node().attribute("name").value(),
                           cab.node().attribute(attribute).value());
    }
    return entries;
  }

  std::string ProductFile(const std::string& relative) const {
    return TempDir::Read(install.productDir() + relative);
  }
  std::vector<std::string> LogLines() const { return Installation::Lines(install.LogText()); }

  // The names of the map's records in map order that are not discarded.
  std::vector<std::string> Kept() const {
    std::vector<std::string> names;
    for (const auto& [disk, info] : helper.Survey().Map()) {
      if ((info.flags & CAB_DISCARD) == 0) names.push_back(info.name);
    }
    return names;
  }

  Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
  std::string medium;

 private:
  void Mkdir(const std::string& dir) { install.t.fs.CreateDirectories(dir); }

  ScopedCurrentDir cwd_;
  int cabinets_ = 0;
};

}  // namespace tavo::test
