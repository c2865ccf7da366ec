#pragma once
// A settings store held in memory, for the fuzzer, which imports thousands of files
// a second. Unit tests use the SQLite store in a temporary directory instead; the
// registry tests run one suite on both stores so that this one cannot drift.
#include <memory>

#include "platform/registry.h"

namespace tavo::test {

class MemoryRegistry : public Registry {
 public:
  // false: behaves like a store this process may only read (fill it first).
  virtual void SetWritable(bool writable) = 0;
};
std::unique_ptr<MemoryRegistry> MakeMemoryRegistry();

}  // namespace tavo::test
