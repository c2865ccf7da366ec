/*
 * Turns button labels into one-key choices and maps typed answers back to them. AssignKeys takes
 * the labels in order, so an earlier label wins a contested key. FormatChoices and PromptText show
 * the choices. AnswerChoice and MatchChoice return an index into the same vector, so the choices
 * must not be reordered between offering and matching.
 */
#include "ui/console/console_prompt.h"

#include <algorithm>

#include "platform/text.h"
#include "ui/console/console_texts.h"

namespace tavo {
namespace {

// The label without its '&' marks ("&&" is a literal '&'), and where the marked
// character stands in it.
std::string StripMnemonic(std::string_view text, size_t& markedAt) {
  std::string label;
  markedAt = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone '&' at the end stays as a literal. "&&" gives '&' and marks nothing, and only the
    // first mark counts.
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && markedAt == std::string::npos) markedAt = label.size();
    }
    label += text[i];
  }
  return label;
}

bool Taken(const std::vector<PromptChoice>& choices, char key) {
  return std::any_of(choices.begin(), choices.end(),
                     [key](const PromptChoice& c) { return c.key == key; });
}

bool Usable(const std::vector<PromptChoice>& choices, char c) {
  // Keys are stored lower-case, so 'O' and 'o' compete for the same key.
  return IsAsciiAlnum(c) && !Taken(choices, AsciiLower(c));
}

}  // namespace

std::vector<PromptChoice> AssignKeys(const std::vector<std::string>& labels) {
  std::vector<PromptChoice> choices;
  for (const std::string& text : labels) {
    PromptChoice choice;
    size_t markedAt = std::string::npos;
    choice.label = StripMnemonic(text, markedAt);
    // If the marked character is taken, the first usable character wins: "&Cancel" after "&Close"
    // gets 'a'.
    if (markedAt != std::string::npos && Usable(choices, choice.label[markedAt])) {
      choice.keyAt = markedAt;
    } else {
      for (size_t i = 0; i < choice.label.size(); ++i) {
        if (Usable(choices, choice.label[i])) {
          choice.keyAt = i;
          break;
        }
      }
    }
    if (choice.keyAt != std::string::npos) {
      choice.key = AsciiLower(choice.label[choice.keyAt]);
    } else {
      // With no usable character, the first free digit from 1 to 9 is used. If all nine are taken,
      // the key stays 0.
      for (char digit = '1'; digit <= '9' && choice.key == 0; ++digit) {
        if (!Taken(choices, digit)) choice.key = digit;
      }
    }
    choices.push_back(std::move(choice));
  }
  return choices;
}

std::string FormatChoices(const std::vector<PromptChoice>& choices) {
  std::string text;
  for (const PromptChoice& choice : choices) {
    if (!text.empty()) text += " / ";
    // A key outside the label is shown in front of it: "[2] Über".
    if (choice.keyAt == std::string::npos) {
      text += std::string("[") + choice.key + "] " + choice.label;
      continue;
    }
    text += choice.label.substr(0, choice.keyAt);
    text += std::string("[") + choice.label[choice.keyAt] + "]";
    text += choice.label.substr(choice.keyAt + 1);
  }
  return text;
}

int MatchChoice(const std::vector<PromptChoice>& choices, std::string_view answer) {
  answer = TrimAnyOf(answer, " \t");
  if (answer.empty()) return -1;
  for (size_t i = 0; i < choices.size(); ++i) {
    // A one-character answer is matched against keys first, so "c" picks the choice keyed 'c' even
    // if an earlier label starts with C. Otherwise the first label with that prefix wins.
    if (answer.size() == 1 && AsciiLower(answer[0]) == choices[i].key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    if (StartsWithNoCase(choices[i].label, answer)) return static_cast<int>(i);
  }
  return -1;
}

std::string PromptText(const std::vector<PromptChoice>& choices, size_t buttons) {
  std::string prompt = FormatChoices(choices);
  // Enter alone answers only when there is exactly one button. The first choice is then that
  // button.
  if (buttons == 1 && !choices.empty()) prompt += " (Enter: " + choices[0].label + ")";
  return prompt + " > ";
}

std::string WrongAnswerHint(const std::vector<PromptChoice>& choices, size_t buttons) {
  std::string keys;
  for (size_t i = 0; i < choices.size(); ++i) {
    // Keys are joined with ", " except before the last one, which uses the text's own separator.
    if (i > 0) keys += i + 1 == choices.size() ? console_text::kLastKeySeparator : ", ";
    keys += choices[i].key;
  }
  const bool enterPresses = buttons == 1 && !choices.empty();
  return FormatPrintf(enterPresses ? console_text::kValidKeysOrEnter : console_text::kValidKeys,
                      keys.c_str()) +
         "\n";
}

int AnswerChoice(const std::vector<PromptChoice>& choices, size_t buttons, std::string_view line) {
  // A blank line presses the single button, before any key matching.
  if (buttons == 1 && !choices.empty() && TrimAnyOf(line, " \t").empty()) return 0;
  return MatchChoice(choices, line);
}

}  // namespace tavo
