#pragma once
// The storage beneath the registry: a tree of keys addressed by id, each with its
// values in creation order. Paths, views, access rights and transactions are done
// once, in registry.cpp, for every kind of store; a store only keeps the data.
//
// Names are compared ignoring ASCII case. Answers are registry status codes;
// kRegStoreError when the storage itself fails, kRegDiskFull when it has no room
// for a change.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tavo {

using RegKeyId = int64_t;

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  virtual RegKeyId RootId() const = 0;
  virtual bool Writable() const = 0;
  virtual bool KeyExists(RegKeyId key) = 0;

  // Finds the child `name` of `parent`; kRegNotFound when there is none.
  virtual long FindChild(RegKeyId parent, std::string_view name, RegKeyId& child,
                         std::string& storedName) = 0;
  virtual long AddChild(RegKeyId parent, std::string_view name, RegKeyId& child) = 0;
  virtual long SubKeyNames(RegKeyId key, std::vector<std::string>& names) = 0;
  // Removes the key's values and whole subtree, and the key itself unless `keepKey`.
  virtual long RemoveTree(RegKeyId key, bool keepKey) = 0;

  virtual long QueryValue(RegKeyId key, std::string_view name, RegValue& out) = 0;
  // Inserts, or replaces type and data of the value with that name.
  virtual long StoreValue(RegKeyId key, const RegValue& value) = 0;
  virtual long RemoveValue(RegKeyId key, std::string_view name) = 0;
  virtual long ValueAt(RegKeyId key, uint32_t index, RegValue& out) = 0;

  // Runs `body` as one write transaction; calls made while one runs join it.
  long Transact(const std::function<long()>& body);
  // The same, with its commit on disk before it answers; kRegInvalidParameter
  // while another transaction runs.
  long TransactDurably(const std::function<long()>& body);

 protected:
  virtual long BeginWrite(bool durable) = 0;
  virtual long CommitWrite() = 0;
  virtual void RollbackWrite() = 0;

 private:
  long Run(const std::function<long()>& body, bool durable);

  int depth_ = 0;
};

// The Registry interface over a store.
std::unique_ptr<Registry> MakeRegistry(std::shared_ptr<RegistryStore> store);

}  // namespace tavo
