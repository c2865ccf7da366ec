#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(std::string_view name) const = 0;
  // Replaces every %NAME% whose variable exists; unknown ones stay as written.
  // %TEMP% and %TMP% fall back to TMPDIR, then /tmp.
  virtual std::string Expand(std::string_view text) const = 0;
  // Makes `path` the process's current directory; false (LastError set) on failure.
  virtual bool ChangeDirectory(std::string_view path) = 0;
};

// The process environment.
class PosixEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) const override;
  std::string Expand(std::string_view text) const override;
  bool ChangeDirectory(std::string_view path) override;
};

}  // namespace tavo
