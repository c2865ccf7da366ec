#pragma once
// What the database steps of a run trust: the credentials of the product's
// databases and the expected digests of the import packages. Both come from files
// of the installation, never from the medium.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavo {

struct DatabaseCredentials;
class InstallationSettings;
class SetupLog;

class DatabaseServices {
 public:
  // Reads the expected digests at once.
  DatabaseServices(const Platform& platform, SetupLog& log, InstallationSettings& settings);
  DatabaseServices(const DatabaseServices&) = delete;
  DatabaseServices& operator=(const DatabaseServices&) = delete;

  // Credentials (database/database_credentials.cpp). None fails: a missing entry
  // answers the empty text. The credentials file is read once, at the first lookup.
  std::string GetDatabasePassword(const std::string& name);
  std::string GetJetPasswordByNumber(int number);
  std::string GetSqlPasswordByNumber(int number);
  std::string GetSqlAdminPassword();  // the password of the login sa
  // The next lookup reads the credentials file again.
  void ForgetCredentials() { credentials_.reset(); }

  // Import package validation (database/package_validation.cpp). Appends
  // "DTSFileValid_"/"DTSFileNotValid_" and "SQLFileValid_"/"SQLFileNotValid_".
  bool IsValidSqldataFiles(const std::string& packageName);
  // Lower-case hex MD5 of the file; nullopt (no digest) when it cannot be read.
  std::optional<std::string> GetFileMd5(const std::string& path);
  // Reads the expected digests from the release's digest file. Problems with the
  // file are kept for the import to log.
  void FillExpectedDigests();
  // Writes the problems with the digest file to the log, once.
  void LogDigestNotes();

 private:
  const DatabaseCredentials& Credentials();
  bool CheckFile(const std::string& path, const std::string& key, const char* valid,
                 const char* notValid);

  const Platform& platform_;
  SetupLog& log_;
  InstallationSettings& settings_;
  std::shared_ptr<const DatabaseCredentials> credentials_;
  std::map<std::string, std::string> expectedDigests_;  // file name -> digest
  std::vector<std::string> expectedDigestsNotes_;
};

}  // namespace tavo
