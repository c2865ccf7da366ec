#pragma once
// Choices offered on a terminal by one key each: "[O]K / [C]ancel".
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct PromptChoice {
  std::string label;                 // as shown, '&' marks removed
  char key = 0;                      // lower-case ASCII letter or digit
  size_t keyAt = std::string::npos;  // where the key stands in `label`; npos: not in it
};

// Each label gets the letter that '&' marks in it, else its first ASCII letter or
// digit that no earlier choice has taken, else the first free digit.
std::vector<PromptChoice> AssignKeys(const std::vector<std::string>& labels);

// "[O]K / [C]ancel"; a key that is not in its label stands before it: "[2] Über".
std::string FormatChoices(const std::vector<PromptChoice>& choices);

// The prompt for choices of which the first `buttons` are buttons; Enter alone
// presses a single button, and the prompt says so: "[E]xit (Enter: Exit) > ".
std::string PromptText(const std::vector<PromptChoice>& choices, size_t buttons);

// What to say after an answer that makes no choice: the keys that do.
std::string WrongAnswerHint(const std::vector<PromptChoice>& choices, size_t buttons);

// The choice a typed line makes under PromptText's rules; -1 when none.
int AnswerChoice(const std::vector<PromptChoice>& choices, size_t buttons, std::string_view line);

// The choice that `answer` names by its key or by the beginning of its label,
// ignoring ASCII case and surrounding blanks; -1 when it names none.
int MatchChoice(const std::vector<PromptChoice>& choices, std::string_view answer);

}  // namespace tavo
