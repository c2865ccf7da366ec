// tavo-reg run as an administrator runs it, against a store in a temporary directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>

#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;

// Runs tavo-reg as a child process against a store under a temporary directory, and checks its
// exit status, standard output and standard error for add, query, delete, export, import and
// usage. RegOn points the program at a store through the TAVO_REGISTRY variable, so a test can
// also fill and inspect a second store such as copy.db. Some tests open the store directly with
// OpenSqliteRegistry, either to write data the command line cannot give or to compare values byte
// for byte. Snapshot exports all of HKLM in the 64-bit view and is the equality check between two
// stores, or between one store before and after a failing command. A key such as kSetupKey, given
// with no view option, is stored under WOW6432Node, the 32-bit view.
const char* const kSetupKey = "HKLM\\Software\\Norvent AG\\TavoWin\\Setup";

using Result = test::ProgramResult;

// Each test gets its own TempDir, so stores, exports and stderr files never carry over from one
// test to the next.
class TavoRegTest : public ::testing::Test {
 protected:
  // Runs against the fixture's own store; RegOn is for a second store.
  Result Reg(const std::vector<std::string>& args) { return RegOn(store_, args); }

  Result RegOn(const std::string& store, const std::vector<std::string>& args) {
    // The store path is quoted so a path with spaces survives the environment assignment; every
    // run uses the same stderr.txt under the temporary directory.
    return test::RunProgram("TAVO_REGISTRY=" + QuoteArgument(store), "tavo-reg", args,
                            dir_.Sub("stderr.txt"));
  }

  // A command counts as succeeding only when it exits 0 and writes nothing to standard error;
  // args[0] names the command in the failure message, so args must not be empty.
  void ExpectOk(const std::vector<std::string>& args) {
    const Result result = Reg(args);
    EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
    EXPECT_EQ(result.err, "");
  }

  // The whole store as bytes of an export in the 64-bit view.
  std::string Snapshot(const std::string& store) {
    // /y lets each call overwrite the previous snapshot.reg, and the bytes are read back before
    // the next call can overwrite them.
    const std::string file = dir_.Sub("snapshot.reg");
    // The 64-bit root includes WOW6432Node, so the snapshot holds values of both views.
    const Result result = RegOn(store, {"export", "HKLM", file, "/y", "/reg:64"});
    EXPECT_EQ(result.status, 0) << result.err;
    return TempDir::Read(file);
  }

  TempDir dir_;
  // Members are initialised in declaration order, so dir_ exists before Sub is called here.
  std::string store_ = dir_.Sub("var/registry.db");
};

