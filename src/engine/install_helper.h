#pragma once
// CInstallHelper: the engine object of one run and the shared state of the
// cabinets, control file and databases. It owns the setup log, the installation
// settings and the line to the dialog, which its operations reach through their
// accessors. Its operations are defined in the files of the subsystem they belong
// to; they are listed here grouped the same way.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/dialog_protocol.h"
#include "common/installation_settings.h"
#include "common/setup_error.h"
#include "common/setup_log.h"
#include "control/control_script.h"
#include "database/database_services.h"
#include "engine/cab_file_info.h"
#include "engine/cabinet_installer.h"
#include "engine/cabinet_selection.h"
#include "engine/cabinet_survey.h"
#include "engine/run_state.h"
#include "engine/version_chain.h"
#include "platform/background_flush.h"
#include "platform/platform.h"
#include "platform/product_tree.h"

namespace tavo {

struct BrandRow;
class CControlXml;
class ControlFileScope;
class RunProgress;
class StatusWindow;
class UserInterface;
class XmlDocument;
struct FileCounts;
struct ProgressInfo;

class CInstallHelper {
 public:
  CInstallHelper(const Platform& platform, UserInterface& ui);
  ~CInstallHelper();
  CInstallHelper(const CInstallHelper&) = delete;
  CInstallHelper& operator=(const CInstallHelper&) = delete;

  const Platform& platform() const { return platform_; }
  UserInterface& ui() const { return ui_; }
  SetupLog& Log() { return log_; }
  InstallationSettings& Settings() { return settings_; }
  DialogProtocol& Dialog() { return dialog_; }
  DatabaseServices& Databases() { return databases_; }
  ControlScript& Control() { return control_; }
  RunState& Run() { return run_; }
  CabinetSurvey& Survey() { return survey_; }
  const CabinetSurvey& Survey() const { return survey_; }
  CabinetInstaller& Installer() { return installer_; }
  const CabinetInstaller& Installer() const { return installer_; }

  // Passes an event to the run's watcher, when it has one, and logs once what the
  // watcher says about itself (its stream broke).
  void Report(const std::function<void(RunProgress&)>& event);

  // ---- Installation driver (engine/installation_driver.cpp) ----
  // One whole run from the version check to the restart decision. Answers 0 when
  // every stage ran (the run's result text tells whether every cabinet did), -1 on
  // an error or a refused version, -2 for too little disk space, -3 on a user abort.
  // `directory`, when not empty, replaces the medium's directory.
  int Install(StatusWindow* window, bool silentRun, const std::string& directory);
  // The steps a plan shares with a run (engine/installation_driver.cpp).
  // Configuration, control file (opened into `scope`) and its version: 0 when the
  // run may go on, else the run's return value (the result text says why when set).
  int OpenRun(ControlFileScope& scope);
  // The cabinet map with the chain decisions and the totals the disk check uses.
  void SurveyCabinets();
  // Bytes free to the user on the product directory's volume; nullopt when unknown.
  std::optional<uint64_t> FreeProductBytes();
  // The disk check on requiredBytes: true when nothing is needed, the free space is
  // unknown, or `available` holds it.
  bool HasRoomIn(std::optional<uint64_t> available) const;

  // ---- Cabinet map (engine/cabinet_map.cpp) ----
  // Builds cabFileMap and the run totals from setup.xml in the current directory,
  // or from the cabinets in the medium's directory. Reports its own failures.
  void CreateCabFileMap();
  int CreateCabFileMapFromXml(XmlDocument* document);  // -1 without a document
  int CreateCabFileMapFromDir();
  // Space that writing `size` bytes to `targetPath` takes (negative when a larger
  // file is replaced; MDB files by the room the import needs).
  int64_t EstimateFileSpace(const std::string& targetPath, int64_t size);
  uint64_t GetExistingFileSize(const std::string& path);  // 0 when there is none

  // ---- Cabinet selection (engine/cabinet_selection.cpp) ----
  // True when the run considers the cabinet; classifies chain cabinets on the way.
  // Errors of the language settings pass to the caller.
  bool IsCabFileNeeded(CabFileInfo& info);
  // The same, with the reason for a cabinet passed over.
  CabSelection SelectCabFile(CabFileInfo& info);
  bool IsMediumSelected(const std::string& token);
  bool IsBrandSelected(const std::string& token);

  // ---- Version chain (engine/version_chain.cpp) ----
  // Discards the chain cabinets of a chain table row that do not bring the
  // installed data forward without gaps. 0 done, -1 no such row, -3 no cabinet of
  // the row, -4 the decision failed (all of the row's cabinets discarded).
  int DecideSortedChainItems(int row);
  // Reads the versions and export dates of a chain cabinet from its version file.
  bool FillSortedChainInfosFromVersionXml(CabFileInfo& info);

