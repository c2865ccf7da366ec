/*
 * Creates a unique directory under the system temporary directory, builds paths and writes files
 * inside it, and deletes the whole tree on destruction without throwing.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavo::test {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/tavo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in `base` in place and creates the directory with mode 0700, so
  // path_ holds the real generated name.
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = base;
}

TempDir::~TempDir() {
  // Every filesystem call here takes this error_code, so a failure leaves files behind rather than
  // throwing from a destructor.
  std::error_code ec;
  // Give back write permission first so read-only leftovers of a test go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Sub(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempDir::Write(std::string_view relative, std::string_view content) const {
  std::filesystem::path full = Sub(relative);
  std::filesystem::create_directories(full.parent_path());
  // trunc replaces any earlier content; a failed open or write shows in `out` and throws below.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string TempDir::Read(const std::string& fullPath) {
  std::ifstream in(fullPath, std::ios::binary);
  std::ostringstream data;
  // A missing file leaves `in` unopened, so nothing is copied and the result is empty.
  data << in.rdbuf();
  return data.str();
}

}  // namespace tavo::test
