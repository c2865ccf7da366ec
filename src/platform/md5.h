#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

class FileSystem;

// Lower-case hex MD5 digest of a file's content; nullopt when it cannot be read.
std::optional<std::string> Md5File(FileSystem& fs, std::string_view path);
std::string Md5Hex(std::string_view data);

}  // namespace tavo
