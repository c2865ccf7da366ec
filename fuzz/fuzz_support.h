#pragma once
// What the fuzz targets share: how a finding is reported, how an input is cut into
// texts, and a scratch directory for targets that read files.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/text.h"

namespace tavo::fuzz {

// A finding: the message, then abort, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(std::string_view target, const std::string& what) {
  std::fprintf(stderr, "%.*s fuzz: %s\n", static_cast<int>(target.size()), target.data(),
               what.c_str());
  std::abort();
}

// The message for a finding about two texts, shown with their control bytes escaped.
inline std::string AboutTexts(std::string_view what, std::string_view firstName,
                              std::string_view first, std::string_view secondName,
                              std::string_view second) {
  return std::string(what) + "\n" + std::string(firstName) + ": \"" + PrintableText(first) +
         "\"\n" + std::string(secondName) + ": \"" + PrintableText(second) + "\"";
}

// The input as two texts separated by its first NUL; nullopt when it has none.
inline std::optional<std::pair<std::string_view, std::string_view>> SplitAtNul(const uint8_t* data,
                                                                               size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return std::nullopt;
  return std::make_pair(input.substr(0, split), input.substr(split + 1));
}

// A private directory for the process's inputs and outputs, memory-backed when the
// machine has one (every input is written to a file), removed at exit.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view target) {
    namespace fs = std::filesystem;
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / ("tavo-fuzz-" + std::string(target) + "-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) Fail(target, "no scratch directory");
    root_ = name;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  // Writes the input to `name` in the directory and answers its path.
  std::filesystem::path WriteInput(std::string_view name, const uint8_t* data, size_t size) const {
    const std::filesystem::path path = root_ / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)) {
      Fail("scratch", "cannot write the input to " + path.string());
    }
    std::fclose(f);
    return path;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tavo::fuzz
