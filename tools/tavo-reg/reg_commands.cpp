/*
 * Carries out one parsed tavo-reg command against the registry store and the file system.
 * RunRegCommand builds a RegTool, whose Run dispatches on the verb. Each command turns the key
 * name into a store path and checks its inputs before it opens the store, read-only for query and
 * export. Every failure is thrown as a ToolError, caught once in RunRegCommand and printed as a
 * single ERROR line with exit status 1. Writes that touch several entries run inside the store's
 * RunInTransaction, which receives the status their work returns.
 */
#include "reg_commands.h"

#include <cstdio>
#include <stdexcept>

#include "platform/last_error.h"
#include "platform/reg_file.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr long kRegAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
constexpr const char* kDone = "The operation completed successfully.\n";
constexpr const char* kRootName = "HKEY_LOCAL_MACHINE";

// A failed command; its text becomes the "ERROR: " line.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Maps registry statuses to the messages shown after "ERROR: ". An unlisted status N is shown as
// "Registry error N."
std::string StatusText(long status) {
  switch (status) {
    case kRegNotFound:
      return "The system was unable to find the specified registry key or value.";
    case kRegAccessDenied:
      return "Access is denied.";
    case kRegKeyDeleted:
      return "The key was deleted while it was in use.";
    case kRegStoreError:
      return "The registry store failed.";
    case kRegDiskFull:
      return "The registry store cannot take the change: no space left on device.";
    default:
      return "Registry error " + std::to_string(status) + ".";
  }
}

void Check(long status) {
  if (status != kRegOk) throw ToolError(StatusText(status));
}

// Throws instead of returning empty, so every command can use the result directly. Names under any
// root other than HKLM are refused here.
std::string StorePathOf(const std::string& fullName) {
  std::optional<std::string> path = LocalMachinePath(fullName);
  if (!path) {
    throw ToolError("Invalid key name \"" + fullName +
                    "\": only HKLM and HKEY_LOCAL_MACHINE are kept in this registry.");
  }
  return *path;
}

// The empty store path stands for the root itself. So "" gives HKEY_LOCAL_MACHINE, and
// "Software\X" gives HKEY_LOCAL_MACHINE\Software\X.
std::string FullName(const std::string& storePath) {
  return storePath.empty() ? kRootName : std::string(kRootName) + "\\" + storePath;
}

// Names and texts reach a terminal: their control characters are shown as \xHH.
std::string ShownName(const std::string& valueName) {
  // An empty name is the default value and is shown as (Default).
  return valueName.empty() ? "(Default)" : PrintableText(valueName);
}

std::string ShownKey(const std::string& storePath) { return PrintableText(FullName(storePath)); }

// ---- Data given with /t and /d ----

struct TypedData {
  RegType type;
  std::vector<uint8_t> data;
};

// Example: "0x1F" drops the prefix and parses "1F" as 31. "4294967296" passes the ten-digit limit
// but exceeds 0xFFFFFFFF, so it is refused. The character check refuses signs, spaces and a bare
// "0x" before stoull sees them.
uint32_t ParseDword(const std::string& text) {
  const bool hex = StartsWithNoCase(text, "0x");
  const std::string digits = hex ? text.substr(2) : text;
  const bool valid =
      !digits.empty() && digits.size() <= (hex ? 8u : 10u) &&
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
  const unsigned long long value = valid ? std::stoull(digits, nullptr, hex ? 16 : 10) : 0;
  if (!valid || value > 0xFFFFFFFFull) {
    throw ToolError("Invalid REG_DWORD data \"" + text +
                    "\": give a number from 0 to 4294967295, in decimal or as 0x hex.");
  }
  return static_cast<uint32_t>(value);
}