// Without a view option add and query both use the 32-bit view: the key is stored under
// WOW6432Node, and the same path in the 64-bit view names a different, absent key.
TEST_F(TavoRegTest, AddedValueIsSeenInTheThirtyTwoBitViewOnly) {
  Result added = Reg({"add", kSetupKey, "/v", "InstallType", "/t", "REG_SZ", "/d", "1", "/f"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "The operation completed successfully.\n");

  const Result query = Reg({"query", kSetupKey});
  EXPECT_EQ(query.status, 0) << query.err;
  // Query output starts with an empty line and the full hive name, indents each value by four
  // spaces, separates its fields by four spaces and ends with an empty line.
  EXPECT_EQ(query.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Norvent AG\\TavoWin\\Setup\n"
            "    InstallType    REG_SZ    1\n\n");

  // The lower-case installtype still finds the value, and the output keeps the stored spelling
  // InstallType.
  const Result one = Reg({"query", kSetupKey, "/v", "installtype", "/reg:32"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("    InstallType    REG_SZ    1\n"), std::string::npos) << one.out;

  const Result wide = Reg({"query", kSetupKey, "/reg:64"});
  // A missing key gives exit status 1, no standard output and the not-found message on standard
  // error.
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.out, "");
  EXPECT_EQ(wide.err,
            "ERROR: The system was unable to find the specified registry key or value.\n");

  // In the 64-bit view the value is reached only when WOW6432Node is spelled out.
  const Result stored =
      Reg({"query", "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Norvent AG\\TavoWin\\Setup",
           "/reg:64"});
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_NE(stored.out.find("InstallType"), std::string::npos);
}

TEST_F(TavoRegTest, AddStoresEveryTypeAndQueryShowsIt) {
  struct Case {
    std::vector<std::string> value;  // /v NAME or /ve
    const char* type;
    const char* data;
    const char* shown;
  };
  // Type names match without regard to case (reg_expand_sz); 42 shows as 0x2a and 0xFFFFFFFF as
  // 0xffffffff, in lower-case hex without padding; binary data shows in upper-case hex; \0
  // separates the items of REG_MULTI_SZ both when added and when shown; /ve sets the (Default)
  // value.
  const Case cases[] = {
      {{"/v", "Text"}, "REG_SZ", "C:\\Tavo \"x\"", "    Text    REG_SZ    C:\\Tavo \"x\""},
      {{"/v", "Path"}, "reg_expand_sz", "%TEMP%\\t", "    Path    REG_EXPAND_SZ    %TEMP%\\t"},
      {{"/v", "Decimal"}, "REG_DWORD", "42", "    Decimal    REG_DWORD    0x2a"},
      {{"/v", "Hex"}, "REG_DWORD", "0xFFFFFFFF", "    Hex    REG_DWORD    0xffffffff"},
      {{"/v", "Blob"}, "REG_BINARY", "00ff10", "    Blob    REG_BINARY    00FF10"},
      {{"/v", "List"}, "REG_MULTI_SZ", "a\\0b c", "    List    REG_MULTI_SZ    a\\0b c"},
      {{"/ve"}, "REG_SZ", "dflt", "    (Default)    REG_SZ    dflt"},
  };
  // Each case adds a new name to the same key, so none of them needs /f.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add", "HKLM\\Software\\Types"};
    args.insert(args.end(), c.value.begin(), c.value.end());
    args.insert(args.end(), {"/t", c.type, "/d", c.data});
    ExpectOk(args);
  }
  const Result query = Reg({"query", "HKLM\\Software\\Types"});
  ASSERT_EQ(query.status, 0) << query.err;
  for (const Case& c : cases) {
    // Each shown line is searched together with its newline, so a match cannot be the start of a
    // longer line.
    EXPECT_NE(query.out.find(std::string(c.shown) + "\n"), std::string::npos) << c.shown << "\n"
                                                                              << query.out;
  }

  // Overwriting needs /f, and then takes the new type.
  EXPECT_EQ(Reg({"add", "HKLM\\Software\\Types", "/v", "Text", "/d", "new"}).status, 1);
  // The REG_SZ value Text becomes a REG_DWORD, and 7 shows as 0x7.
  ExpectOk({"add", "HKLM\\Software\\Types", "/v", "Text", "/t", "REG_DWORD", "/d", "7", "/f"});
  EXPECT_NE(Reg({"query", "HKLM\\Software\\Types", "/v", "Text"})
                .out.find("    Text    REG_DWORD    0x7\n"),
            std::string::npos);
}

TEST_F(TavoRegTest, QueryListsSubkeysOrWalksThemWithS) {
  ExpectOk({"add", "HKLM\\Software\\Q\\A", "/v", "x", "/d", "1"});
  ExpectOk({"add", "HKLM\\Software\\Q\\B\\C", "/v", "y", "/d", "2"});

  // Without /s only the key's own values and the paths of its direct subkeys are listed; A's value
  // x is not shown.
  const Result flat = Reg({"query", "HKLM\\Software\\Q", "/reg:32"});
  EXPECT_EQ(flat.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\\A\n"
            "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\\B\n");

  // No view option here gives the same WOW6432Node paths as /reg:32 above, since the 32-bit view
  // is the default; /s prints each key of the tree, a parent before its children, and B, which has
  // no values, shows as its path and an empty line.
  const Result deep = Reg({"query", "HKLM\\Software\\Q", "/s"});
  EXPECT_EQ(deep.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\\A\n"
            "    x    REG_SZ    1\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\\B\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Q\\B\\C\n"
            "    y    REG_SZ    2\n\n");
}

