#pragma once
// What the program and its GUI module agree on. The module is a shared object that
// only the desktop front end loads, so that silent, run-mode and console starts work
// on a machine without the toolkit. It links the toolkit but not the program's
// library; what it needs of the program's rules reaches it through GuiModuleHost.
// This header must not include toolkit headers: the program's library includes it.
#include <optional>
#include <string>

#include "ui/front_end.h"

namespace tavo {

inline constexpr char kGuiModuleFileName[] = "tavo-gui.so";
// Where the module is installed when it is not beside the program, relative to the
// parent of the program's directory: bin/tavo-datasetup finds lib/tavo-datasetup/.
inline constexpr char kGuiModuleInstallDirectory[] = "lib/tavo-datasetup";
// The module's one exported function. The version in the name makes a module of
// an incompatible build fail to load by name rather than crash on a call.
inline constexpr char kGuiModuleEntryName[] = "tavo_gui_create_front_end_v2";

class GuiModuleHost {
 public:
  virtual ~GuiModuleHost() = default;
  // The disc chooser's rule: `directory` as the chooser answers it (one trailing
  // separator) when it holds `fileName`; nullopt when the chooser must stay open.
  virtual std::optional<std::string> AcceptDirectory(const std::string& fileName,
                                                     const std::string& directory) const = 0;
  // True once a stop signal has come: every question then ends as if cancelled.
  virtual bool StopRequested() const = 0;
  // Becomes readable when a stop signal comes; -1 when nothing watches for one.
  virtual int StopWakeFd() const = 0;
};

// A new front end on the desktop, or nullptr with `error` set when the toolkit
// cannot start (no display). `host` outlives the front end. The toolkit is
// started by the first call and stays up for the life of the process.
using GuiModuleEntry = FrontEnd* (*)(const GuiModuleHost& host, std::string* error);

}  // namespace tavo
