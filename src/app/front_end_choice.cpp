/*
 * Picks the front end from the start's flags and surroundings. A recognised TAVO_UI value is
 * considered first, then silence, a display, a terminal and run mode, in that order. nullopt means
 * a user is needed but none can be reached.
 */
#include "app/front_end_choice.h"

#include "platform/text.h"

namespace tavo {

std::optional<FrontEndKind> ChooseFrontEnd(const FrontEndSituation& situation) {
  const bool needsUser = !situation.silent && !situation.run;
  if (situation.forced) {
    if (EqualsNoCase(*situation.forced, "gui")) return FrontEndKind::kGui;
    if (EqualsNoCase(*situation.forced, "console")) return FrontEndKind::kConsole;
    if (EqualsNoCase(*situation.forced, "none")) {
      // "none" is refused unless /S or /R makes the start need no user.
      if (needsUser) return std::nullopt;
      return FrontEndKind::kHeadless;
    }
  }
  if (situation.silent) return FrontEndKind::kHeadless;
  // A display wins even in run mode: /R with DISPLAY set gets the window.
  if (situation.display) return FrontEndKind::kGui;
  if (situation.terminal) return FrontEndKind::kConsole;
  if (situation.run) return FrontEndKind::kHeadless;
  return std::nullopt;
}

bool IsFrontEndName(const std::string& name) {
  return EqualsNoCase(name, "gui") || EqualsNoCase(name, "console") || EqualsNoCase(name, "none");
}

}  // namespace tavo