// An empty string is valid and gives no bytes. Otherwise each pair becomes one byte, so "0aFF"
// gives 0x0A 0xFF; an odd length such as "abc" is refused.
std::vector<uint8_t> ParseBinary(const std::string& text) {
  const bool valid =
      text.size() % 2 == 0 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (!valid) {
    throw ToolError("Invalid REG_BINARY data \"" + text + "\": give pairs of hex digits.");
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The separator is the two typed characters backslash and 0, not a NUL byte. So "a\0b" gives {"a",
// "b"}, while "a\0\0b" has an empty middle item and is refused. Empty data gives an empty list.
std::vector<std::string> ParseMultiString(const std::string& text) {
  if (text.empty()) return {};
  std::vector<std::string> items = SplitAt(text, "\\0");
  for (const std::string& item : items) {
    // An empty item would end the list early for every reader.
    if (item.empty()) {
      throw ToolError("Invalid REG_MULTI_SZ data \"" + text + "\": an item is empty.");
    }
  }
  return items;
}

// Without /t the type is REG_SZ, and without /d the data is empty. REG_DWORD alone checks whether
// /d was given, so an omitted /d gives 0 instead of a parse error on the empty string.
TypedData ParseTypedData(const RegArguments& args) {
  const std::string type = args.type.value_or("REG_SZ");
  const std::string data = args.data.value_or("");
  if (EqualsNoCase(type, "REG_SZ")) return {RegType::kString, RegStringData(data)};
  if (EqualsNoCase(type, "REG_EXPAND_SZ")) return {RegType::kExpandString, RegStringData(data)};
  if (EqualsNoCase(type, "REG_DWORD")) {
    return {RegType::kDword, RegDwordData(args.data ? ParseDword(data) : 0)};
  }
  if (EqualsNoCase(type, "REG_BINARY")) return {RegType::kBinary, ParseBinary(data)};
  if (EqualsNoCase(type, "REG_MULTI_SZ")) {
    return {RegType::kMultiString, RegMultiStringData(ParseMultiString(data))};
  }
  throw ToolError("Invalid type \"" + type +
                  "\": use REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ.");
}

// ---- Showing values the way reg query does ----

std::string TypeName(RegType type) {
  static const char* const kNames[] = {"REG_NONE",
                                       "REG_SZ",
                                       "REG_EXPAND_SZ",
                                       "REG_BINARY",
                                       "REG_DWORD",
                                       "REG_DWORD_BIG_ENDIAN",
                                       "REG_LINK",
                                       "REG_MULTI_SZ",
                                       "REG_RESOURCE_LIST",
                                       "REG_FULL_RESOURCE_DESCRIPTOR",
                                       "REG_RESOURCE_REQUIREMENTS_LIST",
                                       "REG_QWORD"};
  // The table is indexed by the type's numeric value. A number past its end is shown in hex, so 20
  // gives REG_0x14.
  const auto number = static_cast<uint32_t>(type);
  if (number < std::size(kNames)) return kNames[number];
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "REG_0x%X", number);
  return buffer;
}

std::string HexText(const std::vector<uint8_t>& data) {
  std::string out;
  char buffer[3];
  for (uint8_t byte : data) {
    // buffer holds two hex digits and the terminator, enough for any byte.
    std::snprintf(buffer, sizeof buffer, "%02X", byte);
    out += buffer;
  }
  return out;
}

std::string DataText(const RegValue& value) {
  switch (value.type) {
    case RegType::kString:
    case RegType::kExpandString:
      return PrintableText(RegDataToString(value.data));
    case RegType::kDword:
      // The value is shown as lowercase hex with a 0x prefix, so 31 gives 0x1f. Data that
      // RegDataToDword cannot read as a DWORD falls back to raw hex bytes.
      if (const auto number = RegDataToDword(value.data)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%x", *number);
        return buffer;
      }
      return HexText(value.data);
    case RegType::kMultiString: {
      std::string out;
      for (const std::string& item : RegDataToMultiString(value.data)) {
        // Items are joined again with the same \0 separator that /d accepts.
        out += (out.empty() ? "" : "\\0") + PrintableText(item);
      }
      return out;
    }
    default:
      return HexText(value.data);
  }
}

std::string ValueLine(const RegValue& value) {
  return "    " + ShownName(value.name) + "    " + TypeName(value.type) + "    " + DataText(value) +
         "\n";
}

std::vector<RegValue> AllValues(const RegistryKey& key) {
  std::vector<RegValue> values;
  RegValue value;
  // Enumeration stops at the first index that does not answer kRegOk. The values are copied into
  // the vector, so callers may change the key while walking the result.
  for (uint32_t i = 0; key.EnumValue(i, value) == kRegOk; ++i) values.push_back(value);
  return values;
}

// Visits the key, then its subkeys depth first in name order. Each subkey is opened
// from its parent, and the walk keeps its own stack, so a tree of any depth is
// walked in time and memory that grow with its size only.
void VisitTree(std::unique_ptr<RegistryKey> top,
               const std::function<void(const RegistryKey&)>& visit) {
  std::vector<std::unique_ptr<RegistryKey>> pending;
  pending.push_back(std::move(top));
  while (!pending.empty()) {
    // Children are pushed in reverse order, so the first name is popped first. Because that
    // child's own subkeys are then pushed on top, they are visited before its next sibling.
    // Example: subkeys a and b of the top are pushed b, a, so a and all of a's subkeys come out
    // before b. A subkey that fails to open is skipped.
    const std::unique_ptr<RegistryKey> key = std::move(pending.back());
    pending.pop_back();
    visit(*key);
    const std::vector<std::string> names = key->SubKeyNames();
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      if (auto child = key->OpenSubKey(*name)) pending.push_back(std::move(child));
    }
  }
}

// ---- The commands ----

class RegTool {
 public:
  RegTool(const RegArguments& args, RegToolContext& context) : args_(args), context_(context) {}

  void Run() {
    switch (args_.verb) {
      case RegVerb::kAdd:
        return Add();
      case RegVerb::kQuery:
        return Query();
      case RegVerb::kDelete:
        return Delete();
      case RegVerb::kImport:
        return Import();
      case RegVerb::kExport:
        return Export();
      case RegVerb::kHelp:
        context_.out << kRegUsage;
        return;
    }
  }

 private:
  // openStore is asked for a read-only store unless the command writes. A store that opens but is
  // not Writable is refused before any change is tried.
  std::unique_ptr<Registry> OpenStore(bool forWriting) {
    std::string error;
    std::unique_ptr<Registry> registry = context_.openStore(!forWriting, error);
    if (!registry) throw ToolError(error);
    if (forWriting && !registry->Writable()) {
      throw ToolError("Access is denied: this user cannot change the registry store " +
                      context_.storeName + ".");
    }
    return registry;
  }

  void Add() {
    const std::string path = StorePathOf(args_.key);
    const TypedData value = ParseTypedData(args_);  // before the store is touched
    auto registry = OpenStore(true);
    // kRegAlreadyExists is returned from inside the transaction to mark a value that exists when
    // /f was not given, so the caller can turn it into its own message. Without a value name only
    // the key is created, and rc carries CreateKey's status.
    const long status = registry->RunInTransaction([&] {
      long rc = kRegOk;
      auto key = registry->CreateKey(path, reg_access::kAllAccess, args_.view, &rc);
      if (!key || !args_.valueName) return rc;
      RegValue existing;
      if (!args_.force && key->QueryValue(*args_.valueName, existing) == kRegOk) {
        return kRegAlreadyExists;
      }
      return key->SetValue(*args_.valueName, value.type, value.data);
    });
    if (status == kRegAlreadyExists) {
      throw ToolError("The value " + ShownName(*args_.valueName) + " of " + args_.key +
                      " exists already; add /f to overwrite it.");
    }
    Check(status);
    context_.out << kDone;
  }

  void Query() {
    const std::string path = StorePathOf(args_.key);
    auto registry = OpenStore(false);
    long status = kRegOk;
    // Check throws for any status other than kRegOk. The header then shows the key's StorePath
    // instead of the name as typed.
    auto key = registry->OpenKey(path, reg_access::kRead, args_.view, &status);
    if (!key) Check(status);

    std::ostream& out = context_.out;
    if (args_.valueName) {
      RegValue value;
      Check(key->QueryValue(*args_.valueName, value));
      out << "\n" << ShownKey(key->StorePath()) << "\n" << ValueLine(value) << "\n";
      return;
    }
    out << "\n" << ShownKey(key->StorePath()) << "\n";
    if (args_.recurse) {
      bool first = true;
      // The top key's header was already written above, so first suppresses it. Every other key in
      // the walk gets its own header, its values and a blank line.
      VisitTree(std::move(key), [&](const RegistryKey& each) {
        if (!first) out << ShownKey(each.StorePath()) << "\n";
        first = false;
        for (const RegValue& value : AllValues(each)) out << ValueLine(value);
        out << "\n";
      });
      return;
    }
    // Without /s the key's values come first, then a blank line, then one full name per direct
    // subkey.
    for (const RegValue& value : AllValues(*key)) out << ValueLine(value);
    out << "\n";
    for (const std::string& name : key->SubKeyNames()) {
      out << ShownKey(key->StorePath()) << "\\" << PrintableText(name) << "\n";
    }
  }

  void Delete() {
    const std::string path = StorePathOf(args_.key);
    // This is refused before the store is opened, since no prompt is ever shown.
    if (!args_.force) {
      throw ToolError("Deleting needs /f: tavo-reg never asks for confirmation.");
    }
    auto registry = OpenStore(true);
    // With neither /v, /ve nor /va, the whole key and all its subkeys are deleted.
    if (!args_.valueName && !args_.allValues) {
      // A path that maps to the empty store path in the chosen view is the root itself.
      if (RegStorePath(path, args_.view).empty()) {
        throw ToolError("HKEY_LOCAL_MACHINE itself cannot be deleted.");
      }
      Check(registry->DeleteKeyTree(path, args_.view));
      context_.out << kDone;
      return;
    }
    long status = kRegOk;
    auto key = registry->OpenKey(path, reg_access::kAllAccess, args_.view, &status);
    if (!key) Check(status);
    if (args_.valueName) {
      Check(key->DeleteValue(*args_.valueName));
    } else {
      // All values are read into a list before the first deletion, so deleting does not shift the
      // enumeration. The first failure stops the loop and becomes the status RunInTransaction
      // receives.
      Check(registry->RunInTransaction([&] {
        for (const RegValue& value : AllValues(*key)) {
          if (long rc = key->DeleteValue(value.name); rc != kRegOk) return rc;
        }
        return kRegOk;
      }));
    }
    context_.out << kDone;
  }

  void Import() {
    // The file is read and parsed in full, and every key is checked, before the store is opened. A
    // bad file therefore stops the import without opening the store.
    const std::optional<std::string> bytes = context_.fs.ReadFile(args_.file);
    if (!bytes) throw ToolError("Cannot read " + args_.file + ": " + LastError::Text() + ".");
    std::vector<RegFileKey> keys;
    std::string error;
    if (!ParseRegFile(*bytes, keys, error)) {
      throw ToolError("Cannot import " + args_.file + ": " + error + ".");
    }
    for (RegFileKey& key : keys) {
      if (!LocalMachinePath(key.path)) {
        throw ToolError("Cannot import " + args_.file + ": the key " + key.path +
                        " is not below HKEY_LOCAL_MACHINE.");
      }
    }

    auto registry = OpenStore(true);
    const long status = registry->RunInTransaction([&] { return Apply(*registry, keys); });
    if (status != kRegOk) {
      throw ToolError("Cannot import " + args_.file + ": " + StatusText(status) +
                      " Nothing was changed.");
    }
    context_.out << kDone;
  }

  long Apply(Registry& registry, const std::vector<RegFileKey>& keys) {
    for (const RegFileKey& entry : keys) {
      // Import has already refused every key for which LocalMachinePath gives nothing, so the
      // optional is present here.
      const std::string path = *LocalMachinePath(entry.path);
      if (entry.remove) {
        // Deleting what is not there is no error, as with regedit.
        if (long rc = registry.DeleteKeyTree(path, args_.view);
            rc != kRegOk && rc != kRegNotFound) {
          return rc;
        }
        continue;
      }
      long rc = kRegOk;
      auto key = registry.CreateKey(path, reg_access::kAllAccess, args_.view, &rc);
      if (!key) return rc;
      for (const RegFileValue& value : entry.values) {
        rc = value.remove ? key->DeleteValue(value.name)
                          : key->SetValue(value.name, value.type, value.data);
        // Removing a value that is not there is accepted, like removing a missing key. Any other
        // failure returns at once with that status.
        if (rc != kRegOk && !(value.remove && rc == kRegNotFound)) return rc;
      }
    }
    return kRegOk;
  }

  void Export() {
    const std::string path = StorePathOf(args_.key);
    // This is checked before the store is opened. With /y the check is skipped, and
    // WriteFileAtomic writes over the file.
    if (!args_.overwriteFile && context_.fs.FileExists(args_.file)) {
      throw ToolError(args_.file + " exists already; add /y to overwrite it.");
    }
    auto registry = OpenStore(false);
    long status = kRegOk;
    auto key = registry->OpenKey(path, reg_access::kRead, args_.view, &status);
    if (!key) Check(status);

    // Keys are written with their paths in the store, so that importing the file
    // in either view puts them back where they were.
    std::vector<RegFileKey> keys;
    VisitTree(std::move(key), [&](const RegistryKey& each) {
      // Each visited key becomes one entry with remove false and all its values, in the order
      // VisitTree visits them.
      RegFileKey entry{FullName(each.StorePath()), false, {}};
      for (RegValue& value : AllValues(each)) {
        entry.values.push_back({value.name, false, value.type, std::move(value.data)});
      }
      keys.push_back(std::move(entry));
    });
    if (!context_.fs.WriteFileAtomic(args_.file, EncodeRegFile(keys))) {
      throw ToolError("Cannot write " + args_.file + ": " + LastError::Text() + ".");
    }
    context_.out << kDone;
  }

  const RegArguments& args_;
  RegToolContext& context_;
};

}  // namespace

// Only ToolError becomes exit status 1 here. Its text passes through PrintableText, so control
// characters reach the terminal as \xHH.
int RunRegCommand(const RegArguments& args, RegToolContext& context) {
  try {
    RegTool(args, context).Run();
    return 0;
  } catch (const ToolError& error) {
    context.err << "ERROR: " << PrintableText(error.what()) << "\n";
    return 1;
  }
}

}  // namespace tavo