// Value names match without regard to case, /ve removes only the default value, /va removes every
// value but keeps subkeys, and deleting a key removes its subkeys too.
TEST_F(TavoRegTest, DeleteRemovesValuesAndKeys) {
  const std::string key = "HKLM\\Software\\Del";
  ExpectOk({"add", key, "/v", "a", "/d", "1"});
  ExpectOk({"add", key, "/v", "b", "/d", "2"});
  ExpectOk({"add", key, "/ve", "/d", "0"});
  ExpectOk({"add", key + "\\Sub", "/v", "c", "/d", "3"});

  // /v A removes the value stored as a.
  ExpectOk({"delete", key, "/v", "A", "/f"});
  ExpectOk({"delete", key, "/ve", "/f"});
  std::string out = Reg({"query", key}).out;
  // The spaces around a keep the search from matching the letter inside other text.
  EXPECT_EQ(out.find("    a    "), std::string::npos) << out;
  EXPECT_EQ(out.find("(Default)"), std::string::npos) << out;
  EXPECT_NE(out.find("    b    REG_SZ    2"), std::string::npos) << out;

  ExpectOk({"delete", key, "/va", "/f"});
  out = Reg({"query", key}).out;
  EXPECT_EQ(out.find("REG_SZ"), std::string::npos) << out;
  EXPECT_EQ(Reg({"query", key + "\\Sub", "/v", "c"}).status, 0);  // /va keeps subkeys

  // Deleting the key takes the subkey Sub with it, as the next two queries show.
  ExpectOk({"delete", key, "/f"});
  EXPECT_EQ(Reg({"query", key}).status, 1);
  EXPECT_EQ(Reg({"query", key + "\\Sub"}).status, 1);
}

TEST_F(TavoRegTest, ExportThenImportRoundTripsEveryTypeByteForByte) {
  {
    // Data the command line cannot give (odd sizes, other types) goes in directly.
    std::string error;
    // The registry and key objects are destroyed at the end of this block, before tavo-reg opens
    // the same file.
    auto registry = OpenSqliteRegistry(store_, &error);
    ASSERT_TRUE(registry) << error;
    auto key =
        registry->CreateKey("Software\\Norvent AG\\TavoWin", reg_access::kAllAccess, RegView::k32);
    ASSERT_TRUE(key);
    // The empty name is the default value.
    key->SetValue("", RegType::kString, RegStringData("default"));
    key->SetValue("Text", RegType::kString, RegStringData("C:\\Tavo \"q\" Grüße ✓"));
    key->SetValue("Lines", RegType::kString, RegStringData("a\r\nb"));
    key->SetValue("Unterminated", RegType::kString, {'x', 0});
    key->SetValue("Expand", RegType::kExpandString, RegStringData("%ProgramFiles%\\x"));
    key->SetValue("Binary", RegType::kBinary, std::vector<uint8_t>(300, 0xA5));
    key->SetValue("NoBytes", RegType::kBinary, {});
    key->SetValue("Dword", RegType::kDword, RegDwordData(123456));
    key->SetValue("Multi", RegType::kMultiString, RegMultiStringData({"one", "two"}));
    key->SetValue("Qword", static_cast<RegType>(11), {1, 2, 3, 4, 5, 6, 7, 8});
    key->SetValue("None", RegType::kNone, {});
    // This value goes into the 64-bit view below SYSTEM, so the export has to cover both views and
    // more than Software.
    registry
        ->CreateKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager", reg_access::kAllAccess,
                    RegView::k64)
        ->SetValue("PendingFileRenameOperations", RegType::kMultiString,
                   RegMultiStringData({"\\??\\/opt/a.new", "!\\??\\/opt/a"}));
  }
  // One value also comes through the command line, in a subkey Setup, so it is not among the
  // values counted below.
  ExpectOk({"add", kSetupKey, "/v", "InstallType", "/d", "1"});

  const std::string file = dir_.Sub("all.reg");
  ExpectOk({"export", "HKEY_LOCAL_MACHINE", file, "/reg:64"});
  const std::string exported = TempDir::Read(file);
  // The export is UTF-16LE: it starts with the byte order mark FF FE and then W, i and n, each
  // followed by a zero byte; the length 8 keeps those zero bytes in the string_view.
  ASSERT_TRUE(
      exported.starts_with(std::string_view("\xFF\xFE"
                                            "W\0i\0n\0",
                                            8)));

  const std::string copy = dir_.Sub("copy.db");
  // The import goes into a new store copy.db, which must then export to exactly the same bytes.
  const Result imported = RegOn(copy, {"import", file, "/reg:64"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Snapshot(copy), exported);

  // Value by value, in the store itself.
  std::string error;
  auto original = OpenSqliteRegistry(store_, &error, StoreOpening::kReadOnly);
  auto again = OpenSqliteRegistry(copy, &error, StoreOpening::kReadOnly);
  ASSERT_TRUE(original && again) << error;
  auto a = original->OpenKey("Software\\Norvent AG\\TavoWin", reg_access::kRead, RegView::k32);
  auto b = again->OpenKey("Software\\Norvent AG\\TavoWin", reg_access::kRead, RegView::k32);
  ASSERT_TRUE(a && b);
  RegValue left, right;
  uint32_t count = 0;
  // Values are compared by index, so the two stores must also enumerate them in the same order;
  // the loop ends at the first index the original store has no value for.
  for (; a->EnumValue(count, left) == kRegOk; ++count) {
    ASSERT_EQ(b->EnumValue(count, right), kRegOk) << left.name;
    EXPECT_EQ(right.name, left.name);
    EXPECT_EQ(right.type, left.type) << left.name;
    EXPECT_EQ(right.data, left.data) << left.name;
  }
  // The block above sets 11 values on this key, counting the default value, and the copy must hold
  // no twelfth one.
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(b->EnumValue(count, right), kRegNoMoreItems);
}

