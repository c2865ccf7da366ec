#pragma once
// A product installation with a medium directory, for the tests of the control file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_xml.h"
#include "engine/install_helper.h"
#include "support/installation.h"

namespace tavo::test {

// An installation with configuration A-1-35-7-3 (brands A and B), de-DE and en-GB
// installed, and a medium directory for the control files of a test.
class ControlFixture : public ::testing::Test {
 protected:
  ControlFixture() {
    install.SetConfiguration("A-1-35-7-3");
    install.SetLanguages({1031, 2057});
    medium = install.t.dir.Sub("medium");
    install.t.fs.CreateDirectories(medium);
    helper.Run().SetSourceDir(medium);
  }

  std::string WriteControl(const std::string& name, const std::string& xml) {
    return install.t.dir.Write("medium/" + name, xml);
  }

  // Finds the control file of the medium and opens it for the run.
  CControlXml& Open() {
    helper.Control().FindControlFile(medium, true);
    control = std::make_unique<CControlXml>(helper);
    return *control;
  }

  std::string Log() const { return install.LogText(); }

  Installation install;
  CInstallHelper helper{install.platform, install.t.ui};
  std::string medium;
  std::unique_ptr<CControlXml> control;
};

}  // namespace tavo::test
