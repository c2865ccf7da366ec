/*
 * Maps a result text, a leading code with its text after the first semicolon, to an exit status.
 */
#include "common/exit_status.h"

#include "platform/text.h"

namespace tavo {

int ExitStatusOf(const std::string& resultText) {
  if (resultText.empty()) return 1;
  const int32_t code = LeadingInt(resultText);
  const size_t semicolon = resultText.find(';');
  const std::string text =
      semicolon == std::string::npos ? resultText : resultText.substr(semicolon + 1);
  if (code == 0) return text.rfind("ok", 0) == 0 ? 0 : 9;
  if (code >= 1 && code <= 8) return code;
  // Negative codes and codes above 8 both end here, e.g. "12;x" gives 8.
  return 8;
}

}  // namespace tavo
