#pragma once
// The process exit status that a run's result text stands for.
#include <string>

namespace tavo {

// Exit status of a result text: 0 for "0;ok", the code for 1 to 8, 9 for the other
// results of code 0 (refusals such as "0;no tavowin" or "0;false version(...)"),
// 1 for no result.
int ExitStatusOf(const std::string& resultText);

}  // namespace tavo
