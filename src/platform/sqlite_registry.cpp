// The registry store in an SQLite file. Several processes may use one file at once:
// readers never wait (WAL), and every write is a BEGIN IMMEDIATE transaction that
// waits its turn, so concurrent writers lose no update.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/registry_store.h"

namespace tavo {
namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr int kSchemaVersion = 1;

// Name columns fold ASCII case like the rest of the program (text.h). Value ids
// grow with every insert, so ordering by id is creation order; AUTOINCREMENT
// keeps key ids from being reused, so a handle on a deleted key stays stale.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS reg_values(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, name));
INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES(1, NULL, '');
PRAGMA user_version = 1;
)sql";

// Every key below `key`, the key included.
constexpr const char* kSubtree =
    "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL "
    "SELECT k.id FROM reg_keys k JOIN subtree s ON k.parent = s.id) ";

// A failed step or statement as a registry status: a full disk gets a code of its own,
// so that the one who asked can say why.
long FailureStatus(int rc) {
  return (rc & 0xFF) == SQLITE_FULL ? kRegDiskFull : kRegStoreError;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    if (stmt_) {
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    return *this;
  }
  Statement& Bind(int index, const std::vector<uint8_t>& blob) {
    // A null pointer would bind NULL; an empty value is an empty blob.
    static const uint8_t kEmpty = 0;
    if (stmt_) {
      sqlite3_bind_blob(stmt_, index, blob.empty() ? &kEmpty : blob.data(),
                        static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    }
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Runs a statement that returns no row.
  long Run() {
    const int rc = Step();
    return rc == SQLITE_DONE ? kRegOk : FailureStatus(rc);
  }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::vector<uint8_t> Blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    return data ? std::vector<uint8_t>(data, data + sqlite3_column_bytes(stmt_, column))
                : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore final : public RegistryStore {
 public:
  SqliteStore(sqlite3* db, bool writable) : db_(db), writable_(writable) {}
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  RegKeyId RootId() const override { return 1; }
  bool Writable() const override { return writable_; }

  bool KeyExists(RegKeyId key) override {
    Statement s(db_, "SELECT 1 FROM reg_keys WHERE id = ?1");
    return s.Bind(1, key).Step() == SQLITE_ROW;
  }

  long FindChild(RegKeyId parent, std::string_view name, RegKeyId& child,
                 std::string& storedName) override {
    Statement s(db_, "SELECT id, name FROM reg_keys WHERE parent = ?1 AND name = ?2");
    const int rc = s.Bind(1, parent).Bind(2, name).Step();
    if (rc == SQLITE_DONE) return kRegNotFound;
    if (rc != SQLITE_ROW) return kRegStoreError;
    child = s.Int(0);
    storedName = s.Text(1);
    return kRegOk;
  }

  long AddChild(RegKeyId parent, std::string_view name, RegKeyId& child) override {
    if (!KeyExists(parent)) return kRegKeyDeleted;
    Statement s(db_, "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
    if (long rc = s.Bind(1, parent).Bind(2, name).Run(); rc != kRegOk) return rc;
    child = sqlite3_last_insert_rowid(db_);
    return kRegOk;
  }

  long SubKeyNames(RegKeyId key, std::vector<std::string>& names) override {
    Statement s(db_, "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name");
    s.Bind(1, key);
    names.clear();
    int rc = SQLITE_ROW;
    while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
    return rc == SQLITE_DONE ? kRegOk : kRegStoreError;
  }

  long RemoveTree(RegKeyId key, bool keepKey) override {
    if (!KeyExists(key)) return kRegNotFound;
    const std::string values =
        std::string(kSubtree) + "DELETE FROM reg_values WHERE key IN subtree";
    const std::string keys =
        std::string(kSubtree) + "DELETE FROM reg_keys WHERE id IN subtree AND (?2 = 0 OR id <> ?1)";
    Statement deleteValues(db_, values.c_str());
    if (long rc = deleteValues.Bind(1, key).Run(); rc != kRegOk) return rc;
    Statement deleteKeys(db_, keys.c_str());
    return deleteKeys.Bind(1, key).Bind(2, keepKey ? 1 : 0).Run();
  }

  long QueryValue(RegKeyId key, std::string_view name, RegValue& out) override {
    Statement s(db_, "SELECT name, type, data FROM reg_values WHERE key = ?1 AND name = ?2");
    return ReadValue(s.Bind(1, key).Bind(2, name), out, kRegNotFound);
  }

  long StoreValue(RegKeyId key, const RegValue& value) override {
    Statement s(db_,
                "INSERT INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    return s.Bind(1, key)
        .Bind(2, value.name)
        .Bind(3, static_cast<int64_t>(value.type))
        .Bind(4, value.data)
        .Run();
  }

  long RemoveValue(RegKeyId key, std::string_view name) override {
    Statement s(db_, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    if (long rc = s.Bind(1, key).Bind(2, name).Run(); rc != kRegOk) return rc;
    return sqlite3_changes(db_) > 0 ? kRegOk : kRegNotFound;
  }

  long ValueAt(RegKeyId key, uint32_t index, RegValue& out) override {
    Statement s(db_,
                "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id "
                "LIMIT 1 OFFSET ?2");
    return ReadValue(s.Bind(1, key).Bind(2, static_cast<int64_t>(index)), out, kRegNoMoreItems);
  }

 protected:
  // FULL syncs the log at the commit; SQLite takes the level only outside a
  // transaction, so it is set before and put back after.
  long BeginWrite(bool durable) override {
    if (durable && Exec("PRAGMA synchronous = FULL") != kRegOk) return kRegStoreError;
    synchronousRaised_ = durable;
    const long rc = Exec("BEGIN IMMEDIATE");
    if (rc != kRegOk) LowerSynchronous();
    return rc;
  }
  long CommitWrite() override {
    const long rc = Exec("COMMIT");
    if (rc == kRegOk) LowerSynchronous();
    return rc;
  }
  void RollbackWrite() override {
    // Fails harmlessly when SQLite has already rolled back after an error.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    LowerSynchronous();
  }

 private:
  long Exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? kRegOk : FailureStatus(rc);
  }
  void LowerSynchronous() {
    if (synchronousRaised_) Exec("PRAGMA synchronous = NORMAL");
    synchronousRaised_ = false;
  }
  static long ReadValue(Statement& s, RegValue& out, long missing) {
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return missing;
    if (rc != SQLITE_ROW) return kRegStoreError;
    out.name = s.Text(0);
    out.type = static_cast<RegType>(s.Int(1));
    out.data = s.Blob(2);
    return kRegOk;
  }

  sqlite3* db_;
  bool writable_;
  bool synchronousRaised_ = false;
};

// SQLite says "database or disk is full" for a full file system, which leaves the
// administrator to guess which of the two it is.
std::string ErrorText(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  if ((sqlite3_extended_errcode(db) & 0xFF) == SQLITE_FULL) {
    return std::string(std::strerror(ENOSPC)) + " (" + sqlite3_errmsg(db) + ")";
  }
  return sqlite3_errmsg(db);
}

std::string Describe(const std::string& file, const std::string& why) {
  return "cannot open the registry store " + file + ": " + why;
}

int SchemaVersion(sqlite3* db) {
  Statement s(db, "PRAGMA user_version");
  return s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : -1;
}

// Why `file` cannot be a store to open without creating it; empty when it exists.
std::string MissingStore(const std::string& file) {
  std::error_code error;
  if (std::filesystem::exists(file, error)) return {};
  return error ? error.message() : "it does not exist (tavo-reg creates a settings store)";
}

// Empty when `db` holds a store of this program's version.
std::string WrongSchema(sqlite3* db) {
  const int version = SchemaVersion(db);
  if (version == kSchemaVersion) return {};
  return version < 0 ? ErrorText(db) : "not a registry store of this version";
}

// A directory of its own below TMPDIR (or /tmp), removed with what it holds.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/tavo-store-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies the store and its write-ahead log (not the index SQLite rebuilds from it)
// into `dir`; answers the copy's file, empty with `why` set on failure.
std::string CopyStoreInto(const std::string& file, const std::string& dir, std::string& why) {
  const std::string copy = dir + "/store.db";
  std::error_code error;
  std::filesystem::copy_file(file, copy, error);
  if (!error && std::filesystem::exists(file + "-wal", error)) {
    std::filesystem::copy_file(file + "-wal", copy + "-wal", error);
  }
  if (!error) return copy;
  why = error.message();
  return {};
}

// The store as it is now, held in memory and only read: the store's own files are
// opened for reading only, and neither they nor their directory change, not even
// SQLite's shared index beside them, which a reader of the file itself would write.
std::unique_ptr<Registry> OpenSnapshot(const std::string& file, std::string* error) {
  sqlite3* copyDb = nullptr;
  sqlite3* memoryDb = nullptr;
  auto fail = [&](const std::string& why) -> std::unique_ptr<Registry> {
    if (error) *error = Describe(file, why);
    sqlite3_close_v2(copyDb);
    sqlite3_close_v2(memoryDb);
    return nullptr;
  };
  if (std::string missing = MissingStore(file); !missing.empty()) return fail(missing);
  ScratchDirectory scratch;
  if (scratch.path().empty()) return fail("no private temporary directory for reading it");
  std::string why;
  const std::string copy = CopyStoreInto(file, scratch.path(), why);
  if (copy.empty()) return fail(why);
  if (sqlite3_open_v2(copy.c_str(), &copyDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return fail(ErrorText(copyDb));
  }
  if (sqlite3_open_v2(":memory:", &memoryDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return fail(ErrorText(memoryDb));
  }
  if (std::string wrong = WrongSchema(copyDb); !wrong.empty()) return fail(wrong);
  sqlite3_backup* backup = sqlite3_backup_init(memoryDb, "main", copyDb, "main");
  if (backup == nullptr) return fail(ErrorText(memoryDb));
  const int stepped = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) return fail(sqlite3_errstr(stepped));
  sqlite3_close_v2(copyDb);
  sqlite3_extended_result_codes(memoryDb, 1);
  return MakeRegistry(std::make_shared<SqliteStore>(memoryDb, false));
}

// Runs `sql`, trying again while another connection holds the lock it needs, for
// as long as the busy timeout lets any other statement wait. SQLite calls the busy
// handler only where waiting cannot deadlock: a statement that takes the write lock
// while it holds the read lock (switching the journal mode does) answers
// SQLITE_BUSY at once when another process writes, and only a new try can wait.
int ExecWaitingForOthers(sqlite3* db, const char* sql) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  int pauseMs = 1;
  for (;;) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
    sqlite3_sleep(pauseMs);
    pauseMs = std::min(pauseMs * 2, 50);
  }
}

bool InWalMode(sqlite3* db) {
  Statement s(db, "PRAGMA journal_mode");
  return s.Step() == SQLITE_ROW && s.Text(0) == "wal";
}

// Switches to WAL and creates the tables when they are missing. Every step waits
// for other processes doing the same to a new file: the switch by trying again,
// the tables in one BEGIN IMMEDIATE transaction. A store that is ready is not
// written to, so that a run that only reads it works on a full disk. On failure,
// `error` says why.
bool PrepareWritable(sqlite3* db, std::string& error) {
  auto failed = [&] {
    error = ErrorText(db);  // before a rollback replaces the message
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  if (!InWalMode(db) && ExecWaitingForOthers(db, "PRAGMA journal_mode = WAL") != SQLITE_OK) {
    return failed();
  }
  // Keep the WAL files after the last writer closes, so that processes that may
  // only read the store can still open it.
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  // NORMAL keeps every commit atomic and survives a crash of the process; a power
  // loss may forget the last commits, as the Windows registry with its lazy hive
  // flush does, and writers do not pay one disk flush per value.
  if (sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failed();
  }
  // A newer store is refused by the caller, which reads the version again.
  if (SchemaVersion(db) >= kSchemaVersion) return true;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed();
  // Another process may have made the tables since.
  if (SchemaVersion(db) < kSchemaVersion &&
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failed();
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed();
  return true;
}

}  // namespace

std::unique_ptr<Registry> OpenSqliteRegistry(const std::string& file, std::string* error,
                                             StoreOpening how) {
  auto fail = [&](std::string text, sqlite3* db) -> std::unique_ptr<Registry> {
    if (error) *error = std::move(text);
    sqlite3_close_v2(db);
    return nullptr;
  };
  if (how == StoreOpening::kSnapshot) return OpenSnapshot(file, error);

  if (how == StoreOpening::kCreate) {
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    std::error_code ignored;  // opening reports what matters
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  } else if (std::string missing = MissingStore(file); !missing.empty()) {
    return fail(Describe(file, missing), nullptr);
  }
  sqlite3* db = nullptr;
  const int flags = how == StoreOpening::kReadOnly ? SQLITE_OPEN_READONLY
                    : how == StoreOpening::kCreate ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                   : SQLITE_OPEN_READWRITE;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    return fail(Describe(file, ErrorText(db)), db);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  // SQLite falls back to reading only when the file is write-protected.
  const bool writable = sqlite3_db_readonly(db, "main") == 0;
  std::string why;
  if (writable && !PrepareWritable(db, why)) return fail(Describe(file, why), db);
  if (std::string wrong = WrongSchema(db); !wrong.empty()) return fail(Describe(file, wrong), db);
  return MakeRegistry(std::make_shared<SqliteStore>(db, writable));
}

}  // namespace tavo
