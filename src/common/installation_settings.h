#pragma once
// What the setup knows about the installed product: read from the registry store
// through InstallationSettings, and kept for the life of the process once read.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/product_tree.h"
#include "platform/system_info.h"

namespace tavo {

class SetupLog;
class XmlDocument;

// Culture names the product knows, in the order the language lists are built.
inline constexpr const std::array<CultureRow, 43>& CultureTable = kProductCultures;

// One row of the brand table (InstallationSettings::GetBrandTable): "_" for every brand,
// then seven one-letter codes with the masks 0x1 to 0x40. The codes name the brands
// in the medium's cabinet names and in the brand columns of its databases.
struct BrandRow {
  std::string code;  // compared ignoring case
  uint32_t mask;     // bit of configuration field 4
};

// The one-letter codes the product data supplies come from the REG_SZ value
// BrandCodes of the setup key, seven codes separated by commas in the order of the
// masks. Without that value these placeholders stand in for them.
inline constexpr std::array<const char*, 7> kPlaceholderBrandCodes = {"A", "B", "C", "D",
                                                                      "E", "F", "G"};

// The brand table for the text of BrandCodes: seven ASCII letters separated by
// commas, blanks around them allowed, no letter twice (ignoring case); nullopt for
// any other text.
std::optional<std::vector<BrandRow>> BrandTableOf(std::string_view codes);

// Registry readings kept for the life of the process once they succeeded, shared by
// every InstallationSettings. An empty text or an empty optional means "read again".
class InstallationSettingsMemory {
 public:
  static InstallationSettingsMemory& Get();
  // Forgets every reading (tests start each case from a fresh process state).
  static void Reset();

  std::string configuration;  // one byte per character, as stored
  std::string productDir;
  std::string computerName;
  std::string sqlcmdPath;
  std::string dtexecPath;
  std::string configFilePath;  // config.xml as the chain decision reaches it
  std::vector<BrandRow> brandTable;
  std::optional<bool> serverInstalled;
  std::optional<bool> apos2Enabled;
};

// The installed product's settings and the registry paths of control files: what
// the run reads from the settings store, the product directory it writes into, and
// where the files a plan writes for itself go instead.
class InstallationSettings {
 public:
  InstallationSettings(const Platform& platform, SetupLog& log) : platform_(platform), log_(log) {}

  std::string GetConfigurationField(int n);
  bool IsServerInstalled();
  bool HasAdminRights();
  std::string GetProductDir();
  // The product directory for every write of the run into it, opened (and created)
  // at the first call; nullptr, LastError set, when it cannot be opened.
  ProductTree* ProductFiles();
  // The product tree when `path` is a file of the product directory the run writes
  // (a plan writes none); nullptr otherwise.
  ProductTree* ProductTreeFor(const std::string& path);
  // Saves a document the run writes: through the product tree when it lies in the
  // product directory, otherwise (a plan's own directory) as named. Throws XmlError.
  void SaveDocument(XmlDocument& document, const std::string& path);
  bool IsApos2Enabled();
  std::string GetLocalComputerName();
  std::string GetSqlcmdPath();
  std::string GetDtexecPath();
  // The locale ids of the installed languages in their order; `complete` is false
  // when the list breaks off at a missing entry. Empty when the key cannot be opened.
  struct InstalledLanguages {
    std::vector<uint32_t> ids;
    bool complete = true;
  };
  InstalledLanguages ReadInstalledLanguages();
  // Whether `culture` is among `installed`; throws when it is not found in a list
  // that breaks off.
  static bool IsLanguageAmong(const std::string& culture, const InstalledLanguages& installed);
  bool IsLanguageInstalled(const std::string& culture);
  std::string GetLngNotInList();
  std::string GetMakeNotInList();
  // The brand table, "_" and the seven codes of the BrandCodes setting (the built-in
  // placeholders when it is missing, which the log says once). Raises the
  // configuration's error text when the setting is malformed.
  const std::vector<BrandRow>& GetBrandTable();
  // The mask of a brand code (ignoring case) in that table; nullopt for a code the
  // table lacks. Raises like GetBrandTable.
  std::optional<uint32_t> GetBrandMask(std::string_view code);

  // Registry access (registry_access.cpp).
  // `status`, when given, receives the store's answer for a key that could not be had.
  std::unique_ptr<RegistryKey> OpenRegKey(const std::string& keyPath, uint32_t access, bool create,
                                          long* status = nullptr);
  int SetRegValue(const std::string& path, const std::string& value, const std::string& type);
  int FindIndexedValues(std::vector<int>& numbers, const std::string& keyPath,
                        const std::string& prefix, const std::string& tokenList,
                        const std::string& separator);

  // Set while a plan is made: the files a run writes for itself (log, statement
  // file, a config.xml to be created) go to this private directory, and nothing is
  // copied into the product directory.
  const std::string& PlanScratchDir() const { return planScratchDir_; }
  void SetPlanScratchDir(std::string dir) { planScratchDir_ = std::move(dir); }

 private:
  const Platform& platform_;
  SetupLog& log_;
  std::unique_ptr<ProductTree> productFiles_;
  std::string planScratchDir_;
};

}  // namespace tavo
