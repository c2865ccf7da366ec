#pragma once
// A file that hands a program what must not appear on its command line (a
// password, a command text): created new and open to its owner only, in a
// directory of its own under %TEMP% that is closed to everyone else, so nobody can
// read it or slip in a file of their own. File and directory go with the object.
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace tavo {

// A directory of its own under %TEMP%, closed to everyone else; it goes with the
// object, together with the files put into it.
class PrivateTempDir {
 public:
  // When the directory cannot be made, path() is empty and the last error tells why.
  // `installationTag` (InstallationLock::Tag), when given, follows the prefix, so that
  // the next run on the installation can tell the directory of a killed run.
  PrivateTempDir(FileSystem& fs, const Environment& env, std::string_view prefix,
                 std::string_view installationTag = {});
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
};

class PrivateTempFile {
 public:
  // Makes a directory as PrivateTempDir does and writes `content` to the new file
  // `fileName` in it. When that fails, path() is empty, the last error tells why,
  // and a half-written file is removed at once.
  PrivateTempFile(FileSystem& fs, const Environment& env, std::string_view directoryPrefix,
                  std::string_view fileName, std::string_view content,
                  std::string_view installationTag = {});
  ~PrivateTempFile();
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;

  // Empty when the file could not be written.
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  PrivateTempDir directory_;
  std::string path_;
};

// Removes, with whatever they hold, the private directories in %TEMP% that runs on
// the installation of `installationTag` left when they were killed. Only the holder
// of the installation's lock may call it: no other run of it can be using them.
// Answers how many were removed.
size_t RemoveKilledRunDirectories(FileSystem& fs, const Environment& env,
                                  std::string_view installationTag);

}  // namespace tavo
