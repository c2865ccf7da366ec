#include "engine/install_helper.h"

#include "platform/file_system.h"

namespace tavo {

CInstallHelper::CInstallHelper(const Platform& platform, UserInterface& ui)
    : platform_(platform), ui_(ui) {}

CInstallHelper::~CInstallHelper() { CloseLog(); }

}  // namespace tavo
