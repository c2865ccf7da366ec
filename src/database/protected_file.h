#pragma once
// Files the program trusts: the credentials file holds the passwords, the digest file
// decides which packages run with the administrator login. Whoever may change such a
// file, or read the passwords, could take those over; such a file is not used.
#include <optional>
#include <string>

namespace tavo {

struct Platform;

// The words of the log for the first rule the file at `path` breaks, or nullopt when
// it may be used. The file must belong to the user running the program or to root
// and must not be writable by group or others; when `privateToOwner`, it must not be
// readable by them either. A file whose status cannot be read is "not found".
std::optional<std::string> ProtectedFileRefusal(const Platform& platform, const std::string& path,
                                                bool privateToOwner);

}  // namespace tavo
