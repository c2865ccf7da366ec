/*
 * Converts registry data to and from Windows' byte layout (UTF-16LE strings with a terminator,
 * little-endian dwords, NUL-separated multi-strings) and serves Registry and RegistryKey from a
 * shared RegistryStore. StoreRegistry turns a key path into store components, adding WOW6432Node
 * for the 32-bit view, and walks them from the store's root with FindKey, or with FindOrAddKey
 * when creating. Each StoreKey holds the shared store, a key id, the path as the store spells it,
 * and the access mask it was opened with. Every change runs through RegistryStore::Transact, where
 * only the outermost call begins, commits or rolls back. A key removed after it was opened answers
 * kRegKeyDeleted.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/registry_store.h"
#include "platform/text.h"

namespace tavo {

namespace reg_access {
// True when any of the set-value, create-subkey, create-link, delete, write-DAC or write-owner
// bits is present. OpenKey uses it to refuse write access to a read-only store, and DeleteTree
// uses it as its access check.
bool WantsWrite(uint32_t access) {
  constexpr uint32_t kCreateLink = 0x0020;
  constexpr uint32_t kWriteDac = 0x40000;
  constexpr uint32_t kWriteOwner = 0x80000;
  return (access & (kSetValue | kCreateSubKey | kCreateLink | kDelete | kWriteDac | kWriteOwner)) !=
         0;
}
}  // namespace reg_access

// ---- Data in Windows' byte layout ----

namespace {

// Bytes of a text that are not UTF-8 (a Latin-1 path, say) are kept as lone
// surrogates, so that reading the data back gives the same bytes.
void AppendUtf16Le(std::vector<uint8_t>& out, std::string_view utf8) {
  // Each unit goes out low byte first, so "A" gives 41 00, followed by the 00 00 terminator.
  for (char16_t unit : Utf8ToUtf16(utf8, NotUtf8::kKeepBytes)) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  // The terminator is always added, so an empty text still gives the two bytes 00 00.
  out.push_back(0);
  out.push_back(0);
}

// UTF-16 units of the data; a trailing odd byte cannot be part of one.
std::u16string Utf16Units(const std::vector<uint8_t>& data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  // The i + 1 bound drops an odd last byte; five bytes give two units.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  return units;
}

}  // namespace

std::vector<uint8_t> RegStringData(std::string_view utf8) {
  std::vector<uint8_t> data;
  AppendUtf16Le(data, utf8);
  return data;
}

std::vector<uint8_t> RegDwordData(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> RegMultiStringData(const std::vector<std::string>& items) {
  std::vector<uint8_t> data;
  for (const std::string& item : items) AppendUtf16Le(data, item);
  // The empty string that ends the list: {"a"} gives 61 00 00 00 00 00.
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::string RegDataToString(const std::vector<uint8_t>& data) {
  std::u16string units = Utf16Units(data);
  // find gives npos when there is no NUL, and min then keeps every unit; with a NUL, the units
  // from the first one on are dropped.
  units.resize(std::min(units.size(), units.find(u'\0')));
  return Utf16ToUtf8(units, NotUtf8::kKeepBytes);
}

std::optional<uint32_t> RegDataToDword(const std::vector<uint8_t>& data) {
  // Only exactly four bytes count as a dword; three or eight bytes give nullopt.
  if (data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

std::vector<std::string> RegDataToMultiString(const std::vector<uint8_t>& data) {
  const std::u16string units = Utf16Units(data);
  std::vector<std::string> items;
  size_t begin = 0;
  while (begin < units.size()) {
    size_t end = units.find(u'\0', begin);
    // An empty item therefore ends the list wherever it stands, so {"a", "", "b"} written by
    // RegMultiStringData reads back as {"a"}.
    if (end == begin) break;  // the empty string that ends the list
    // Data without a final NUL still yields its last item, running to the end.
    if (end == std::u16string::npos) end = units.size();
    items.push_back(
        Utf16ToUtf8(std::u16string_view(units).substr(begin, end - begin), NotUtf8::kKeepBytes));
    begin = end + 1;
  }
  return items;
}

// ---- Paths and views ----

namespace {

// Key paths are written with '\'; doubled, leading and trailing ones name nothing.
constexpr std::string_view kKeySeparator = "\\";

// The store's components for a path of a view: a 32-bit program's Software lives
// under Software\WOW6432Node, the way 64-bit Windows redirects it.
std::vector<std::string> StoreComponents(std::string_view path, RegView view) {
  std::vector<std::string> components = SplitNonEmpty(path, kKeySeparator);
  // For k32, "Software\X" becomes "Software\WOW6432Node\X", while "Software\WOW6432Node\X" stays
  // as it is and is not redirected twice; k64 paths never change.
  const bool redirected = view == RegView::k32 && !components.empty() &&
                          EqualsNoCase(components[0], "Software") &&
                          !(components.size() > 1 && EqualsNoCase(components[1], "WOW6432Node"));
  if (redirected) components.insert(components.begin() + 1, "WOW6432Node");
  return components;
}

RegView EffectiveView(uint32_t access, RegView view) {
  // The 64-bit flag is tested first, so when both flags are set the 64-bit view wins.
  if (access & reg_access::kWow64_64Key) return RegView::k64;
  if (access & reg_access::kWow64_32Key) return RegView::k32;
  return view;
}

// Follows `components` down from `from`; `path` receives the stored spelling.
long FindKey(RegistryStore& store, RegKeyId from, const std::vector<std::string>& components,
             RegKeyId& id, std::string& path) {
  std::vector<std::string> stored;
  id = from;
  for (const std::string& component : components) {
    std::string name;
    // FindChild overwrites id with the child's id, so each step searches below the one before; the
    // first failing code ends the walk.
    if (long rc = store.FindChild(id, component, id, name); rc != kRegOk) return rc;
    stored.push_back(std::move(name));
  }
  path = JoinWith(stored, kKeySeparator);
  return kRegOk;
}

// Like FindKey, adding the components that are missing. Call inside a transaction.
long FindOrAddKey(RegistryStore& store, const std::vector<std::string>& components, RegKeyId& id,
                  std::string& path) {
  std::vector<std::string> stored;
  id = store.RootId();
  for (const std::string& component : components) {
    std::string name;
    long rc = store.FindChild(id, component, id, name);
    // A missing component is added under the spelling asked for. Any other error is returned, and
    // the enclosing transaction then rolls back the keys already added.
    if (rc == kRegNotFound) {
      rc = store.AddChild(id, component, id);
      name = component;
    }
    if (rc != kRegOk) return rc;
    stored.push_back(std::move(name));
  }
  path = JoinWith(stored, kKeySeparator);
  return kRegOk;
}

class StoreKey final : public RegistryKey {
 public:
  StoreKey(std::shared_ptr<RegistryStore> store, RegKeyId id, std::string path, uint32_t access)
      : store_(std::move(store)), id_(id), path_(std::move(path)), access_(access) {}

  const std::string& StorePath() const override { return path_; }

  long QueryValue(std::string_view name, RegValue& out) const override {
    return DeletedOr(store_->QueryValue(id_, name, out), kRegNotFound);
  }

  long SetValue(std::string_view name, RegType type, const std::vector<uint8_t>& data) override {
    if (!MaySetValues()) return kRegAccessDenied;
    const RegValue value{std::string(name), type, data};
    // Existence is checked inside the transaction, so a key deleted since it was opened gives
    // kRegKeyDeleted instead of a write to a dead id.
    return store_->Transact(
        [&] { return store_->KeyExists(id_) ? store_->StoreValue(id_, value) : kRegKeyDeleted; });
  }

  long DeleteValue(std::string_view name) override {
    if (!MaySetValues()) return kRegAccessDenied;
    return store_->Transact(
        [&] { return store_->KeyExists(id_) ? store_->RemoveValue(id_, name) : kRegKeyDeleted; });
  }

  long EnumValue(uint32_t index, RegValue& out) const override {
    return DeletedOr(store_->ValueAt(id_, index, out), kRegNoMoreItems);
  }

  std::vector<std::string> SubKeyNames() const override {
    std::vector<std::string> names;
    // Any error yields an empty list, so a deleted key looks the same as a key without subkeys.
    if (store_->SubKeyNames(id_, names) != kRegOk) names.clear();
    return names;
  }

  std::unique_ptr<RegistryKey> OpenSubKey(std::string_view name) const override {
    RegKeyId child = 0;
    std::string stored;
    if (store_->FindChild(id_, name, child, stored) != kRegOk) return nullptr;
    // An empty path_ is the root, whose children need no leading separator.
    std::string path = path_.empty() ? std::move(stored) : path_ + std::string(kKeySeparator) + stored;
    // A subkey is always opened read-only, whatever this key's access, so its SetValue and
    // DeleteValue answer kRegAccessDenied.
    return std::make_unique<StoreKey>(store_, child, std::move(path), reg_access::kRead);
  }

  long DeleteTree(std::string_view name) override {
    // DeleteTree accepts any write-like access bit, not only kSetValue as value changes require.
    if (!reg_access::WantsWrite(access_) || !store_->Writable()) return kRegAccessDenied;
    const std::vector<std::string> components = SplitNonEmpty(name, kKeySeparator);
    return store_->Transact([&] {
      if (!store_->KeyExists(id_)) return kRegKeyDeleted;
      RegKeyId target = 0;
      std::string ignored;
      if (long rc = FindKey(*store_, id_, components, target, ignored); rc != kRegOk) {
        return rc;
      }
      // An empty name targets this key itself, and the second argument tells RemoveTree so.
      return store_->RemoveTree(target, components.empty());
    });
  }

 private:
  bool MaySetValues() const { return (access_ & reg_access::kSetValue) != 0 && store_->Writable(); }
  // A miss on a key that no longer exists is reported as such.
  long DeletedOr(long rc, long missing) const {
    return rc == missing && !store_->KeyExists(id_) ? kRegKeyDeleted : rc;
  }

  std::shared_ptr<RegistryStore> store_;
  RegKeyId id_;
  std::string path_;
  uint32_t access_;
};

class StoreRegistry final : public Registry {
 public:
  explicit StoreRegistry(std::shared_ptr<RegistryStore> store) : store_(std::move(store)) {}

  std::unique_ptr<RegistryKey> OpenKey(std::string_view path, uint32_t access, RegView view,
                                       long* status) override {
    // Write access to a store that cannot be changed is refused before any lookup.
    if (reg_access::WantsWrite(access) && !store_->Writable()) {
      return Fail(status, kRegAccessDenied);
    }
    RegKeyId id = 0;
    std::string stored;
    const long rc = FindKey(*store_, store_->RootId(),
                            StoreComponents(path, EffectiveView(access, view)), id, stored);
    if (rc != kRegOk) return Fail(status, rc);
    return Opened(status, id, std::move(stored), access);
  }

  std::unique_ptr<RegistryKey> CreateKey(std::string_view path, uint32_t access, RegView view,
                                         long* status) override {
    long rc = kRegOk;
    std::unique_ptr<RegistryKey> key = OpenKey(path, access, view, &rc);
    // An existing key, or any failure other than kRegNotFound, ends the call here; only a missing
    // key goes on to be created.
    if (key || rc != kRegNotFound) return key ? Opened(status, std::move(key)) : Fail(status, rc);
    if (!store_->Writable()) return Fail(status, kRegAccessDenied);

    const std::vector<std::string> components = StoreComponents(path, EffectiveView(access, view));
    RegKeyId id = 0;
    std::string stored;
    // The walk starts again from the root inside the transaction, so keys that appeared after
    // OpenKey are found rather than added a second time.
    rc = store_->Transact([&] { return FindOrAddKey(*store_, components, id, stored); });
    if (rc != kRegOk) return Fail(status, rc);
    return Opened(status, id, std::move(stored), access);
  }

  long DeleteKeyTree(std::string_view path, RegView view) override {
    const std::vector<std::string> components = StoreComponents(path, view);
    // No components means the root itself, which is never deleted; a read-only store refuses as
    // well.
    if (components.empty() || !store_->Writable()) return kRegAccessDenied;  // never HKLM
    return store_->Transact([&] {
      RegKeyId id = 0;
      std::string ignored;
      if (long rc = FindKey(*store_, store_->RootId(), components, id, ignored); rc != kRegOk) {
        return rc;
      }
      return store_->RemoveTree(id, false);
    });
  }

  bool Writable() const override { return store_->Writable(); }

  long RunInTransaction(const std::function<long()>& body) override {
    // A store that cannot be changed refuses every write anyway.
    if (!store_->Writable()) return body();
    return store_->Transact(body);
  }
  long RunInDurableTransaction(const std::function<long()>& body) override {
    if (!store_->Writable()) return body();
    return store_->TransactDurably(body);
  }

 private:
  static std::unique_ptr<RegistryKey> Fail(long* status, long rc) {
    if (status) *status = rc;
    return nullptr;
  }
  static std::unique_ptr<RegistryKey> Opened(long* status, std::unique_ptr<RegistryKey> key) {
    if (status) *status = kRegOk;
    return key;
  }
  std::unique_ptr<RegistryKey> Opened(long* status, RegKeyId id, std::string path,
                                      uint32_t access) {
    return Opened(status, std::make_unique<StoreKey>(store_, id, std::move(path), access));
  }

  std::shared_ptr<RegistryStore> store_;
};

}  // namespace

std::string RegStorePath(std::string_view path, RegView view) {
  return JoinWith(StoreComponents(path, view), kKeySeparator);
}

std::string DefaultRegistryFile() {
  const char* file = std::getenv("TAVO_REGISTRY");
  // An unset or empty TAVO_REGISTRY falls back to the fixed path.
  return file && *file ? file : "/var/lib/tavo/registry.db";
}

long RegistryStore::Transact(const std::function<long()>& body) {
  // A nested call only runs its body; the outermost Run commits or rolls back the whole.
  if (depth_ > 0) return body();
  return Run(body, false);
}

long RegistryStore::TransactDurably(const std::function<long()>& body) {
  // A durable transaction cannot nest, because the outer one decides how its commit is made.
  if (depth_ > 0) return kRegInvalidParameter;
  return Run(body, true);
}

long RegistryStore::Run(const std::function<long()>& body, bool durable) {
  // If BeginWrite fails, its code is returned and the body never runs.
  if (long rc = BeginWrite(durable); rc != kRegOk) return rc;
  ++depth_;
  long rc = kRegOk;
  try {
    rc = body();
  } catch (...) {
    --depth_;
    RollbackWrite();
    throw;
  }
  --depth_;
  // The commit happens only after a successful body; a failing body or a failing commit both end
  // in a rollback.
  if (rc == kRegOk) rc = CommitWrite();
  if (rc != kRegOk) RollbackWrite();
  return rc;
}

std::unique_ptr<Registry> MakeRegistry(std::shared_ptr<RegistryStore> store) {
  return std::make_unique<StoreRegistry>(std::move(store));
}

}  // namespace tavo
