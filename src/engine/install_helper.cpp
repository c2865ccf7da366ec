#include "engine/install_helper.h"

#include "platform/file_system.h"
#include "platform/paths.h"

namespace tavo {

CInstallHelper::CInstallHelper(const Platform& platform, UserInterface& ui)
    : sourceDir(DirectoryOf(platform.system.ProgramPath())), platform_(platform), ui_(ui) {}

CInstallHelper::~CInstallHelper() { log_.CloseLog(); }

}  // namespace tavo
