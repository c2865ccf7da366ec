// It keeps the same tables as the SQLite store (keys by id, values in creation
// order) so both behave alike.
#include "support/memory_registry.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/registry_store.h"
#include "platform/text.h"

namespace tavo::test {
namespace {

// Keeps every key in one map by id, each knowing its parent, its children's ids and its values in
// creation order; a write transaction is a full copy of State that is put back on rollback.
class MemoryStore final : public RegistryStore {
 public:
  MemoryStore() { state_.keys[kRoot] = Key{}; }

  void SetWritable(bool writable) { writable_ = writable; }

  RegKeyId RootId() const override { return kRoot; }
  bool Writable() const override { return writable_; }
  bool KeyExists(RegKeyId key) override { return state_.keys.count(key) != 0; }

  // Takes the first child whose name matches without regard to case, and storedName gives the
  // spelling kept at creation: asking for "software" finds "Software". A missing parent gives
  // kRegNotFound here, while AddChild, SubKeyNames, StoreValue and RemoveValue answer
  // kRegKeyDeleted.
  long FindChild(RegKeyId parent, std::string_view name, RegKeyId& child,
                 std::string& storedName) override {
    Key* key = Find(parent);
    if (!key) return kRegNotFound;
    for (RegKeyId id : key->children) {
      const Key& candidate = state_.keys.at(id);
      if (EqualsNoCase(candidate.name, name)) {
        child = id;
        storedName = candidate.name;
        return kRegOk;
      }
    }
    return kRegNotFound;
  }

  // Takes the next unused id and appends it to the parent's children; nothing here checks for a
  // child of the same name.
  long AddChild(RegKeyId parent, std::string_view name, RegKeyId& child) override {
    Key* key = Find(parent);
    if (!key) return kRegKeyDeleted;
    child = state_.nextId++;
    key->children.push_back(child);
    state_.keys[child] = Key{parent, std::string(name), {}, {}};
    return kRegOk;
  }

  // Sorted without regard to case, not in creation order; whatever `names` held is replaced.
  long SubKeyNames(RegKeyId key, std::vector<std::string>& names) override {
    const Key* found = Find(key);
    if (!found) return kRegKeyDeleted;
    names.clear();
    for (RegKeyId id : found->children) names.push_back(state_.keys.at(id).name);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    return kRegOk;
  }

  long RemoveTree(RegKeyId key, bool keepKey) override {
    Key* found = Find(key);
    if (!found) return kRegNotFound;
    // Walks a copy because each recursive call erases its id from this list; `found` stays valid,
    // since erasing other std::map entries does not move it.
    for (RegKeyId child : std::vector<RegKeyId>(found->children)) RemoveTree(child, false);
    // With keepKey the key and its id survive, emptied of values and subkeys.
    if (keepKey) {
      found->values.clear();
      found->children.clear();
      return kRegOk;
    }
    // Unlinks the id from its parent first, so no children list keeps a dead id.
    if (Key* parent = Find(found->parent)) std::erase(parent->children, key);
    state_.keys.erase(key);
    return kRegOk;
  }

  long QueryValue(RegKeyId key, std::string_view name, RegValue& out) override {
    Key* found = Find(key);
    if (!found) return kRegNotFound;
    auto value = FindValue(*found, name);
    if (value == found->values.end()) return kRegNotFound;
    out = *value;
    return kRegOk;
  }

  // A new name is appended; an existing one keeps its position and spelling and gets only the new
  // type and data, so storing "Path" over "PATH" leaves "PATH".
  long StoreValue(RegKeyId key, const RegValue& value) override {
    Key* found = Find(key);
    if (!found) return kRegKeyDeleted;
    auto existing = FindValue(*found, value.name);
    if (existing == found->values.end()) {
      found->values.push_back(value);
    } else {
      existing->type = value.type;
      existing->data = value.data;
    }
    return kRegOk;
  }

  long RemoveValue(RegKeyId key, std::string_view name) override {
    Key* found = Find(key);
    if (!found) return kRegKeyDeleted;
    auto value = FindValue(*found, name);
    if (value == found->values.end()) return kRegNotFound;
    found->values.erase(value);
    return kRegOk;
  }

  long ValueAt(RegKeyId key, uint32_t index, RegValue& out) override {
    const Key* found = Find(key);
    // Past the end, or on a missing key, the answer is kRegNoMoreItems, which ends an enumeration
    // counting up from 0.
    if (!found || index >= found->values.size()) return kRegNoMoreItems;
    out = found->values[index];
    return kRegOk;
  }

 protected:
  // Nothing reaches a disk, so a durable transaction is like any other.
  long BeginWrite(bool /*durable*/) override {
    // A full copy of every key, taken before the body writes anything.
    saved_ = state_;
    return kRegOk;
  }
  long CommitWrite() override {
    saved_.reset();
    return kRegOk;
  }
  void RollbackWrite() override {
    // Without an open snapshot a rollback changes nothing.
    if (saved_) state_ = std::move(*saved_);
    saved_.reset();
  }

 private:
  static constexpr RegKeyId kRoot = 1;

  struct Key {
    RegKeyId parent = 0;
    std::string name;
    std::vector<RegKeyId> children;
    std::vector<RegValue> values;  // creation order
  };
  struct State {
    std::map<RegKeyId, Key> keys;
    RegKeyId nextId = kRoot + 1;  // ids are never reused, so a stale handle stays stale
  };

  Key* Find(RegKeyId id) {
    auto it = state_.keys.find(id);
    return it == state_.keys.end() ? nullptr : &it->second;
  }
  static std::vector<RegValue>::iterator FindValue(Key& key, std::string_view name) {
    return std::find_if(key.values.begin(), key.values.end(),
                        [&](const RegValue& v) { return EqualsNoCase(v.name, name); });
  }

  bool writable_ = true;
  State state_;
  std::optional<State> saved_;
};

// Forwards each Registry call to the registry MakeRegistry builds over the store, and keeps its
// own pointer to the store so that SetWritable reaches it.
class MemoryRegistryImpl final : public MemoryRegistry {
 public:
  // store_ is declared before inner_, so it is built first and is ready when handed to
  // MakeRegistry.
  MemoryRegistryImpl() : store_(std::make_shared<MemoryStore>()), inner_(MakeRegistry(store_)) {}

  void SetWritable(bool writable) override { store_->SetWritable(writable); }

  std::unique_ptr<RegistryKey> OpenKey(std::string_view path, uint32_t access, RegView view,
                                       long* status) override {
    return inner_->OpenKey(path, access, view, status);
  }
  std::unique_ptr<RegistryKey> CreateKey(std::string_view path, uint32_t access, RegView view,
                                         long* status) override {
    return inner_->CreateKey(path, access, view, status);
  }
  long DeleteKeyTree(std::string_view path, RegView view) override {
    return inner_->DeleteKeyTree(path, view);
  }
  bool Writable() const override { return inner_->Writable(); }
  long RunInTransaction(const std::function<long()>& body) override {
    return inner_->RunInTransaction(body);
  }
  long RunInDurableTransaction(const std::function<long()>& body) override {
    return inner_->RunInDurableTransaction(body);
  }

 private:
  std::shared_ptr<MemoryStore> store_;
  std::unique_ptr<Registry> inner_;
};

}  // namespace

// Each call gives a fresh registry holding only the root key.
std::unique_ptr<MemoryRegistry> MakeMemoryRegistry() {
  return std::make_unique<MemoryRegistryImpl>();
}

}  // namespace tavo::test
