/*
 * Checks the console prompt: AssignKeys gives each label a key character, and the other calls take
 * its result, FormatChoices to draw the choices, MatchChoice to read a typed answer, and
 * PromptText with AnswerChoice to show the line and apply Enter.
 */
#include "ui/console/console_prompt.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Keys in the Retry row: R goes to Retry, Reset passes to its next free letter e, and Rerun,
// finding r and e taken, takes u. Ü is not ASCII, so Über gets b, and labels with no ASCII letter
// at all get the digits 1 and 2 in front.
TEST(ConsolePromptTest, KeysAndHowTheChoicesRead) {
  struct Case {
    std::vector<std::string> labels;
    std::string shown;
    std::string keys;
  };
  const Case cases[] = {
      {{"OK", "Cancel"}, "[O]K / [C]ancel", "oc"},
      {{"OK", "Abbrechen", "&Info über setup..."},
       "[O]K / [A]bbrechen / [I]nfo über setup...",
       "oai"},
      // A marked letter wins over the first one.
      {{"Save &as"}, "Save [a]s", "a"},
      // A taken letter passes to the next free one.
      {{"Retry", "Reset", "Rerun"}, "[R]etry / R[e]set / Rer[u]n", "reu"},
      {{"Beenden", "Informazioni sul programma di installazione"},
       "[B]eenden / [I]nformazioni sul programma di installazione",
       "bi"},
      // "&&" is a literal ampersand.
      {{"Hilfe && Info"}, "[H]ilfe & Info", "h"},
      // No ASCII letter in the label: a digit in front of it.
      {{"Über"}, "Ü[b]er", "b"},
      {{"ÄÖ", "ÜÖ"}, "[1] ÄÖ / [2] ÜÖ", "12"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.shown);
    const std::vector<PromptChoice> choices = AssignKeys(row.labels);
    std::string keys;
    for (const PromptChoice& choice : choices) keys += choice.key;
    EXPECT_EQ(keys, row.keys);
    EXPECT_EQ(FormatChoices(choices), row.shown);
  }
}

TEST(ConsolePromptTest, AnswersNameAChoiceByKeyOrByTheStartOfItsLabel) {
  const std::vector<PromptChoice> choices = AssignKeys({"Yes", "No", "Cancel"});
  // Answers are trimmed and case-blind and may be a key or a prefix of a label: "canc" names
  // Cancel, "yeah" is no prefix of Yes, and empty or blank answers match nothing.
  const std::pair<const char*, int> cases[] = {
      {"y", 0}, {"Y", 0},    {" yes ", 0}, {"YE", 0}, {"n", 1}, {"NO", 1},
      {"c", 2}, {"canc", 2}, {"yeah", -1}, {"x", -1}, {"", -1}, {"  ", -1},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(MatchChoice(choices, answer), expected) << '"' << answer << '"';
  }
}

TEST(ConsolePromptTest, EnterAlonePressesASingleButtonOnly) {
  const std::vector<PromptChoice> exitAndAbout = AssignKeys({"Exit", "&Info about setup..."});
  EXPECT_EQ(PromptText(exitAndAbout, 1), "[E]xit / [I]nfo about setup... (Enter: Exit) > ");
  EXPECT_EQ(AnswerChoice(exitAndAbout, 1, ""), 0);
  EXPECT_EQ(AnswerChoice(exitAndAbout, 1, "i"), 1);

  const std::vector<PromptChoice> okCancel = AssignKeys({"OK", "Cancel"});
  EXPECT_EQ(PromptText(okCancel, 2), "[O]K / [C]ancel > ");
  EXPECT_EQ(AnswerChoice(okCancel, 2, ""), -1);
  EXPECT_EQ(AnswerChoice(okCancel, 2, "c"), 1);
}

}  // namespace
}  // namespace tavo
