#pragma once
// Thread-local code and text of the last failing platform call.
#include <string>

namespace tavo {

// Codes: errno values, plus the few Windows codes the setup relies on.
inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = 2;      // same value as ENOENT
inline constexpr int kErrorCancelled = 1223;      // extraction cancelled by the user
inline constexpr int kStillActive = 259;          // process still running
inline constexpr int kErrorNoMoreItems = 259;     // registry enumeration ended

class LastError {
 public:
  // Sets code and text; an empty text means "the system's text for the code".
  static void Set(int code, std::string text = {});
  // Sets the code from an errno value with strerror's text.
  static void SetFromErrno(int err);
  static void Clear();
  static int Code();
  // The text for the current code, or "unknown error" when there is none.
  static std::string Text();
};

}  // namespace tavo
