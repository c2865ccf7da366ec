// The result of a run for programs that start the setup in drops mode.
#include "app/setup_app.h"
#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/product_tree.h"
#include "platform/text.h"
#include "ui/front_end.h"

namespace tavo {
namespace {

constexpr const char* kUnknownState = "1;unknown state";

}  // namespace

void CSetupApp::WriteResultFiles() {
  if (!dropsMode) return;
  if (resultText.empty()) resultText = kUnknownState;
  const int32_t code = LeadingInt(resultText);
  const size_t semicolon = resultText.find(';');
  if (semicolon != std::string::npos) resultText = resultText.substr(semicolon + 1);

  std::string textFile;
  std::string codeFile;
  std::unique_ptr<ProductTree> productFiles;  // the files of /R go only through it
  if (silentMode) {
    const std::string current = platform_.fs.FullPath(".");
    textFile = JoinPath(current, "_dropserrortext.txt");
    codeFile = JoinPath(current, "_dropserrorlevel.txt");
  } else if (runMode) {
    std::unique_ptr<FrontEnd> quiet = MakeHeadlessFrontEnd();
    CInstallHelper settings(platform_, quiet->Ui());
    const std::string productDir = settings.GetProductDir();
    // Without a product directory the files would go to the root: none then.
    if (!productDir.empty()) productFiles = platform_.fs.OpenProductTree(productDir);
    if (productFiles) {
      textFile = JoinPath(JoinPath(productDir, "log"), "errortext.txt");
      codeFile = JoinPath(JoinPath(productDir, "log"), "errorlevel.txt");
    }
  }
  if (!textFile.empty()) WriteTextFile(&textFile, &resultText, productFiles.get());
  resultText = std::to_string(code);
  if (!codeFile.empty()) WriteTextFile(&codeFile, &resultText, productFiles.get());
}

int32_t CSetupApp::WriteTextFile(const std::string* path, const std::string* text,
                                 ProductTree* tree) {
  if (path == nullptr) return -1;
  if (text == nullptr || path->empty()) return 0;
  // A byte kept as itself comes out unchanged by the low-byte rule.
  const std::u16string units = Utf8ToUtf16(*text, NotUtf8::kKeepBytes);
  std::string bytes;
  bytes.reserve(units.size());
  for (char16_t unit : units) bytes.push_back(static_cast<char>(unit & 0xFF));
  // Readers never see half a result. When this one cannot be written (a full disk,
  // say), the result of an earlier run must not pass for it.
  const bool written = tree != nullptr ? tree->WriteFileAtomic(*path, bytes)
                                       : platform_.fs.WriteFileAtomic(*path, bytes);
  if (!written) {
    if (tree != nullptr) {
      tree->RemoveFile(*path);
    } else {
      platform_.fs.RemoveFile(*path);
    }
    return -1;
  }
  return static_cast<int32_t>(units.size());
}

}  // namespace tavo
