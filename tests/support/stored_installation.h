#pragma once
// A product installation for runs of the built program: the product directory, a
// medium directory and a settings store file named by TAVO_REGISTRY, all in a
// temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "platform/registry.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/utf16_file.h"

namespace tavo::test {

// Configuration A-1-35-4096-3, one language (de-DE), a server installation.
class StoredInstallationTest : public ::testing::Test {
 protected:
  static constexpr const char* kSetupKey = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";

  StoredInstallationTest() {
    chmod(dir_.path().c_str(), 0755);  // others may run the program here too
    medium_ = dir_.Sub("medium");
    product_ = dir_.Sub("product");
    mkdir(medium_.c_str(), 0755);
    mkdir(product_.c_str(), 0755);
    mkdir((product_ + "/Log").c_str(), 0777);
    chmod((product_ + "/Log").c_str(), 0777);  // whoever runs the program logs
    std::string error;
    std::unique_ptr<Registry> store = OpenSqliteRegistry(store_, &error);
    EXPECT_NE(store, nullptr) << error;
    auto setup = store->CreateKey(kSetupKey, reg_access::kAllAccess, RegView::k32);
    setup->SetValue("InstallType", RegType::kString, RegStringData("1"));
    SetConfiguration(*store, "A-1-35-4096-3");
    store
        ->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Directories", reg_access::kAllAccess,
                    RegView::k32)
        ->SetValue("ProductDir", RegType::kString, RegStringData(product_));
    auto languages = store->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Languages",
                                      reg_access::kAllAccess, RegView::k32);
    languages->SetValue("countOf", RegType::kDword, RegDwordData(1));
    languages->SetValue("LANGID#1", RegType::kDword, RegDwordData(1031));
  }

  static void SetConfiguration(Registry& store, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    store.CreateKey(kSetupKey, reg_access::kAllAccess, RegView::k32)
        ->SetValue("Configuration", RegType::kBinary, bytes);
  }
  std::unique_ptr<Registry> Store() { return OpenSqliteRegistry(store_, nullptr); }

  ProgramResult Run(const std::vector<std::string>& args, const std::string& prefix = {},
                    const std::string& program = "tavo-datasetup") {
    // No display and no terminal unless a test gives one.
    return RunProgram(
        prefix + " TAVO_REGISTRY=" + QuoteArgument(store_) + " TAVO_UI= DISPLAY= WAYLAND_DISPLAY=",
        program, args, dir_.Sub("stderr.txt"));
  }

  // The setup log as UTF-8.
  std::string Log() const { return ReadUtf16File(product_ + "/Log/TavoDataLog.log"); }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  TempDir dir_;
  std::string store_ = dir_.Sub("var/registry.db");
  std::string medium_;
  std::string product_;
};

}  // namespace tavo::test
