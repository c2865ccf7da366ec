// Cost of running setupSql.xml at the end of an installation: 300 maintenance
// statements and a first select of 50 vehicle types, each followed by 4 deletes, so
// 501 statements, each on a connection of its own, against a SQLite file through the
// ODBC driver manager. Argument 1: every line goes to the setup log, flushed to disk
// as the log does for each line; 0: no Log directory, so nothing is written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "common/installation_settings.h"
#include "common/user_interface.h"
#include "engine/install_helper.h"
#include "platform/data_access.h"
#include "platform/platform.h"

namespace {

// Together these give 300 + 1 + 50 * 4 = 501 statements, the number the rate counter reports.
constexpr int kMaintenanceStatements = 300;
constexpr int kVehicleTypes = 50;
constexpr int kDeletesPerType = 4;

// Message boxes are answered OK, directory choice is declined and restart is refused, so the
// helper never waits for input.
class NoUser : public tavo::UserInterface {
 public:
  int ShowMessageBox(const std::string&, const std::string&, unsigned) override {
    return tavo::kIdOk;
  }
  std::optional<std::string> ChooseDirectory(const std::string&, const std::string&,
                                             const std::string&) override {
    return std::nullopt;
  }
  bool PromptRestart() override { return false; }
  void ShowAbout(const std::string&, const std::vector<std::string>&) override {}
};

// No credentials file: the passwords are empty, which the SQLite driver ignores.
class BenchEnvironment : public tavo::Environment {
 public:
  // Only TAVO_CREDENTIALS is answered here, with a path to a file that is never created. Every
  // other name, and expansion and directory changes, go to the POSIX environment.
  explicit BenchEnvironment(std::string credentials) : credentials_(std::move(credentials)) {}
  std::optional<std::string> Get(std::string_view name) const override {
    if (name == "TAVO_CREDENTIALS") return credentials_;
    return base_.Get(name);
  }
  std::string Expand(std::string_view text) const override { return base_.Expand(text); }
  bool ChangeDirectory(std::string_view path) override { return base_.ChangeDirectory(path); }