// True when `text` holds no control character but the line feeds that end its lines.
bool IsSafeForATerminal(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Every C0 control but the line feed fails, and so does DEL.
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    // In UTF-8 the C1 controls are the byte pairs C2 80 to C2 9F, so C2 followed by a byte below
    // A0 fails; a C2 as the last byte passes.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return false;  // U+0080 to U+009F
    }
  }
  return true;
}

// Every value of every key below `path` (store paths), in order.
std::vector<std::string> Dump(Registry& registry, const std::string& path) {
  std::vector<std::string> out;
  // Always the 64-bit view, so a 32-bit key must be named with WOW6432Node in its path.
  auto key = registry.OpenKey(path, reg_access::kRead, RegView::k64);
  // A missing key becomes one marker line instead of a failure, so comparing two dumps still shows
  // where they part.
  if (!key) return {"missing " + path};
  out.push_back("[" + path + "]");
  RegValue value;
  for (uint32_t i = 0; key->EnumValue(i, value) == kRegOk; ++i) {
    // Each value becomes name=type:data, with the type as its number and the data as raw bytes.
    out.push_back(value.name + "=" + std::to_string(static_cast<uint32_t>(value.type)) + ":" +
                  std::string(value.data.begin(), value.data.end()));
  }
  // Depth first: each subkey's lines follow straight after its parent's values, in the order
  // SubKeyNames gives.
  for (const std::string& name : key->SubKeyNames()) {
    for (std::string& line : Dump(registry, path + "\\" + name)) out.push_back(std::move(line));
  }
  return out;
}

