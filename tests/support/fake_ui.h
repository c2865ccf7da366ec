#pragma once
// Scriptable stand-ins for the setup dialog and the user's answers.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/status_window.h"
#include "common/user_interface.h"

namespace tavo::test {

class FakeStatusWindow : public StatusWindow {
 public:
  bool exists = true;
  bool visible = true;
  std::string caption = "Setup";
  // Pump answers "cancelled" from this call on (1-based); 0: never.
  int cancelAtPump = 0;
  // Progress reports "cancelled" from this file on (1-based, phase 0 only); 0: never.
  int cancelAtFile = 0;
  // Runs inside every Pump, before it answers (e.g. to observe a child process).
  std::function<void()> onPump;

  int pumps = 0;
  std::vector<std::pair<int, ProgressInfo>> progress;
  std::vector<std::optional<std::string>> executed;

  bool Exists() const override { return exists; }
  bool Visible() const override { return visible; }
  std::string Caption() const override { return caption; }
  void Progress(int phase, ProgressInfo& info) override {
    if (phase == 0 && cancelAtFile > 0 && CountFiles() + 1 >= static_cast<size_t>(cancelAtFile)) {
      info.cancelled = true;
    }
    progress.emplace_back(phase, info);
  }
  bool Pump() override {
    ++pumps;
    if (onPump) onPump();
    return cancelAtPump > 0 && pumps >= cancelAtPump;
  }
  void Execute(const std::string* text) override {
    executed.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
  }

 private:
  size_t CountFiles() const {
    size_t n = 0;
    for (const auto& p : progress) n += p.first == 0 ? 1 : 0;
    return n;
  }
};

class FakeUserInterface : public UserInterface {
 public:
  struct Box {
    std::string text, caption;
    unsigned style;
  };
  struct DirectoryPrompt {
    std::string title, startDir, fileName;
  };
  // Answers given in order; when empty, message boxes answer kIdOk, directory
  // prompts cancel and restart prompts decline.
  std::deque<int> boxAnswers;
  std::deque<std::optional<std::string>> directoryAnswers;
  std::deque<bool> restartAnswers;

  std::vector<Box> boxes;
  std::vector<DirectoryPrompt> directoryPrompts;
  int restartPrompts = 0;
  std::vector<std::vector<std::string>> abouts;  // caption, then the lines

  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    boxes.push_back({text, caption, style});
    return Next(boxAnswers, kIdOk);
  }
  std::optional<std::string> ChooseDirectory(const std::string& title, const std::string& startDir,
                                             const std::string& fileName) override {
    directoryPrompts.push_back({title, startDir, fileName});
    return Next(directoryAnswers, std::optional<std::string>());
  }
  bool PromptRestart() override {
    ++restartPrompts;
    return Next(restartAnswers, false);
  }
  void ShowAbout(const std::string& caption, const std::vector<std::string>& lines) override {
    abouts.push_back({caption});
    abouts.back().insert(abouts.back().end(), lines.begin(), lines.end());
  }

 private:
  template <typename T>
  static T Next(std::deque<T>& answers, T fallback) {
    if (answers.empty()) return fallback;
    T answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace tavo::test
