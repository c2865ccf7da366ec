#pragma once
// Runs external programs while keeping the setup dialog alive.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tavo {

class StatusWindow;

inline constexpr int64_t kWaitForever = -1;
inline constexpr int kShowHidden = 0;  // showWindow: the program shows nothing

// Exit code of the program; the system's error code when it cannot start (2 for a
// missing program); 0 when timeoutMs is 0 (the program goes on). With timeoutMs -1
// and a visible main window, polls once a second through StatusWindow::Pump for at
// most 24 hours and terminates the program with -1 on a cancel (answering -1, or
// 259 while it is still ending); otherwise waits timeoutMs without polling.
// showWindow kShowHidden makes the program hidden (options.hidden is replaced by it);
// options add environment entries. A stop signal ends the wait and the program (with
// its process group), answering -1; once one has arrived no program is started.
int32_t RunProcess(const Platform& platform, StatusWindow* mainWindow,
                   const std::string& commandLine, int showWindow, int64_t timeoutMs,
                   const ProcessOptions& options = {});

// Runs `commandText` with /bin/sh as a script file named "~setup~tmp.bat", created
// new and readable by the owner only in a private directory made under %TEMP%;
// answers as RunProcess, 0 for an empty text, -1 when the file cannot be written.
// The file and its directory are removed afterwards.
int32_t RunBatchCommand(const Platform& platform, StatusWindow* mainWindow,
                        const std::string& commandText, int showWindow, int64_t timeoutMs);

}  // namespace tavo
