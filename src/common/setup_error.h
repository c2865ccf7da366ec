#pragma once
#include <stdexcept>
#include <string>

namespace tavo {

// An error of the engine, raised as its text and caught by the installation driver.
class SetupError : public std::runtime_error {
 public:
  explicit SetupError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tavo
