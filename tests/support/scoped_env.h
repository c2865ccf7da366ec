#pragma once
// Changes process environment variables for one test and puts the old values back
// (or removes them again) when it goes out of scope.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tavo::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) Apply(name, value ? value->c_str() : nullptr);
  }

  // A null value removes the variable.
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Apply(name, value);
  }
  void Set(const std::string& name, const std::string& value) { Set(name, value.c_str()); }

 private:
  static void Apply(const std::string& name, const char* value) {
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tavo::test
