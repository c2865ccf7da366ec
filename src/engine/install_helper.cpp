#include "engine/install_helper.h"

#include "platform/file_system.h"
#include "platform/paths.h"

namespace tavo {

CInstallHelper::CInstallHelper(const Platform& platform, UserInterface& ui)
    : platform_(platform), ui_(ui), run_(DirectoryOf(platform.system.ProgramPath())) {}

CInstallHelper::~CInstallHelper() { log_.CloseLog(); }

}  // namespace tavo
