#pragma once
// Carrying out the replacements recorded for the next start of the system.
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "platform/registry.h"

namespace tavo {

// Exit statuses of tavo-replace-pending.
inline constexpr int kPendingAllDone = 0;      // every pair carried out, or nothing left to do
inline constexpr int kPendingSomeFailed = 1;   // a pair failed or was not the setup's; dropped
inline constexpr int kPendingStoreFailed = 2;  // the store refused, unreadable or not cleared

// Why the store `storeFile` cannot be trusted to say what is replaced: it, or its
// write-ahead log, belongs to neither root nor `user`, or its group or others may
// write it. Empty when it can.
std::string StoreRefusal(const FileSystem& fs, const std::string& storeFile, uint32_t user);

// Carries out every pending pair in order, then removes exactly those pairs from
// the store. Only a waiting file of the setup (IsWaitingFileName) renamed over the
// file of its own directory is carried out; any other pair is reported on `err` and
// dropped. A pair that cannot be carried out is reported as one line and dropped,
// so that no pair is tried at every start for ever; a pair whose target directory
// or new file has gone is dropped as having nothing left to do. Each replacement
// done is reported on `out`.
int CarryOutPendingRenames(Registry& registry, FileSystem& fs, std::ostream& out,
                           std::ostream& err);

}  // namespace tavo