  // ---- Cabinet extraction and disc prompts (engine/cabinet_extraction.cpp) ----
  // The reader's callback for the estimation pass (the installer not extracting: counts and
  // skips) and the extraction (writes into the product directory).
  CabinetAction CabFileCallback(const CabinetEntry& entry, std::string& fullTargetName);
  // Iterates a cabinet with CabFileCallback.
  bool IterateCabinet(const std::string& path, CabinetFlush flush = CabinetFlush::kBeforeReturn);
  // The same for the extraction, leaving the flush to FlushCabinet; the waiting
  // files of a cabinet that did not complete are removed.
  bool IterateCabinetForInstall(const std::string& path);
  // Starts making the complete cabinet's files durable while the run goes on.
  void FlushCabinet(CabFileInfo& info);
  // Waits for that flush; then the cabinet's files that were in use are scheduled
  // for replacement at the next start and the earlier replacements of the files
  // written in place are cancelled, durably. Answers that cabinet, nullptr when
  // none waits. Raises the system's text when the flush or the store failed.
  CabFileInfo* EndCabinetFlush();
  // EndCabinetFlush, then the cabinets flushed so far go into config.xml (a chain
  // cabinet later, with its chain) and their databases are imported. kDue leaves
  // them waiting until the first has waited a while (server data never waits);
  // every end of the extraction and every question to the user records with kNow.
  enum class RecordWhen { kNow, kDue };
  void RecordFlushedCabinets(RecordWhen when = RecordWhen::kNow);
  // 0 when the cabinet is in the medium's directory (which may move to the next
  // disc), -3 when the user cancelled, -4 when it cannot be found.
  int PromptForDisk(const CabFileInfo& info);
  // The directory holding the cabinet for a look at it before the extraction: found
  // as the extraction finds it, or chosen by the user as the extraction asks (not in
  // a silent run); the medium's directory stays. Empty, and the cabinet kept in
  // chainCabinetsNotFound, when it is not found.
  std::string FindCabinetForSurvey(const CabFileInfo& info);

  // ---- Installed configuration file (engine/installed_config.cpp) ----
  // Records the cabinet in config.xml. Reports its own failures as a warning with
  // the step reached and leaves the file as it was.
  void UpdateConfig(const CabFileInfo& info);
  // Records the cabinets in order, in one replacement of the file when it can be
  // read and every entry made; else each as the call above, with its own reports.
  void UpdateConfig(const std::vector<const CabFileInfo*>& infos);
  // config.xml as the chain decision reaches it ("<product>/version/../config.xml"),
  // creating the directory and an empty file when missing. Computed once per process.
  std::string GetConfigFilePath();
  // Records the first file a search for `cabPath` finds, dated by its last write;
  // does nothing when there is none.
  void RecordCabFileInConfig(const std::string& cabPath);
  // From the cabinet map (engine/cabinet_map.cpp):
  // Fills `info` for the file `entry` found in `dir`: version is its local date text.
  void FillCabFileInfoFromFile(CabFileInfo& info, const std::string& dir, const DirEntry& entry);
  // Upper-case key of a cabinet file name; chain cabinets take the chain's first
  // name, and a data-version suffix close to dataVersion is dropped.
  std::string MakeCabKey(const std::string& fileName) const;

  // ---- File deletion (control/file_deletion.cpp) ----
  // Deletes the files below the ';'-separated roots that pass the patterns and name
  // lists. Answers the files deleted (counted in test mode), 0 without patterns,
  // -2/-3 when the ignore/delete list cannot be built.
  int ExecDeleteFilesList(const std::string& root, const std::string& match,
                          const std::string& deleteText, const std::string& ignoreText, int flags,
                          int depth, int compareLevel);
  // Removes the config.xml entries named by the delete list and not by the ignore
  // list; answers the number removed.
  int DelConfigItem(const std::string& deleteText, const std::string& ignoreText, int deleteMode,
                    int ignoreMode);

  // ---- Database services (database/*.cpp) ----
  // Database import (database/database_import.cpp). Import() imports
  // the installer's MDB files; each database imported leaves the list of pending imports, one
  // whose import failed stays there for the next run.
  void Import();
  void ImportDatabases(const std::vector<std::string>& mdbPaths);
  void Database();
  // Pending imports (database/pending_imports.cpp): "<product>/data/pendingImports.xml".
  std::string GetPendingImportsPath();
  // Adds the installer's MDB files to the list, durably; called before the cabinet is
  // recorded. Raises when the list cannot be read or written.
  void RememberPendingImports();
  void ForgetPendingImport(const std::string& mdbPath);
  // Imports what an earlier run listed and never imported; a listed file that is
  // gone is dropped.
  void ImportPendingDatabases();
  // SQL statement file (database/sql_statement_file.cpp).
  // "<product>/data/setupSql.xml"; empty when there is no product directory.
  std::string GetSetupSqlXmlPath();
  // Appends the built-in statements of an MDB file that a cabinet will install (from
  // data version 26 on); answers the number of elements appended. Raises the
  // configuration's error when it must read the media mask and cannot.
  int AddSqlStatementsForFile(const std::string& targetPath);
  // Appends one statement element (kind 0 to 3); false when there is no path or the
  // write failed, which is reported as a warning with the step reached.
  bool WriteSqlStatementToXml(int passwordNumber, const std::string& database,
                              const std::string& statement, int kind);
  // Run the whole file against the Jet files / the SQL Server databases; true when
  // it was run to the end.
  bool ExecXmlSqlFile();
  bool ExecXmlSqlFile50();

