#pragma once
// A product installation in a temporary directory for the tests: the
// product directory with its log directory, registered in an in-memory registry
// store, and an environment in which the tests name the credentials and digest files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/installation_settings.h"
#include "engine/install_helper.h"
#include "platform/text.h"
#include "support/test_platform.h"
#include "support/utf16_file.h"

namespace tavo::test {

inline constexpr const char* kSetupKey = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";
inline constexpr const char* kLanguagesKey = "SOFTWARE\\Norvent AG\\TavoWin\\Languages";

// The process environment with some variables set by the test.
class OverridingEnvironment : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> values;

  std::optional<std::string> Get(std::string_view name) const override {
    const auto found = values.find(name);
    if (found != values.end()) return found->second;
    return base_.Get(name);
  }
  std::string Expand(std::string_view text) const override { return base_.Expand(text); }
  bool ChangeDirectory(std::string_view path) override { return base_.ChangeDirectory(path); }

 private:
  PosixEnvironment base_;
};

class Installation {
 public:
  Installation() {
    // Settings are kept for the process; every test brings its own installation.
    InstallationSettingsMemory::Reset();
    productDir_ = t.dir.Sub("product");
    t.fs.CreateDirectories(productDir_ + "/Log");
    SetString("SOFTWARE\\Norvent AG\\TavoWin\\Directories", "ProductDir", productDir_,
              RegView::k32);
    // A configured installation names its brands; the letters of the placeholders.
    SetString("SOFTWARE\\Norvent AG\\TavoWin\\Setup", "BrandCodes", "A,B,C,D,E,F,G", RegView::k32);
  }
  ~Installation() { InstallationSettingsMemory::Reset(); }

  // The product directory as GetProductDir answers it: with a separator at the end.
  std::string productDir() const { return productDir_ + "/"; }

  // The Configuration value ("A-1-35-7-3"), stored as the product stores it.
  void SetConfiguration(std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    t.registry->CreateKey(kSetupKey, reg_access::kAllAccess, RegView::k32)
        ->SetValue("Configuration", RegType::kBinary, bytes);
  }
  // The installed languages by locale id, in order.
  void SetLanguages(const std::vector<uint32_t>& lcids) {
    auto key = t.registry->CreateKey(kLanguagesKey, reg_access::kAllAccess, RegView::k32);
    key->SetValue("countOf", RegType::kDword, RegDwordData(static_cast<uint32_t>(lcids.size())));
    for (size_t i = 0; i < lcids.size(); ++i) {
      key->SetValue("LANGID#" + std::to_string(i + 1), RegType::kDword, RegDwordData(lcids[i]));
    }
  }

  void SetString(const std::string& key, const std::string& name, const std::string& value,
                 RegView view) {
    t.registry->CreateKey(key, reg_access::kAllAccess, view)
        ->SetValue(name, RegType::kString, RegStringData(value));
  }

  // Writes a file and gives it the permission bits `mode`.
  std::string WriteFile(std::string_view relative, std::string_view content, mode_t mode) {
    const std::string path = t.dir.Write(relative, content);
    chmod(path.c_str(), mode);
    return path;
  }

  // Makes the file belong to someone other than the user the program runs as: as
  // root the file is given to another user; otherwise the program is told that it
  // runs as another user.
  void OwnByAnotherUser(const std::string& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), kAnotherUser, static_cast<gid_t>(-1)), 0);
    } else {
      t.system.userId = geteuid() + 1;
    }
  }
  // Makes the file root's while the program runs as another user. Only root can give
  // a file to root: false when the tests run as another user.
  bool OwnByRootRunningAsAnotherUser(const std::string& path) {
    if (geteuid() != 0) return false;
    EXPECT_EQ(chown(path.c_str(), 0, static_cast<gid_t>(-1)), 0);
    t.system.userId = kAnotherUser;
    return true;
  }
  static constexpr uid_t kAnotherUser = 4242;

  // The setup log as text, without its start and end markers.
  std::string LogText() const {
    std::string text;
    for (std::string line : Lines(ReadUtf16File(productDir_ + "/Log/TavoDataLog.log"))) {
      // The end marker continues a fragment that was still open.
      line = line.substr(0, line.find("~~~~ END ~~~~@"));
      if (line.empty() || line.rfind("~~~~ START", 0) == 0) continue;
      text += line + "\n";
    }
    return text;
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  TestPlatform t;
  OverridingEnvironment env;
  Platform platform{t.fs,       *t.registry, t.processes, t.system,  env,    t.clock,
                    t.cabinets, t.scripts,   *t.data,     t.restart, t.lock, t.stop};

 private:
  std::string productDir_;
};

}  // namespace tavo::test
