#pragma once
// HKEY_LOCAL_MACHINE, kept in a store. Key and value names ignore case. Paths are
// relative to HKLM and use '\' between keys (a '/' is an ordinary character).
//
// Views: this program is a 32-bit program. In the 32-bit view "Software\X" lives
// under "Software\WOW6432Node\X" of the store; the 64-bit view reads the store's
// paths unchanged. Status codes are those of the Windows registry calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

enum class RegType : uint32_t {
  kNone = 0,
  kString = 1,        // REG_SZ
  kExpandString = 2,  // REG_EXPAND_SZ
  kBinary = 3,        // REG_BINARY
  kDword = 4,         // REG_DWORD
  kMultiString = 7,   // REG_MULTI_SZ
};

enum class RegView { k32, k64 };

// Access masks as the registry knows them.
namespace reg_access {
inline constexpr uint32_t kQueryValue = 0x0001;
inline constexpr uint32_t kSetValue = 0x0002;
inline constexpr uint32_t kCreateSubKey = 0x0004;
inline constexpr uint32_t kEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kDelete = 0x10000;
inline constexpr uint32_t kRead = 0x20019;
inline constexpr uint32_t kWrite = 0x20006;
inline constexpr uint32_t kAllAccess = 0xF003F;
inline constexpr uint32_t kWow64_64Key = 0x0100;  // selects the 64-bit view
inline constexpr uint32_t kWow64_32Key = 0x0200;  // selects the 32-bit view
// True when `access` asks for anything beyond reading.
bool WantsWrite(uint32_t access);
}  // namespace reg_access

// Status codes.
inline constexpr long kRegOk = 0;
inline constexpr long kRegNotFound = 2;
inline constexpr long kRegAccessDenied = 5;
inline constexpr long kRegInvalidParameter = 87;
inline constexpr long kRegMoreData = 234;
inline constexpr long kRegNoMoreItems = 259;
inline constexpr long kRegKeyDeleted = 1018;  // the key was deleted while open
inline constexpr long kRegStoreError = 1009;  // ERROR_BADDB: the store failed
inline constexpr long kRegDiskFull = 112;      // ERROR_DISK_FULL: no room to store a change

struct RegValue {
  std::string name;
  RegType type = RegType::kNone;
  std::vector<uint8_t> data;  // as Windows keeps it: strings UTF-16LE with terminator
};

// Data encoders and decoders in Windows' byte layout.
std::vector<uint8_t> RegStringData(std::string_view utf8);  // with terminating null
std::vector<uint8_t> RegDwordData(uint32_t value);
std::vector<uint8_t> RegMultiStringData(const std::vector<std::string>& items);
// String data up to the first null (or the end). Bytes of a text that are not
// UTF-8 are kept as lone surrogates U+DC80 to U+DCFF and come back as they were;
// other invalid UTF-16 is replaced.
std::string RegDataToString(const std::vector<uint8_t>& data);
std::optional<uint32_t> RegDataToDword(const std::vector<uint8_t>& data);
std::vector<std::string> RegDataToMultiString(const std::vector<uint8_t>& data);

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Path of the key in the store (after the view mapping), spelled as stored.
  virtual const std::string& StorePath() const = 0;
  // Empty name: the key's default value. kRegNotFound when the value is missing;
  // every call answers kRegKeyDeleted once the key has been deleted.
  virtual long QueryValue(std::string_view name, RegValue& out) const = 0;
  // SetValue and DeleteValue need kSetValue in the access the key was opened with,
  // DeleteTree any write right (kRegAccessDenied otherwise). Overwriting keeps the
  // value's first spelling and its place.
  virtual long SetValue(std::string_view name, RegType type, const std::vector<uint8_t>& data) = 0;
  virtual long DeleteValue(std::string_view name) = 0;
  // Values in a stable order (creation order); kRegNoMoreItems past the end.
  virtual long EnumValue(uint32_t index, RegValue& out) const = 0;
  // Names of direct subkeys, in name order ignoring case; empty on failure.
  virtual std::vector<std::string> SubKeyNames() const = 0;
  // Opens the direct subkey `name` for reading, found from this key rather than from
  // the root, so that walking a tree costs the same at any depth. nullptr when it is
  // missing (or this key was deleted).
  virtual std::unique_ptr<RegistryKey> OpenSubKey(std::string_view name) const = 0;
  // Deletes the subkey `name` (may be a path) with all its subkeys and values.
  // An empty name empties this key (all values and subkeys) but keeps it.
  virtual long DeleteTree(std::string_view name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing key; `access` decides whether writes are allowed (a write
  // through a key opened for reading answers kRegAccessDenied). nullptr with
  // `status` set when the key is missing or access is refused: asking for write
  // access to a store this process cannot change is refused. kWow64_64Key or
  // kWow64_32Key in `access` override `view`. An empty path is HKLM itself.
  virtual std::unique_ptr<RegistryKey> OpenKey(std::string_view path, uint32_t access, RegView view,
                                               long* status = nullptr) = 0;
  // Opens the key, creating it and its missing parents (one transaction).
  virtual std::unique_ptr<RegistryKey> CreateKey(std::string_view path, uint32_t access,
                                                 RegView view, long* status = nullptr) = 0;
  // Deletes the key with its whole subtree.
  virtual long DeleteKeyTree(std::string_view path, RegView view) = 0;
  // True when this process may change the store.
  virtual bool Writable() const = 0;
  // Runs `body` as one transaction: its writes (through this store and the keys it
  // opened) take effect together when it answers kRegOk, and not at all when it
  // answers anything else, throws, or the store fails. Calls inside join it.
  virtual long RunInTransaction(const std::function<long()>& body) = 0;
  // The same, and the commit is on disk before it answers kRegOk: it survives a
  // power cut, not only the end of the process. Not inside another transaction
  // (kRegInvalidParameter), whose commit could not be made durable any more.
  virtual long RunInDurableTransaction(const std::function<long()>& body) = 0;
};

// Maps a path of a view to the store's path ("Software\X" -> "Software\WOW6432Node\X"
// in the 32-bit view; a path already below WOW6432Node stays as it is). Empty
// components (doubled or outer '\') are dropped.
std::string RegStorePath(std::string_view path, RegView view);

enum class StoreOpening {
  kCreate,    // created with its parent directory when missing (tavo-reg)
  kExisting,  // refused when missing
  kReadOnly,  // refused when missing; written by nobody through it
  kSnapshot,  // a copy in memory that leaves the store's directory untouched
};
// The SQLite store in `file`. Every write is one transaction; several processes
// may read and write at once. nullptr with `error` set when it cannot be opened.
std::unique_ptr<Registry> OpenSqliteRegistry(const std::string& file, std::string* error,
                                             StoreOpening how = StoreOpening::kCreate);
// TAVO_REGISTRY, or /var/lib/tavo/registry.db when it is unset or empty.
std::string DefaultRegistryFile();

}  // namespace tavo