 private:
  // The run's progress as the watcher and the dialog see it.
  FileCounts Counts() const;
  ProgressInfo ProgressNow() const;
  // Installation driver.
  int RunGuarded();
  int RunStages();
  void RunStage(const char* query);
  bool HasRoomForCabinets();
  // Whether the data version keeps its databases in the SQL Server.
  bool IsServerData();
  bool ExtractCabinets(int& ended);
  bool ExtractCabinet(CabFileInfo& info, int& ended);
  // Ends the run because a disc prompt did not lead to a cabinet.
  void EndAtDiscPrompt();
  // Tells the run's watcher how the cabinet ended ("0;ok", "4;error[...]", ...).
  void ReportCabinetEnd(const CabFileInfo& info, const std::string& result);
  // Records the extracted chain cabinets in config.xml, except those at or beyond a
  // failed cabinet of their variant.
  void RecordChainStates(const std::vector<const CabFileInfo*>& extracted,
                         const std::vector<const CabFileInfo*>& failed);
  void FinishRun();
  // Cabinet map.
  // IsCabFileNeeded, remembering a cabinet passed over.
  bool TakeCabFile(CabFileInfo& info);
  void CountFile(CabFileInfo& info, const std::string& target, int64_t size);
  // Cabinet selection.
  bool IsNewerThanInstalled(CabFileInfo& info);
  // Version chain.
  std::string ReadVersionFile(CabFileInfo& info, const std::string& chainName,
                              const std::string& fileName);
  void DecideChainGroups(std::vector<CabFileInfo*>& list);
  void DecideUpdates(XmlDocument& config, const std::string& base, int variant,
                     std::vector<CabFileInfo*>& list, size_t d, size_t b, ChainState& state);
  static void DiscardIncompleteVariant(ChainState& state, bool gh, std::vector<CabFileInfo*>& list,
                                       size_t d, size_t b);
  static void ChooseDatabaseCabinet(std::vector<CabFileInfo*>& list, size_t c, size_t d,
                                    int32_t baseVersion, const std::string& baseDate,
                                    int32_t reached);
  // config.xml with `infos` recorded, in one replacement of the file. With `report`
  // a failure is logged and shown with the step reached; else it is only answered.
  bool WriteConfigEntries(const std::vector<const CabFileInfo*>& infos, bool report);
  // Extraction.
  CabinetAction EstimateFile(const CabinetEntry& entry);
  CabinetAction ExtractFile(const CabinetEntry& entry, std::string& fullTargetName);
  std::string PrepareExtractionTarget(ProductTree& tree);
  // Keeps `written` (where an entry's content goes) for the cancellation of older
  // replacements when it is the target itself.
  void NoteDirectWrite(const std::string& written);
  // Waiting file and the file it replaces, for the cabinet being extracted.
  std::vector<std::pair<std::string, std::string>> pendingReplacements_;
  // Targets of the cabinet being extracted that were written in place, not through
  // a waiting file: what waits for them from an earlier run is older.
  std::vector<std::string> writtenDirectly_;
  // Directories of the run already cleared of abandoned waiting files.
  std::set<std::string> waitingFilesChecked_;
  // The extracted cabinet whose flush is in progress.
  struct UnrecordedCabinet {
    CabFileInfo* info = nullptr;
    std::vector<std::string> written;
    std::vector<Replacement> scheduled;
  };
  std::optional<UnrecordedCabinet> unrecorded_;
  // Flushed and not yet in config.xml, in the order extracted; the clock's time
  // when the first of them was found flushed.
  std::vector<const CabFileInfo*> flushedCabinets_;
  int64_t firstFlushedAtMs_ = 0;

  const Platform& platform_;
  UserInterface& ui_;
  // The settings and the log speak to each other; the log, declared last, is closed
  // first.
  InstallationSettings settings_{platform_, log_};
  // After the settings, which own the product tree: a flush ends before the tree goes.
  BackgroundFlush cabinetFlush_;
  DialogProtocol dialog_{platform_};
  DatabaseServices databases_{platform_, log_, settings_};
  ControlScript control_{platform_, log_, settings_};
  RunState run_;
  CabinetSurvey survey_;
  CabinetInstaller installer_;
  SetupLog log_{platform_, ui_, settings_, dialog_};
};

// The run's control file lives as long as the driver call (or the plan); the
// engine reaches it through ControlScript::Xml meanwhile.
class ControlFileScope {
 public:
  explicit ControlFileScope(CInstallHelper& helper);
  ~ControlFileScope();
  ControlFileScope(const ControlFileScope&) = delete;
  ControlFileScope& operator=(const ControlFileScope&) = delete;
  CControlXml& Open();

 private:
  CInstallHelper& helper_;
  std::unique_ptr<CControlXml> control_;
};

}  // namespace tavo