 private:
  std::string credentials_;
  tavo::PosixEnvironment base_;
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The dbq attribute of every item names DBSVRFI, the base name of the database file that
// PrepareDatabase creates under product/data.
std::string StatementFile() {
  std::string xml = "<root>";
  for (int i = 0; i < kMaintenanceStatements; ++i) {
    xml +=
        "<sqlitem passwd=\"1\" dbq=\"DBSVRFI\">DELETE FROM MARKE WHERE MARKE NOT IN "
        "@makeNotIn AND SPRACHKENNZEICHEN NOT IN @lngNotIn</sqlitem>";
  }
  xml +=
      "<sqlfirstselectitem passwd=\"1\" dbq=\"DBSVRFI\">SELECT v FROM PREMIUM"
      "</sqlfirstselectitem>";
  for (int i = 0; i < kDeletesPerType; ++i) {
    xml +=
        "<sqlnewdeleteitem passwd=\"1\" dbq=\"DBSVRFI\">DELETE FROM VT WHERE v LIKE "
        "'@VTYP6' OR v LIKE '@VTYP3'</sqlnewdeleteitem>";
  }
  return xml + "</root>";
}

// The caller must write the data access key before this runs, because the connection string uses
// the Jet provider name that key maps to the SQLite3 driver. MARKE gets one row, VT stays empty,
// and PREMIUM gets rows A1000XY to A1049XY, so the first select yields kVehicleTypes values.
void PrepareDatabase(tavo::DataAccess& data, const std::string& mdbPath) {
  std::string error;
  auto db = data.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mdbPath, error);
  Check(db != nullptr, "cannot create the database");
  for (const std::string& statement :
       {std::string("CREATE TABLE MARKE(MARKE, SPRACHKENNZEICHEN)"),
        std::string("INSERT INTO MARKE VALUES ('A','de-DE')"), std::string("CREATE TABLE VT(v)"),
        std::string("CREATE TABLE PREMIUM(v)")}) {
    Check(db->Execute(statement, error), "cannot set up the database");
  }
  for (int i = 0; i < kVehicleTypes; ++i) {
    Check(db->Execute("INSERT INTO PREMIUM VALUES ('A" + std::to_string(1000 + i) + "XY')", error),
          "cannot fill the database");
  }
}

void ExecXmlSqlFile(benchmark::State& state) {
  namespace fs = std::filesystem;
  // A random suffix keeps the temporary trees of separate runs apart.
  const fs::path root =
      fs::temp_directory_path() / ("tavo-sqlfile-bench-" + std::to_string(std::random_device()()));
  const std::string product = (root / "product").string();
  fs::create_directories(root / "product" / "data");
  // With argument 0 the Log directory is never made, which is how the unlogged variant arises.
  if (state.range(0) != 0) fs::create_directories(root / "product" / "Log");

  tavo::PosixFileSystem files;
  std::string storeError;
  std::unique_ptr<tavo::Registry> registry =
      tavo::OpenSqliteRegistry((root / "registry.db").string(), &storeError);
  Check(registry != nullptr, "cannot open the settings store: " + storeError);
  tavo::PosixProcessRunner processes;
  tavo::PosixSystemInfo system;
  BenchEnvironment env((root / "no-credentials.conf").string());
  tavo::SteadyClock clock;
  tavo::MspackCabinetReader cabinets{files};
  tavo::DuktapeScriptEngine scripts;
  std::unique_ptr<tavo::DataAccess> data = tavo::MakeOdbcDataAccess(*registry);
  tavo::RegistryRestart restart{*registry, files, processes, env};
  tavo::PosixInstallationLock lock((root / "registry.db.lock").string());
  tavo::PosixStopSignals stop;
  tavo::Platform platform{files,    *registry, processes, system,  env,  clock,
                          cabinets, scripts,   *data,     restart, lock, stop};
  NoUser user;

  using tavo::reg_access::kAllAccess;
  // These are the values the helper finds in the settings store. ProductDir points at the
  // temporary product tree.
  registry->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Directories", kAllAccess, tavo::RegView::k32)
      ->SetValue("ProductDir", tavo::RegType::kString, tavo::RegStringData(product));
  const std::string configuration = "V1234-B77-35-1-3";
  // The configuration is stored as binary with a trailing NUL byte.
  std::vector<uint8_t> bytes(configuration.begin(), configuration.end());
  bytes.push_back(0);
  registry->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Setup", kAllAccess, tavo::RegView::k32)
      ->SetValue("Configuration", tavo::RegType::kBinary, bytes);
  auto languages = registry->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Languages", kAllAccess,
                                       tavo::RegView::k32);
  languages->SetValue("countOf", tavo::RegType::kDword, tavo::RegDwordData(1));
  languages->SetValue("LANGID#1", tavo::RegType::kDword, tavo::RegDwordData(1031));
  // This must come before PrepareDatabase, which opens its database through this provider name.
  registry->CreateKey(tavo::kDataAccessKey, kAllAccess, tavo::RegView::k32)
      ->SetValue("Microsoft.Jet.OLEDB.4.0", tavo::RegType::kString,
                 tavo::RegStringData("Driver=SQLite3;Database=%DataSource%;"));

  PrepareDatabase(*data, product + "/data/DBSVRFI.mdb");
  // The statement file sits beside the database in product/data.
  Check(files.WriteFileAtomic(product + "/data/setupSql.xml", StatementFile()),
        "cannot write setupSql.xml");

  // Installation settings are reset before and after the runs, so no earlier state reaches the
  // timed loop or outlasts it.
  tavo::InstallationSettingsMemory::Reset();
  for (auto _ : state) {
    // A new helper is built on each iteration, and that construction is part of the timed cost.
    tavo::CInstallHelper helper(platform, user);
    Check(helper.ExecXmlSqlFile(), "the statement file did not run to its end");
  }
  const int statements = kMaintenanceStatements + 1 + kVehicleTypes * kDeletesPerType;
  state.counters["statements"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * statements, benchmark::Counter::kIsRate);
  // Removal happens only when every iteration succeeds, since a Check failure throws before this
  // point.
  tavo::InstallationSettingsMemory::Reset();
  fs::remove_all(root);
}
// Real time: the log's flushes wait for the disk, and that is the cost that counts.
BENCHMARK(ExecXmlSqlFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
