// Registration files set up installations: a file of any content must be imported
// whole or refused with an error line, and what was imported must come back through
// an export and a second import unchanged.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/file_system.h"
#include "platform/reg_file.h"
#include "platform/registry.h"
#include "reg_arguments.h"
#include "reg_commands.h"
#include "support/memory_registry.h"

namespace {

// Reports a finding under the target name "reg_import" and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what) { tavo::fuzz::Fail("reg_import", what); }

// Lends the tool a store that outlives its command, so that the test can look into it.
class LentRegistry final : public tavo::Registry {
 public:
  // Holds only a reference, so the wrapped store must outlive this object; every call is passed
  // straight to it.
  explicit LentRegistry(tavo::Registry& inner) : inner_(inner) {}
  std::unique_ptr<tavo::RegistryKey> OpenKey(std::string_view path, uint32_t access,
                                             tavo::RegView view, long* status) override {
    return inner_.OpenKey(path, access, view, status);
  }
  std::unique_ptr<tavo::RegistryKey> CreateKey(std::string_view path, uint32_t access,
                                               tavo::RegView view, long* status) override {
    return inner_.CreateKey(path, access, view, status);
  }
  long DeleteKeyTree(std::string_view path, tavo::RegView view) override {
    return inner_.DeleteKeyTree(path, view);
  }
  bool Writable() const override { return inner_.Writable(); }
  long RunInTransaction(const std::function<long()>& body) override {
    return inner_.RunInTransaction(body);
  }
  long RunInDurableTransaction(const std::function<long()>& body) override {
    return inner_.RunInDurableTransaction(body);
  }

 private:
  tavo::Registry& inner_;
};

struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

ToolRun RunTool(tavo::FileSystem& files, tavo::Registry& store,
                const std::vector<std::string>& args) {
  tavo::RegArguments parsed;
  std::string error;
  if (!tavo::ParseRegArguments(args, parsed, error))
    Fail("the tool refuses its arguments: " + error);
  std::ostringstream out;
  std::ostringstream err;
  // The factory ignores its arguments and returns a fresh wrapper over the same `store` on each
  // call, so whatever a command writes stays in `store` after the tool drops its Registry.
  tavo::RegToolContext context{[&](bool, std::string&) -> std::unique_ptr<tavo::Registry> {
                                 return std::make_unique<LentRegistry>(store);
                               },
                               "memory", files, out, err};
  ToolRun run;
  run.status = tavo::RunRegCommand(parsed, context);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Exports HKEY_LOCAL_MACHINE through the 64-bit view to `file` and returns that file's bytes; any
// failure is a finding, since only a successfully imported store is exported.
std::string Export(tavo::FileSystem& files, tavo::Registry& store, const std::string& file) {
  const ToolRun run =
      RunTool(files, store, {"export", "HKEY_LOCAL_MACHINE", file, "/y", "/reg:64"});
  if (run.status != 0) Fail("an imported store cannot be exported: " + run.err);
  const std::optional<std::string> bytes = files.ReadFile(file);
  if (!bytes) Fail("the export wrote no file");
  return *bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavo::PosixFileSystem files;
  static const tavo::fuzz::ScratchDirectory scratch("reg");
  const std::string input = scratch.WriteInput("in.reg", data, size).string();
  const std::string exported = (scratch.Root() / "out.reg").string();

  // Both views: the 32-bit one moves Software below WOW6432Node.
  const char* view = size % 2 == 0 ? "/reg:32" : "/reg:64";
  // A fresh in-memory store for each input, so no earlier input can leave keys that this one's
  // checks would see.
  const std::unique_ptr<tavo::Registry> store = tavo::test::MakeMemoryRegistry();
  const ToolRun imported = RunTool(files, *store, {"import", input, view});
  if (imported.status != 0) {
    // A refusal must be exactly one line: for "ERROR: x\n" (size 9) the first newline is at 8 and
    // 8 + 1 equals the size. With no newline, npos + 1 wraps to 0, which differs from any
    // non-empty text.
    if (!imported.err.starts_with("ERROR: ") ||
        imported.err.find('\n') + 1 != imported.err.size()) {
      Fail("a refused import without one error line: " + imported.err);
    }
    // Refused as a whole: nothing of the file may have been written.
    const std::unique_ptr<tavo::RegistryKey> root =
        store->OpenKey("", tavo::reg_access::kRead, tavo::RegView::k64);
    tavo::RegValue value;
    // An untouched store has no subkeys under the root and no value at index 0.
    if (!root->SubKeyNames().empty() || root->EnumValue(0, value) != tavo::kRegNoMoreItems) {
      Fail("a refused import changed the store");
    }
    return 0;
  }

  // The first export is the reference text; it must also parse as a registration file on its own.
  const std::string first = Export(files, *store, exported);
  std::vector<tavo::RegFileKey> keys;
  std::string error;
  if (!tavo::ParseRegFile(first, keys, error)) Fail("an export does not read back: " + error);

  const std::unique_ptr<tavo::Registry> again = tavo::test::MakeMemoryRegistry();
  // Always imported through the 64-bit view, because the export was read through that view,
  // whichever view the first import used.
  const ToolRun reimported = RunTool(files, *again, {"import", exported, "/reg:64"});
  if (reimported.status != 0) Fail("an export cannot be imported: " + reimported.err);
  // Export overwrites the same `exported` path, so the second export is compared byte for byte
  // with the first.
  if (Export(files, *again, exported) != first) Fail("export, import and export differ");
  return 0;
}
