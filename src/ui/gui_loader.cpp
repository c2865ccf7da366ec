/*
 * Finds the GUI module among candidate paths, loads each path once with dlopen and looks up its
 * versioned entry. It calls the entry with a ModuleHost that gives the module the disc chooser's
 * rule and the stop signals. The front end it returns is wrapped together with that host, so the
 * host lives as long as the front end. GuiModuleCandidates turns a program path into the places to
 * look, and LoadGuiFrontEnd uses the running program's path.
 */
#include "ui/gui_loader.h"

#include <dlfcn.h>

#include <map>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"
#include "platform/system_info.h"
#include "ui/auxiliary_dialogs.h"
#include "ui/gui/gui_module.h"

namespace tavo {
namespace {

// What the module needs of the program: the disc chooser's rule and the stop signals.
class ModuleHost final : public GuiModuleHost {
 public:
  // `stop` may be null: then no stop is ever requested and the wake descriptor is -1.
  ModuleHost(const FileSystem& fs, const StopSignals* stop) : fs_(fs), stop_(stop) {}
  std::optional<std::string> AcceptDirectory(const std::string& fileName,
                                             const std::string& directory) const override {
    // Builds a CDirSelectDlg over fs_ for fileName with two empty strings and answers its Accept
    // of `directory`.
    return CDirSelectDlg(fs_, "", "", fileName).Accept(directory);
  }
  bool StopRequested() const override { return stop_ != nullptr && stop_->Requested(); }
  int StopWakeFd() const override { return stop_ != nullptr ? stop_->WakeFd() : -1; }

 private:
  const FileSystem& fs_;
  const StopSignals* stop_;
};

// Keeps the host alive as long as the module's front end that uses it.
class LoadedGuiFrontEnd final : public FrontEnd {
 public:
  LoadedGuiFrontEnd(std::unique_ptr<ModuleHost> rule, std::unique_ptr<FrontEnd> module)
      : rule_(std::move(rule)), module_(std::move(module)) {}
  DialogView& View() override { return module_->View(); }
  UserInterface& Ui() override { return module_->Ui(); }

 private:
  // Declared before module_, so it is destroyed after it: the module's front end never outlives
  // the host it was given.
  std::unique_ptr<ModuleHost> rule_;
  std::unique_ptr<FrontEnd> module_;
};

// A null `error` is allowed; the text is then dropped.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The entry of the module at `path`, loaded once per process. The module is never
// unloaded: the toolkit registers types and handlers that outlive any front end.
GuiModuleEntry OpenModule(const std::string& path, std::string* error) {
  // Keyed by the resolved path. Only successes are stored, so a failed path is tried again on the
  // next call.
  static std::map<std::string, GuiModuleEntry> opened;
  if (auto it = opened.find(path); it != opened.end()) return it->second;
  // RTLD_NOW resolves every symbol at load time, so missing toolkit libraries fail here and not
  // later at a call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, hence the fallback text.
    const char* why = dlerror();
    SetError(error, "cannot load the GUI module " + path + ": " + (why ? why : "unknown error"));
    return nullptr;
  }
  auto entry = reinterpret_cast<GuiModuleEntry>(dlsym(handle, kGuiModuleEntryName));
  if (!entry) {
    // The handle is closed only here, when it has no entry. A loaded module stays open.
    dlclose(handle);
    SetError(error,
             path + " is not a GUI module of this program (it has no " + kGuiModuleEntryName + ")");
    return nullptr;
  }
  opened[path] = entry;
  return entry;
}

}  // namespace

// For example, "/opt/t/bin/tavo-datasetup" gives "/opt/t/bin/tavo-gui.so" and then
// "/opt/t/lib/tavo-datasetup/tavo-gui.so". A program whose directory has no parent looks under
// "/".
std::vector<std::string> GuiModuleCandidates(const std::string& programPath) {
  if (programPath.empty()) return {};
  const std::string dir = DirectoryOf(programPath);
  const std::string parent = DirectoryOf(StripTrailingSeparators(dir));
  return {JoinPath(dir, kGuiModuleFileName),
          JoinPath(JoinPath(parent.empty() ? "/" : parent, kGuiModuleInstallDirectory),
                   kGuiModuleFileName)};
}

std::unique_ptr<FrontEnd> LoadGuiFrontEndFrom(const std::vector<std::string>& candidates,
                                              const FileSystem& fs, std::string* error,
                                              const StopSignals* stop) {
  std::string path;
  for (const std::string& candidate : candidates) {
    if (fs.FileExists(candidate)) {
      // The first existing candidate wins, and its resolved form is what OpenModule caches by.
      path = fs.Resolve(candidate);
      break;
    }
  }
  if (path.empty()) {
    // The error names each directory that was searched; with no candidates it names none.
    std::string places;
    for (const std::string& candidate : candidates) {
      places += (places.empty() ? "" : ", ") + DirectoryOf(candidate);
    }
    SetError(error, std::string("the GUI module ") + kGuiModuleFileName + " was not found" +
                        (places.empty() ? "" : " (looked in " + places + ")"));
    return nullptr;
  }
  const GuiModuleEntry entry = OpenModule(path, error);
  if (!entry) return nullptr;
  auto rule = std::make_unique<ModuleHost>(fs, stop);
  std::string why;
  // The reference to *rule stays valid after rule is moved below, because moving a unique_ptr does
  // not move the ModuleHost it holds.
  std::unique_ptr<FrontEnd> module(entry(*rule, &why));
  if (!module) {
    SetError(error, why.empty() ? "the GUI module could not start" : why);
    return nullptr;
  }
  return std::make_unique<LoadedGuiFrontEnd>(std::move(rule), std::move(module));
}

std::unique_ptr<FrontEnd> LoadGuiFrontEnd(const FileSystem& fs, std::string* error,
                                          const StopSignals* stop) {
  // The program's own file names the directory the module was installed with.
  return LoadGuiFrontEndFrom(GuiModuleCandidates(PosixSystemInfo().ProgramPath()), fs, error, stop);
}

}  // namespace tavo
