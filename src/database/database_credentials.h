#pragma once
// Passwords of the product's databases. They come from the credentials file of the
// installation, never from the medium, and never reach the log, a message, the script
// host or a command line.
//
// The lookups themselves are operations of DatabaseServices
// (database/database_services.h), defined in database/database_credentials.cpp:
//   std::string GetDatabasePassword(const std::string& name);  // Jet password by MDB name
//   std::string GetJetPasswordByNumber(int number);            // Jet password by number
//   std::string GetSqlPasswordByNumber(int number);            // password of the login sa
// None fails: a missing entry answers the empty text.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/database_names.h"

namespace tavo {

struct Platform;

// Password numbers of the statement file, each designating a database: 1 DBSVRFI,
// 2 IPSVRSNK, 4 LCSVRKDS, 5 IPSVRAP. There is no 3.
inline constexpr int kPasswordNumbers[] = {1, 2, 4, 5};

struct DatabaseCredentials {
  std::string sqlAdminPassword;
  // Database name -> Jet password, in the order of kProductDatabaseNames; only the
  // names the file provides.
  std::vector<std::pair<std::string, std::string>> databasePasswords;
  // Password number -> Jet password.
  std::map<int, std::string> numberedJetPasswords;
};

// Where the credentials file lives: TAVO_CREDENTIALS, else /etc/tavo/credentials.conf.
std::string CredentialsFilePath(const Platform& platform);

// Reads the credentials file. A missing or unreadable file, or one that group or
// others may read, gives empty credentials. `notes` receives one log line for each
// thing the reader refused or ignored; no line carries a value of the file.
DatabaseCredentials LoadDatabaseCredentials(const Platform& platform,
                                            std::vector<std::string>* notes);

}  // namespace tavo