TEST_F(TavoRegTest, AwkwardNamesAndDataSurviveExportAndImportAndQueryShowsThemSafely) {
  // The backslashes split this path into nested keys, while the line feed, brackets, quotes,
  // equals sign and escape byte stay inside key names.
  const std::string key = "HKLM\\Software\\Awkward\\line\nbreak ]\"q\"=x \\ Grüße\\esc\x1b[2J";
  // The value name holds CR LF, quotes, a bracket, backslashes, an escape sequence, DEL, a C1
  // control in its UTF-8 form and a lone FF byte, which is not valid UTF-8.
  const std::string name = "name\r\nwith \"q\" = ] \\ Grüße \x1b[31m\x7f\xC2\x9B \xFF";
  struct Case {
    std::vector<std::string> value;  // /v NAME or /ve
    const char* type;
    // Optional so that the DwordNone case can leave out /d entirely.
    std::optional<std::string> data;
  };
  const Case cases[] = {
      {{"/v", name}, "REG_SZ", "text\r\nwith \"q\" \\ \x1b]0;title\x07 ✓"},
      {{"/v", "Empty"}, "REG_SZ", ""},
      {{"/ve"}, "REG_SZ", "default\n"},
      {{"/v", "Expand"}, "REG_EXPAND_SZ", "%TEMP%\\a\tb"},
      {{"/v", "ExpandEmpty"}, "REG_EXPAND_SZ", ""},
      {{"/v", "Binary"}, "REG_BINARY", "000a0dff"},
      {{"/v", "BinaryEmpty"}, "REG_BINARY", ""},
      {{"/v", "Dword"}, "REG_DWORD", "0x0a0d"},
      {{"/v", "DwordNone"}, "REG_DWORD", std::nullopt},
      {{"/v", "Multi"}, "REG_MULTI_SZ", "a\nb\\0]\"=\\0\x1b"},
      {{"/v", "MultiEmpty"}, "REG_MULTI_SZ", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add", key};
    args.insert(args.end(), c.value.begin(), c.value.end());
    args.insert(args.end(), {"/t", c.type});
    if (c.data) args.insert(args.end(), {"/d", *c.data});
    ExpectOk(args);
  }
  // The value name used as a key path: its backslashes make nested keys below Awkward.
  ExpectOk({"add", "HKLM\\Software\\Awkward\\" + name});

  const std::string file = dir_.Sub("awkward.reg");
  ExpectOk({"export", "HKLM\\Software\\Awkward", file});
  const std::string copy = dir_.Sub("copy.db");
  const Result imported = RegOn(copy, {"import", file});
  EXPECT_EQ(imported.status, 0) << imported.err;
  // The export covers only Awkward, so the two whole-HKLM snapshots match only if nothing else
  // differs between the stores.
  EXPECT_EQ(Snapshot(copy), Snapshot(store_));
  {
    std::string error;
    auto original = OpenSqliteRegistry(store_, &error, StoreOpening::kReadOnly);
    auto again = OpenSqliteRegistry(copy, &error, StoreOpening::kReadOnly);
    ASSERT_TRUE(original && again) << error;
    // The adds used the default 32-bit view, so the tree is read under WOW6432Node.
    const std::vector<std::string> dumped = Dump(*original, "Software\\WOW6432Node\\Awkward");
    // Six keys: Awkward, three in `key` and two in `name`, whose backslashes separate keys.
    EXPECT_EQ(dumped.size(), 6u + std::size(cases));
    // Line by line, so every name, type and raw data byte must come through in the same order.
    EXPECT_EQ(Dump(*again, "Software\\WOW6432Node\\Awkward"), dumped);
  }

  const Result query = Reg({"query", "HKLM\\Software\\Awkward", "/s"});
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_TRUE(IsSafeForATerminal(query.out)) << query.out;
  // In query output, control bytes and bytes that are not valid UTF-8 show as \x and two
  // lower-case hex digits, while backslashes, quotes and valid UTF-8 such as Grüße stay as they
  // are; the REG_MULTI_SZ separator still shows as \0.
  for (const char* shown : {"\\Awkward\\line\\x0abreak ]\"q\"=x \\ Grüße\\esc\\x1b[2J\n",
                            "    name\\x0d\\x0awith \"q\" = ] \\ Grüße \\x1b[31m\\x7f\\xc2\\x9b "
                            "\\xff    REG_SZ    text\\x0d\\x0awith \"q\" \\ \\x1b]0;title\\x07 ✓\n",
                            "    Multi    REG_MULTI_SZ    a\\x0ab\\0]\"=\\0\\x1b\n"}) {
    EXPECT_NE(query.out.find(shown), std::string::npos) << shown << "\n" << query.out;
  }

  // The error for a value that already exists names the key path escaped the same way.
  const Result exists = Reg({"add", key, "/v", name, "/d", "again"});
  EXPECT_EQ(exists.status, 1);
  EXPECT_TRUE(IsSafeForATerminal(exists.err)) << exists.err;
  EXPECT_NE(exists.err.find("esc\\x1b[2J"), std::string::npos) << exists.err;
  // HKCU is refused, and the refused path is shown with its escape byte escaped.
  const Result refused = Reg({"add", "HKCU\\x\x1b[2J", "/v", "a"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(IsSafeForATerminal(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find("HKCU\\x\\x1b[2J"), std::string::npos) << refused.err;
}

// Data from an 8-bit world (a dealer's name in Latin-1, a path on such a mount) is kept
// byte for byte, through the store and through an export and import.
TEST_F(TavoRegTest, DataThatIsNotUtf8IsKeptByteForByte) {
  // The byte E4 on its own is not valid UTF-8.
  const std::string dealer = "H\xE4ndler";
  // The second item mixes valid multi-byte UTF-8 with a lone FF byte.
  const std::vector<std::string> media = {"/media/Datentr\xE4ger/CD1", "Gr\xC3\xBC\xC3\x9F\xFF"};
  ExpectOk({"add", kSetupKey, "/v", "Dealer", "/d", dealer});
  // \0 on the command line separates the two items.
  ExpectOk({"add", kSetupKey, "/v", "Media", "/t", "REG_MULTI_SZ", "/d",
            media[0] + "\\0" + media[1]});
  const Result query = Reg({"query", kSetupKey, "/v", "Dealer"});
  EXPECT_EQ(query.status, 0) << query.err;
  // The query shows the byte E4 escaped as \xe4, while the stored data keeps the byte itself.
  EXPECT_NE(query.out.find("    Dealer    REG_SZ    H\\xe4ndler\n"), std::string::npos)
      << query.out;

  const std::string file = dir_.Sub("latin1.reg");
  ExpectOk({"export", kSetupKey, file});
  const std::string copy = dir_.Sub("copy.db");
  const Result imported = RegOn(copy, {"import", file});
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Both the original and the imported store must give back exactly the bytes that were added.
  for (const std::string& store : {store_, copy}) {
    std::string error;
    auto registry = OpenSqliteRegistry(store, &error, StoreOpening::kReadOnly);
    ASSERT_TRUE(registry) << error;
    // The 32-bit view, so the path needs no WOW6432Node.
    auto key = registry->OpenKey("Software\\Norvent AG\\TavoWin\\Setup", reg_access::kRead,
                                 RegView::k32);
    ASSERT_TRUE(key) << store;
    RegValue value;
    ASSERT_EQ(key->QueryValue("Dealer", value), kRegOk) << store;
    EXPECT_EQ(RegDataToString(value.data), dealer) << store;
    ASSERT_EQ(key->QueryValue("Media", value), kRegOk) << store;
    EXPECT_EQ(RegDataToMultiString(value.data), media) << store;
  }
}

TEST_F(TavoRegTest, ADeepTreeExportsAndImportsBackWhole) {
  // Each level gets its own key k0 to k299, with a Level dword equal to its depth.
  constexpr int kDepth = 300;
  // The file is written by hand with CR LF line ends, as the header line of an export.
  std::string file = "Windows Registry Editor Version 5.00\r\n\r\n";
  std::string key = "HKEY_LOCAL_MACHINE\\Software\\Deep";
  for (int level = 0; level < kDepth; ++level) {
    key += "\\k" + std::to_string(level);
    // %08x gives eight hex digits, so level 299 becomes dword:0000012b.
    file += "[" + key + "]\r\n\"Level\"=dword:" + FormatPrintf("%08x", level) + "\r\n\r\n";
  }
  // /reg:64 takes the paths as written, so the tree lies below Software\Deep in the 64-bit view.
  ExpectOk({"import", dir_.Write("deep.reg", file), "/reg:64"});

  const std::string exported = dir_.Sub("exported.reg");
  ExpectOk({"export", "HKLM\\Software\\Deep", exported, "/reg:64"});
  const std::string copy = dir_.Sub("copy.db");
  const Result imported = RegOn(copy, {"import", exported, "/reg:64"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(Snapshot(copy) == Snapshot(store_));  // too long to show
  // After the loop key names the deepest level, 299, which shows as 0x12b.
  const Result deepest = RegOn(copy, {"query", key, "/v", "Level", "/reg:64"});
  EXPECT_EQ(deepest.status, 0) << deepest.err;
  EXPECT_NE(deepest.out.find("    Level    REG_DWORD    0x12b\n"), std::string::npos) << deepest.out;

  const Result walked = Reg({"query", "HKLM\\Software\\Deep", "/s", "/reg:64"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  size_t levels = 0;
  // Each level's value shows once under /s, so the count must reach 300.
  for (size_t at = walked.out.find("    Level    REG_DWORD"); at != std::string::npos;
       at = walked.out.find("    Level    REG_DWORD", at + 1)) {
    ++levels;
  }
  EXPECT_EQ(levels, static_cast<size_t>(kDepth));
}

// An export made in the default 32-bit view must import back into either view option to where a
// query in the default view finds it.
TEST_F(TavoRegTest, ExportOfAThirtyTwoBitKeyImportsBackInEitherView) {
  ExpectOk({"add", kSetupKey, "/v", "InstallType", "/d", "1"});
  const std::string file = dir_.Sub("setup.reg");
  ExpectOk({"export", kSetupKey, file});

  for (const char* view : {"/reg:32", "/reg:64"}) {
    // view + 5 skips "/reg:", so the stores are copy32.db and copy64.db.
    const std::string copy = dir_.Sub(std::string("copy") + (view + 5) + ".db");
    EXPECT_EQ(RegOn(copy, {"import", file, view}).status, 0);
    EXPECT_EQ(RegOn(copy, {"query", kSetupKey, "/v", "InstallType"}).status, 0) << view;
  }
}

TEST_F(TavoRegTest, ImportReadsUtf8AndAppliesDeletions) {
  ExpectOk({"add", "HKLM\\Software\\Old\\Deep", "/v", "x", "/d", "1"});
  ExpectOk({"add", "HKLM\\Software\\Keep", "/v", "gone", "/d", "1"});
  ExpectOk({"add", "HKLM\\Software\\Keep", "/v", "stays", "/d", "1"});
  // The file starts with the UTF-8 byte order mark and uses LF line ends; it deletes a key given
  // with different case, deletes a key that never existed, and in Keep removes one present and one
  // absent value and adds a dword, with HKLM as a short form of the hive name.
  const std::string file =
      dir_.Write("changes.reg",
                 "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Old]\n\n"
                 "[-HKEY_LOCAL_MACHINE\\Software\\NeverThere]\n\n"
                 "[HKLM\\Software\\Keep]\n\"gone\"=-\n\"absent\"=-\n\"new\"=dword:00000010\n");
  // With no view option the import works in the 32-bit view, where Keep lies.
  ExpectOk({"import", file});

  EXPECT_EQ(Reg({"query", "HKLM\\Software\\Old"}).status, 1);
  const std::string out = Reg({"query", "HKLM\\Software\\Keep"}).out;
  // The added value new is listed after stays, and gone is no longer there.
  EXPECT_EQ(out,
            "\nHKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Keep\n"
            "    stays    REG_SZ    1\n"
            "    new    REG_DWORD    0x10\n\n");
}

TEST_F(TavoRegTest, BadInputFailsAndLeavesTheStoreUnchanged) {
  const std::string key = "HKLM\\Software\\Norvent AG\\TavoWin";
  ExpectOk({"add", key, "/v", "Configuration", "/d", "A-1-50-3-1"});
  // exists.reg holds x so the end of the test can show the refused export left it alone.
  const std::string existing = dir_.Write("exists.reg", "x");
  // Each bad file starts with a valid section that writes New, so the unchanged snapshot shows an
  // import changes nothing when a later line fails.
  const std::string badLine =
      dir_.Write("bad-line.reg",
                 "Windows Registry Editor Version 5.00\n\n[HKLM\\Software\\New]\n\"a\"=\"1\"\n"
                 "[HKLM\\Software\\New2]\n\"b\"=dword:zz\n");
  const std::string badRoot =
      dir_.Write("bad-root.reg",
                 "Windows Registry Editor Version 5.00\n\n[HKLM\\Software\\New]\n\"a\"=\"1\"\n"
                 "[HKEY_CURRENT_USER\\Software\\X]\n\"b\"=\"2\"\n");
  const std::string deletesHive =
      dir_.Write("hive.reg",
                 "Windows Registry Editor Version 5.00\n\n[HKLM\\Software\\New]\n\"a\"=\"1\"\n"
                 "[-HKEY_LOCAL_MACHINE]\n");
  // Taken once; each failing case must leave the store with exactly these bytes.
  const std::string before = Snapshot(store_);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // 4294967296 is 2^32, one past the largest dword; abc has an odd number of hex digits; a\0\0b
  // holds an empty item.
  const std::vector<Case> cases = {
      {{"add", "HKCU\\Software\\X", "/v", "a", "/d", "1", "/f"}, "Invalid key name \"HKCU"},
      {{"add", key, "/v", "a", "/t", "REG_QWORD", "/d", "1", "/f"}, "Invalid type"},
      {{"add", key, "/v", "a", "/t", "REG_DWORD", "/d", "12abc", "/f"}, "Invalid REG_DWORD"},
      {{"add", key, "/v", "a", "/t", "REG_DWORD", "/d", "-1", "/f"}, "Invalid REG_DWORD"},
      {{"add", key, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296", "/f"}, "Invalid REG_DWORD"},
      {{"add", key, "/v", "a", "/t", "REG_BINARY", "/d", "0g", "/f"}, "Invalid REG_BINARY"},
      {{"add", key, "/v", "a", "/t", "REG_BINARY", "/d", "abc", "/f"}, "Invalid REG_BINARY"},
      {{"add", key, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b", "/f"}, "an item is empty"},
      {{"add", key, "/v", "Configuration", "/d", "x"}, "exists already; add /f"},
      {{"add", key, "/v"}, "Invalid syntax. /v needs a value name."},
      {{"add", key, "/v", "a", "/ve"}, "/v, /ve and /va exclude each other"},
      {{"add", key, "/d", "1"}, "/t and /d need /v NAME or /ve"},
      {{"add", key, "/s"}, "/s is not an option of add"},
      {{"add", key, "/f", "/F"}, "/F is given twice"},
      {{"add", key, "/reg:32", "/reg:64"}, "exclude each other"},
      {{"add"}, "add needs KEY"},
      {{"add", key, "extra"}, "Unexpected argument \"extra\""},
      {{"query", "HKLM\\Software\\Missing"}, "unable to find"},
      {{"query", key, "/v", "Missing"}, "unable to find"},
      {{"delete", key}, "needs /f"},
      {{"delete", "HKLM", "/f"}, "cannot be deleted"},
      {{"delete", "HKLM\\Software\\Missing", "/f"}, "unable to find"},
      {{"delete", key, "/v", "Missing", "/f"}, "unable to find"},
      {{"import", badLine}, "line 6: dword:"},
      {{"import", badRoot}, "HKEY_CURRENT_USER\\Software\\X is not below HKEY_LOCAL_MACHINE"},
      {{"import", deletesHive}, "Access is denied. Nothing was changed."},
      {{"import", dir_.Sub("missing.reg")}, "Cannot read"},
      {{"export", key, existing}, "exists already; add /y"},
      {{"export", "HKLM\\Software\\Missing", dir_.Sub("m.reg")}, "unable to find"},
      {{"frob"}, "Unknown command \"frob\""},
  };
  for (const Case& c : cases) {
    const Result result = Reg(c.args);
    // Names the case in failure messages by its command and the text it expects.
    const std::string shown = c.args.empty() ? "" : c.args[0] + " " + c.error;
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_TRUE(result.err.starts_with("ERROR: ")) << shown << ": " << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << "got: " << result.err;
    EXPECT_EQ(result.out, "") << shown;
    // A snapshot after every case, so the first command that changes the store is the one
    // reported.
    EXPECT_EQ(Snapshot(store_), before) << shown;
  }
  EXPECT_EQ(TempDir::Read(existing), "x");
}

TEST_F(TavoRegTest, UsageNamesTheDefaultViewAndNeedsACommand) {
  const Result help = Reg({"/?"});
  EXPECT_EQ(help.status, 0);
  // The usage text states that the 32-bit view is the default.
  EXPECT_NE(help.out.find("/reg:32  the 32-bit view, the default"), std::string::npos);

  const Result none = Reg({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  // With no arguments the same usage text that /? prints goes to standard error instead, with exit
  // status 1.
  EXPECT_EQ(none.err, help.out);
}

}  // namespace
}  // namespace tavo
