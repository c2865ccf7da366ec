#pragma once
// A front end whose questions and their answers are also reported to a watcher of
// the run, whichever front end (window, terminal, none) asks them.
#include <memory>

#include "ui/front_end.h"

namespace tavo {

class RunProgress;

std::unique_ptr<FrontEnd> ReportQuestions(std::unique_ptr<FrontEnd> asking, RunProgress& progress);

}  // namespace tavo
