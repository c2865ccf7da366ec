/*
 * Runs one typed suite against two registry stores, an in-memory one from the test support and one
 * backed by a SQLite file, so both keep the same rules. The rules cover case, paths, the 32-bit
 * view, value order, access rights, tree deletion, transactions and opening for reading only. Each
 * factory opens an empty store, and its ReadOnly hands back the same filled data as a process that
 * may only read would see it. Plain tests then pin path mapping, write-right detection and the
 * UTF-16LE value encoding. The last tests cover the SQLite file itself: data kept across
 * connections, files that are not stores, the default file from the environment, and writers in
 * other processes.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/text.h"
#include "support/memory_registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

using test::TempDir;

// Each int is cut to its low eight bits, so expected byte layouts can be written as plain lists
// like {0, 0xFF}.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// ---- One suite for both stores, so the fuzzer's in-memory one cannot drift ----

class MemoryStoreFactory {
 public:
  // Keeps a raw pointer before ownership moves to the caller, so ReadOnly can reach the same store
  // later; the pointer is only valid while that registry lives.
  std::unique_ptr<Registry> Open() {
    auto registry = test::MakeMemoryRegistry();
    memory_ = registry.get();
    return registry;
  }
  // The filled store, as a process that may only read it sees it.
  std::unique_ptr<Registry> ReadOnly(std::unique_ptr<Registry> filled) {
    // Flips the very store that was filled and returns it unchanged, so earlier writes stay
    // visible; Open must have run first, since memory_ starts null.
    memory_->SetWritable(false);
    return filled;
  }

 private:
  test::MemoryRegistry* memory_ = nullptr;
};

class SqliteStoreFactory {
 public:
  std::unique_ptr<Registry> Open() {
    std::string error;
    // Without a mode the file is created when absent; a failure is recorded with its error text
    // and a null registry is still returned.
    auto registry = OpenSqliteRegistry(file_, &error);
    EXPECT_TRUE(registry) << error;
    return registry;
  }
  std::unique_ptr<Registry> ReadOnly(std::unique_ptr<Registry> filled) {
    // The writable connection is closed first, so the read-only one opens the file alone and sees
    // everything that was committed.
    filled.reset();
    std::string error;
    auto registry = OpenSqliteRegistry(file_, &error, StoreOpening::kReadOnly);
    EXPECT_TRUE(registry) << error;
    return registry;
  }

 private:
  TempDir dir_;
  // dir_ must stay declared before file_, because this initializer calls dir_.Sub and members are
  // built in declaration order.
  std::string file_ = dir_.Sub("store/registry.db");
};

template <typename Factory>
class RegistryStoreTest : public ::testing::Test {
 protected:
  // factory_ is declared before registry_, so it exists when Open runs here and is destroyed after
  // the registry, which keeps the temp directory and the raw memory pointer valid while the store
  // is open.
  RegistryStoreTest() : registry_(factory_.Open()) {}

  // Creates or opens the key with full access and fails the test on any status but success; status
  // starts at -1, so a call that never sets it fails too.
  std::unique_ptr<RegistryKey> Create(std::string_view path, RegView view = RegView::k64) {
    long status = -1;
    auto key = registry_->CreateKey(path, reg_access::kAllAccess, view, &status);
    EXPECT_EQ(status, kRegOk) << path;
    return key;
  }
  // Unlike Create, a missing key just yields null, so tests can assert absence with EXPECT_FALSE.
  std::unique_ptr<RegistryKey> Open(std::string_view path, uint32_t access = reg_access::kRead,
                                    RegView view = RegView::k64) {
    return registry_->OpenKey(path, access, view);
  }
  // Enumerates indices 0, 1, 2 and so on until EnumValue stops returning success, so the names
  // come out in the store's enumeration order.
  static std::vector<std::string> ValueNames(const RegistryKey& key) {
    std::vector<std::string> names;
    RegValue value;
    for (uint32_t i = 0; key.EnumValue(i, value) == kRegOk; ++i) names.push_back(value.name);
    return names;
  }

  Factory factory_;
  std::unique_ptr<Registry> registry_;
};

using StoreFactories = ::testing::Types<MemoryStoreFactory, SqliteStoreFactory>;
// Every TYPED_TEST below runs once for each factory.
TYPED_TEST_SUITE(RegistryStoreTest, StoreFactories);

// Lookup ignores case, but each component keeps the spelling it had when first created: the second
// Create, spelled in other case, adds only Setup, which keeps the spelling given.
TYPED_TEST(RegistryStoreTest, KeysIgnoreCaseAndKeepTheirFirstSpelling) {
  auto created = this->Create("Software\\Norvent AG\\TavoWin");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->StorePath(), "Software\\Norvent AG\\TavoWin");

  auto again = this->Create("SOFTWARE\\norvent ag\\TAVOWIN\\Setup");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->StorePath(), "Software\\Norvent AG\\TavoWin\\Setup");

  auto opened = this->Open("software\\NORVENT AG\\tavowin");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->StorePath(), "Software\\Norvent AG\\TavoWin");
  EXPECT_EQ(opened->SubKeyNames(), std::vector<std::string>{"Setup"});
  EXPECT_EQ(this->Open("Software")->SubKeyNames(), std::vector<std::string>{"Norvent AG"});
}

TYPED_TEST(RegistryStoreTest, MissingKeyOpensNothing) {
  // Preset to success, so the check below proves OpenKey writes not-found on a miss.
  long status = kRegOk;
  EXPECT_EQ(this->registry_->OpenKey("Software\\Missing", reg_access::kRead, RegView::k64, &status),
            nullptr);
  EXPECT_EQ(status, kRegNotFound);
}

// Only the backslash separates components, so Software/X is a single key name; leading, trailing
// and doubled backslashes make empty components, which are skipped, so the odd path at the end
// still reaches Y.
TYPED_TEST(RegistryStoreTest, EmptyPathIsTheHiveAndSlashIsAnOrdinaryCharacter) {
  this->Create("Software/X\\Y");
  auto hive = this->Open("");
  ASSERT_TRUE(hive);
  EXPECT_EQ(hive->StorePath(), "");
  EXPECT_EQ(hive->SubKeyNames(), std::vector<std::string>{"Software/X"});
  EXPECT_TRUE(this->Open("\\Software/X\\\\Y\\"));  // empty components are dropped
}

TYPED_TEST(RegistryStoreTest, ValuesKeepTypeAndBytesExactly) {
  struct Case {
    std::string name;
    RegType type;
    std::vector<uint8_t> data;
  };
  // Each case hits an edge: the empty default name, non-ASCII text, a type number with no named
  // constant, an empty blob, and string data that is odd in length and unterminated, which must
  // come back byte for byte.
  const std::vector<Case> cases = {
      {"", RegType::kString, RegStringData("default")},
      {"Text", RegType::kString, RegStringData("Grüße")},
      {"Path", RegType::kExpandString, RegStringData("%TEMP%\\x")},
      {"Blob", RegType::kBinary, Bytes({0, 1, 0xFF, 0, 0x7F})},
      {"Empty", RegType::kBinary, {}},
      {"Count", RegType::kDword, RegDwordData(0xDEADBEEF)},
      {"List", RegType::kMultiString, RegMultiStringData({"a", "bc"})},
      {"Qword", static_cast<RegType>(11), Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"NoTerminator", RegType::kString, Bytes({'a', 0, 'b'})},
  };
  auto key = this->Create("Software\\Types");
  for (const Case& c : cases) ASSERT_EQ(key->SetValue(c.name, c.type, c.data), kRegOk) << c.name;

  auto reader = this->Open("Software\\Types");
  for (const Case& c : cases) {
    RegValue value;
    // The name is looked up in ASCII upper case to show that value names ignore case, while the
    // returned name keeps its original spelling.
    ASSERT_EQ(reader->QueryValue(AsciiUpper(c.name), value), kRegOk) << c.name;
    EXPECT_EQ(value.name, c.name);
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.data) << c.name;
  }
  RegValue missing;
  EXPECT_EQ(reader->QueryValue("Nope", missing), kRegNotFound);
}

TYPED_TEST(RegistryStoreTest, EnumerationFollowsCreationOrder) {
  auto key = this->Create("Software\\Order");
  for (const char* name : {"b", "C", "a"}) {
    key->SetValue(name, RegType::kString, RegStringData(name));
  }
  // Overwriting keeps the first spelling and the place.
  ASSERT_EQ(key->SetValue("c", RegType::kDword, RegDwordData(7)), kRegOk);
  EXPECT_EQ(this->ValueNames(*key), (std::vector<std::string>{"b", "C", "a"}));
  RegValue value;
  // Index 1 is still C, now holding the DWORD written under lower-case c: the type and data
  // changed, the position did not.
  ASSERT_EQ(key->EnumValue(1, value), kRegOk);
  EXPECT_EQ(value.type, RegType::kDword);
  EXPECT_EQ(value.data, RegDwordData(7));

  // Deleting B removes b whatever the case, so the second delete finds nothing; d is then appended
  // after the two survivors, so index 3 is past the end.
  ASSERT_EQ(key->DeleteValue("B"), kRegOk);
  EXPECT_EQ(key->DeleteValue("b"), kRegNotFound);
  key->SetValue("d", RegType::kString, RegStringData("d"));
  EXPECT_EQ(this->ValueNames(*key), (std::vector<std::string>{"C", "a", "d"}));
  EXPECT_EQ(key->EnumValue(3, value), kRegNoMoreItems);
}

TYPED_TEST(RegistryStoreTest, SubKeysAreListedByNameIgnoringCase) {
  for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
    this->Create(std::string("Software\\List\\") + name);
  }
  // Unlike values, subkeys come back sorted ignoring case rather than in creation order: beta,
  // Alpha, gamma, Delta becomes Alpha, beta, Delta, gamma.
  EXPECT_EQ(this->Open("Software\\List")->SubKeyNames(),
            (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
}

TYPED_TEST(RegistryStoreTest, ASubKeyOpensFromItsParentForReadingOnly) {
  this->Create("Software\\Tree\\Branch")->SetValue("V", RegType::kString, RegStringData("1"));
  auto top = this->Open("");
  ASSERT_TRUE(top);
  // Each step takes one component, matched ignoring case; the keys reached this way read values
  // but refuse writes.
  auto software = top->OpenSubKey("SOFTWARE");
  ASSERT_TRUE(software);
  auto branch = software->OpenSubKey("tree");
  ASSERT_TRUE(branch);
  // Reassigning destroys the Tree handle while its child is still in use, so the child must not
  // depend on its parent handle.
  branch = branch->OpenSubKey("BRANCH");
  ASSERT_TRUE(branch);
  EXPECT_EQ(branch->StorePath(), "Software\\Tree\\Branch");
  RegValue value;
  EXPECT_EQ(branch->QueryValue("V", value), kRegOk);
  EXPECT_EQ(branch->SetValue("W", RegType::kString, RegStringData("2")), kRegAccessDenied);
  EXPECT_EQ(software->OpenSubKey("Missing"), nullptr);
  EXPECT_EQ(software->OpenSubKey("Tree\\Branch"), nullptr);  // one level, not a path
}

TYPED_TEST(RegistryStoreTest, KeyOpenedForReadingRefusesWrites) {
  this->Create("Software\\Guarded\\Sub")->SetValue("V", RegType::kString, RegStringData("1"));
  for (uint32_t access :
       {reg_access::kRead, reg_access::kQueryValue, reg_access::kRead | reg_access::kWow64_64Key}) {
    long status = -1;
    auto key = this->registry_->OpenKey("Software\\Guarded", access, RegView::k64, &status);
    ASSERT_TRUE(key) << access;
    EXPECT_EQ(key->SetValue("V", RegType::kString, RegStringData("2")), kRegAccessDenied);
    EXPECT_EQ(key->SetValue("New", RegType::kString, RegStringData("2")), kRegAccessDenied);
    EXPECT_EQ(key->DeleteValue("V"), kRegAccessDenied);
    EXPECT_EQ(key->DeleteTree("Sub"), kRegAccessDenied);
  }
  auto key = this->Open("Software\\Guarded");
  RegValue value;
  ASSERT_EQ(key->QueryValue("V", value), kRegNotFound);  // the value lives in Sub
  ASSERT_EQ(this->Open("Software\\Guarded\\Sub")->QueryValue("V", value), kRegOk);
  EXPECT_EQ(RegDataToString(value.data), "1");
  // Guarded has no values of its own, and the refused writes created none.
  EXPECT_EQ(this->ValueNames(*key), std::vector<std::string>{});

  // kSetValue alone is enough to write: permission follows the right requested, not full access.
  auto setter = this->Open("Software\\Guarded\\Sub", reg_access::kSetValue);
  EXPECT_EQ(setter->SetValue("V", RegType::kString, RegStringData("3")), kRegOk);
}

TYPED_TEST(RegistryStoreTest, ThirtyTwoBitViewLivesUnderWow6432Node) {
  // In the 32-bit view a path under Software is stored beneath WOW6432Node, so the plain 64-bit
  // path stays absent while the mapped path opens directly.
  auto key = this->Create("Software\\Norvent AG\\TavoWin", RegView::k32);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->StorePath(), "Software\\WOW6432Node\\Norvent AG\\TavoWin");
  key->SetValue("Configuration", RegType::kString, RegStringData("A-1-50"));

  EXPECT_FALSE(this->Open("Software\\Norvent AG\\TavoWin"));
  EXPECT_TRUE(this->Open("Software\\WOW6432Node\\Norvent AG\\TavoWin"));
  // The 32-bit view maps the path again, whatever its case.
  EXPECT_TRUE(this->Open("SOFTWARE\\Norvent AG\\TavoWin", reg_access::kRead, RegView::k32));
  // The view flag of an access mask wins over the view argument.
  EXPECT_TRUE(this->Open("Software\\Norvent AG\\TavoWin",
                         reg_access::kRead | reg_access::kWow64_32Key, RegView::k64));
  EXPECT_FALSE(this->Open("Software\\Norvent AG\\TavoWin",
                          reg_access::kRead | reg_access::kWow64_64Key, RegView::k32));

  // Keys outside Software are the same in both views.
  this->Create("SYSTEM\\CurrentControlSet", RegView::k32);
  // Created through the 32-bit view and found through the 64-bit view in other case, because the
  // mapping touches only Software.
  EXPECT_TRUE(this->Open("System\\CurrentControlSet", reg_access::kRead, RegView::k64));
}

TYPED_TEST(RegistryStoreTest, DeleteKeyTreeRemovesTheWholeSubtreeOnly) {
  auto deep = this->Create("Software\\A\\B\\C");
  deep->SetValue("V", RegType::kString, RegStringData("deep"));
  this->Create("Software\\A\\B")->SetValue("W", RegType::kDword, RegDwordData(1));
  this->Create("Software\\A\\D")->SetValue("V", RegType::kString, RegStringData("kept"));

  // A lower-case path deletes B, its child C and both their values, but leaves the sibling D and
  // its value.
  ASSERT_EQ(this->registry_->DeleteKeyTree("software\\a\\b", RegView::k64), kRegOk);
  EXPECT_FALSE(this->Open("Software\\A\\B"));
  EXPECT_FALSE(this->Open("Software\\A\\B\\C"));
  EXPECT_EQ(this->Open("Software\\A")->SubKeyNames(), std::vector<std::string>{"D"});
  RegValue value;
  ASSERT_EQ(this->Open("Software\\A\\D")->QueryValue("V", value), kRegOk);

  // A handle on a deleted key stays dead, even when the path is created again.
  EXPECT_EQ(deep->QueryValue("V", value), kRegKeyDeleted);
  EXPECT_EQ(deep->EnumValue(0, value), kRegKeyDeleted);
  EXPECT_EQ(deep->SetValue("V", RegType::kString, RegStringData("x")), kRegKeyDeleted);
  // Recreating the path makes a new key without the old value, and the old handle still reports
  // deletion, so handles are bound to a key instance, not to its path.
  auto recreated = this->Create("Software\\A\\B\\C");
  EXPECT_EQ(deep->SetValue("V", RegType::kString, RegStringData("x")), kRegKeyDeleted);
  EXPECT_EQ(recreated->QueryValue("V", value), kRegNotFound);

  // A missing path reports not found; the empty path names the hive itself and is refused, leaving
  // the keys below it in place.
  EXPECT_EQ(this->registry_->DeleteKeyTree("Software\\Nothing", RegView::k64), kRegNotFound);
  EXPECT_EQ(this->registry_->DeleteKeyTree("", RegView::k64), kRegAccessDenied);
  EXPECT_TRUE(this->Open("Software\\A\\D"));
}

TYPED_TEST(RegistryStoreTest, KeyDeleteTreeTakesARelativePathOrEmptiesTheKey) {
  auto top = this->Create("Software\\Top");
  top->SetValue("V", RegType::kString, RegStringData("v"));
  this->Create("Software\\Top\\B\\C");
  this->Create("Software\\Top\\B\\E");
  this->Create("Software\\Top\\F");

  // The path is relative to the key and matched ignoring case, so b\c removes only C and keeps its
  // sibling E.
  ASSERT_EQ(top->DeleteTree("b\\c"), kRegOk);
  EXPECT_EQ(this->Open("Software\\Top\\B")->SubKeyNames(), std::vector<std::string>{"E"});
  EXPECT_EQ(top->DeleteTree("Missing"), kRegNotFound);

  // An empty path empties the key instead of removing it: subkeys and values go, but the key stays
  // open and takes new values.
  ASSERT_EQ(top->DeleteTree(""), kRegOk);
  ASSERT_TRUE(this->Open("Software\\Top"));
  EXPECT_EQ(top->SubKeyNames(), std::vector<std::string>{});
  EXPECT_EQ(this->ValueNames(*top), std::vector<std::string>{});
  EXPECT_EQ(top->SetValue("Again", RegType::kDword, RegDwordData(2)), kRegOk);
}

TYPED_TEST(RegistryStoreTest, TransactionAppliesAllOrNothing) {
  // Writes two keys, deletes Two's value in a nested call and returns the given status; any status
  // but success undoes all of it, the nested part included.
  auto writeTwoKeys = [&](long answer) {
    return this->registry_->RunInTransaction([&] {
      this->Create("Software\\Tx\\One")->SetValue("V", RegType::kDword, RegDwordData(1));
      auto two = this->Create("Software\\Tx\\Two");
      two->SetValue("V", RegType::kDword, RegDwordData(2));
      // A nested transaction joins the outer one.
      this->registry_->RunInTransaction([&] { return two->DeleteValue("V"); });
      return answer;
    });
  };
  // After a failing status not even the parent key Tx remains.
  EXPECT_EQ(writeTwoKeys(kRegInvalidParameter), kRegInvalidParameter);
  EXPECT_FALSE(this->Open("Software\\Tx"));

  // An exception escaping the body also undoes its writes and reaches the caller unchanged.
  EXPECT_THROW(this->registry_->RunInTransaction([&]() -> long {
    this->Create("Software\\Tx");
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_FALSE(this->Open("Software\\Tx"));

  // On success every write stays, including the nested deletion, so One holds 1 and Two holds no
  // value.
  EXPECT_EQ(writeTwoKeys(kRegOk), kRegOk);
  RegValue value;
  ASSERT_EQ(this->Open("Software\\Tx\\One")->QueryValue("V", value), kRegOk);
  EXPECT_EQ(RegDataToDword(value.data), 1u);
  EXPECT_EQ(this->Open("Software\\Tx\\Two")->QueryValue("V", value), kRegNotFound);
}

TYPED_TEST(RegistryStoreTest, StoreThatMayOnlyBeReadRefusesWriteAccess) {
  EXPECT_TRUE(this->registry_->Writable());
  this->Create("Software\\Setup")->SetValue("V", RegType::kString, RegStringData("1"));
  // The registry moves into the factory, leaving registry_ null; the store handed back holds the
  // same data.
  auto registry = this->factory_.ReadOnly(std::move(this->registry_));
  ASSERT_TRUE(registry);
  EXPECT_FALSE(registry->Writable());

  long status = -1;
  auto reader = registry->OpenKey("Software\\Setup", reg_access::kRead, RegView::k64, &status);
  ASSERT_TRUE(reader);
  RegValue value;
  EXPECT_EQ(reader->QueryValue("V", value), kRegOk);
  // CreateKey with read access on an existing key acts like an open, so it succeeds even in a
  // store that may only be read.
  EXPECT_EQ(
      registry->CreateKey("Software\\Setup", reg_access::kRead, RegView::k64, &status)->StorePath(),
      "Software\\Setup");

  // Asking for write rights fails with access denied, whether opening, creating a new key or
  // deleting a tree.
  EXPECT_FALSE(registry->OpenKey("Software\\Setup", reg_access::kAllAccess, RegView::k64, &status));
  EXPECT_EQ(status, kRegAccessDenied);
  EXPECT_FALSE(registry->CreateKey("Software\\New", reg_access::kRead, RegView::k64, &status));
  EXPECT_EQ(status, kRegAccessDenied);
  EXPECT_EQ(registry->DeleteKeyTree("Software\\Setup", RegView::k64), kRegAccessDenied);
  // A transaction that writes nothing still succeeds here.
  EXPECT_EQ(registry->RunInTransaction([] { return kRegOk; }), kRegOk);
  EXPECT_TRUE(registry->OpenKey("Software\\Setup", reg_access::kRead, RegView::k64));
}

// ---- Paths, access masks and data layout ----

TEST(RegStorePathTest, MapsSoftwareOfTheThirtyTwoBitView) {
  struct Case {
    const char* path;
    RegView view;
    const char* expected;
  };
  // Only a first component equal to Software, ignoring case, gets WOW6432Node inserted after it,
  // keeping its own spelling; an existing Wow6432Node, a name that only starts with Software, a
  // slash-joined name, a nested Software and the 64-bit view are left alone, while empty
  // components are dropped.
  const Case cases[] = {
      {"Software\\X", RegView::k32, "Software\\WOW6432Node\\X"},
      {"SOFTWARE\\X\\Y", RegView::k32, "SOFTWARE\\WOW6432Node\\X\\Y"},
      {"Software", RegView::k32, "Software\\WOW6432Node"},
      {"Software\\Wow6432Node\\X", RegView::k32, "Software\\Wow6432Node\\X"},
      {"Software\\X", RegView::k64, "Software\\X"},
      {"SoftwareX\\Y", RegView::k32, "SoftwareX\\Y"},
      {"Software/X", RegView::k32, "Software/X"},
      {"System\\Software", RegView::k32, "System\\Software"},
      {"\\Software\\\\X\\", RegView::k32, "Software\\WOW6432Node\\X"},
      {"", RegView::k32, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RegStorePath(c.path, c.view), c.expected) << c.path;
}

TEST(RegAccessTest, WriteRightsAreRecognised) {
  using namespace reg_access;
  // Read rights and view flags, alone or together, never count as writes; each right that changes
  // data does.
  EXPECT_FALSE(WantsWrite(kRead));
  EXPECT_FALSE(WantsWrite(kQueryValue | kEnumerateSubKeys | kWow64_64Key | kWow64_32Key));
  EXPECT_TRUE(WantsWrite(kAllAccess));
  EXPECT_TRUE(WantsWrite(kWrite));
  EXPECT_TRUE(WantsWrite(kSetValue));
  EXPECT_TRUE(WantsWrite(kCreateSubKey));
  EXPECT_TRUE(WantsWrite(kDelete));
}

TEST(RegDataTest, EncodesLikeWindows) {
  // Strings become UTF-16LE with a two-byte terminator: a two-byte UTF-8 character becomes one
  // 16-bit unit, and a four-byte one becomes a surrogate pair, each unit stored low byte first.
  EXPECT_EQ(RegStringData("A\xC3\xA4"), Bytes({'A', 0, 0xE4, 0, 0, 0}));
  EXPECT_EQ(RegStringData(""), Bytes({0, 0}));
  EXPECT_EQ(RegStringData("\xF0\x9F\x98\x80"), Bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  // A DWORD takes four little-endian bytes: 0x12345678 is stored as 78 56 34 12.
  EXPECT_EQ(RegDwordData(0x12345678), Bytes({0x78, 0x56, 0x34, 0x12}));
  // Each entry of a multi-string ends with its own null and the list with one more, so an empty
  // list is just the closing null.
  EXPECT_EQ(RegMultiStringData({"a", "b"}), Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(RegMultiStringData({}), Bytes({0, 0}));
}

TEST(RegDataTest, DecodesToleratingOddData) {
  EXPECT_EQ(RegDataToString(RegStringData("Grüße")), "Grüße");
  EXPECT_EQ(RegDataToString(Bytes({'a', 0, 'b', 0})), "ab");       // no terminator
  EXPECT_EQ(RegDataToString(Bytes({'a', 0, 0, 0, 'b', 0})), "a");  // stops at the null
  EXPECT_EQ(RegDataToString(Bytes({'a', 0, 'b'})), "a");           // odd byte dropped
  // A lone high surrogate, 00 D8, decodes to the replacement character U+FFFD (EF BF BD in UTF-8)
  // instead of failing, and decoding goes on with the x.
  EXPECT_EQ(RegDataToString(Bytes({0x00, 0xD8, 'x', 0})), "\xEF\xBF\xBDx");
  EXPECT_EQ(RegDataToString({}), "");

  EXPECT_EQ(RegDataToDword(RegDwordData(4000000000u)), 4000000000u);
  // A DWORD needs exactly four bytes; three or five give no value rather than a padded or
  // truncated one.
  EXPECT_EQ(RegDataToDword(Bytes({1, 2, 3})), std::nullopt);
  EXPECT_EQ(RegDataToDword(Bytes({1, 2, 3, 4, 5})), std::nullopt);

  EXPECT_EQ(RegDataToMultiString(RegMultiStringData({"x", "yz"})),
            (std::vector<std::string>{"x", "yz"}));
  EXPECT_EQ(RegDataToMultiString(Bytes({'x', 0, 0, 0, 'y', 0})),  // last one unterminated
            (std::vector<std::string>{"x", "y"}));
  // An empty entry ends the list, so the y after the double null is ignored; a last entry with no
  // null of its own is still returned.
  EXPECT_EQ(RegDataToMultiString(Bytes({'x', 0, 0, 0, 0, 0, 'y', 0})),
            std::vector<std::string>{"x"});
  EXPECT_EQ(RegDataToMultiString(Bytes({'x', 0})), std::vector<std::string>{"x"});
  EXPECT_EQ(RegDataToMultiString(Bytes({0, 0})), std::vector<std::string>{});
}

// ---- The SQLite file ----

TEST(SqliteRegistryTest, KeepsDataAcrossConnections) {
  TempDir dir;
  const std::string file = dir.Sub("a/b/registry.db");
  std::string error;
  {
    // This connection writes through the 32-bit view and closes at the end of the block; a new
    // connection must then find the value under the mapped path through the 64-bit view.
    auto registry = OpenSqliteRegistry(file, &error);
    ASSERT_TRUE(registry) << error;
    registry->CreateKey("Software\\P", reg_access::kAllAccess, RegView::k32)
        ->SetValue("V", RegType::kBinary, Bytes({9, 8}));
  }
  auto registry = OpenSqliteRegistry(file, &error);
  ASSERT_TRUE(registry) << error;
  auto key = registry->OpenKey("Software\\WOW6432Node\\P", reg_access::kRead, RegView::k64);
  ASSERT_TRUE(key);
  RegValue value;
  ASSERT_EQ(key->QueryValue("V", value), kRegOk);
  EXPECT_EQ(value.data, Bytes({9, 8}));
}

TEST(SqliteRegistryTest, RefusesWhatIsNotAStore) {
  TempDir dir;
  std::string error;
  // 4096 bytes of x are no database, and the error must say so.
  EXPECT_FALSE(OpenSqliteRegistry(dir.Write("garbage.db", std::string(4096, 'x')), &error));
  EXPECT_NE(error.find("cannot open the registry store"), std::string::npos) << error;

  error.clear();
  // Opening for reading never creates the file, and the error names the file that is missing.
  EXPECT_FALSE(OpenSqliteRegistry(dir.Sub("missing.db"), &error, StoreOpening::kReadOnly));
  EXPECT_NE(error.find("missing.db"), std::string::npos) << error;

  error.clear();
  dir.Write("file", "x");
  // A plain file stands where a directory is needed, so no store can be made there.
  EXPECT_FALSE(OpenSqliteRegistry(dir.Sub("file/registry.db"), &error));
  EXPECT_FALSE(error.empty());
}

TEST(SqliteRegistryTest, DefaultFileComesFromTheEnvironment) {
  test::ScopedEnv env;
  // A non-empty TAVO_REGISTRY wins; empty and unset both fall back to the fixed default path.
  env.Set("TAVO_REGISTRY", "/tmp/elsewhere.db");
  EXPECT_EQ(DefaultRegistryFile(), "/tmp/elsewhere.db");
  env.Set("TAVO_REGISTRY", "");
  EXPECT_EQ(DefaultRegistryFile(), "/var/lib/tavo/registry.db");
  env.Set("TAVO_REGISTRY", nullptr);
  EXPECT_EQ(DefaultRegistryFile(), "/var/lib/tavo/registry.db");
}

// True when the child `pid` ends within `bound`; its status then goes to `status`.
bool EndsWithin(pid_t pid, std::chrono::milliseconds bound, int& status) {
  // Polls every 10 ms with WNOHANG instead of blocking, so a child that never ends cannot hold the
  // test past the bound; the steady clock is not moved by changes to the wall clock.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Another process is about to write a store file that does not hold a store yet.
// Opening it (journal mode, tables) must wait for that process like any write
// does, not give up at once. The holder keeps its lock for a while before letting
// go: an opener that ends meanwhile has given up, since it cannot succeed while
// the lock is held; the verdict never depends on how long that while is.
TEST(SqliteRegistryTest, OpeningANewStoreWaitsForAnotherWriter) {
  TempDir dir;
  const std::string file = dir.Sub("registry.db");
  // The opener is forked before this process opens the file: a child must not
  // inherit SQLite's in-memory lock records of a file it opens.
  int gate[2];
  // The pipe is a start gate: the child blocks reading it until the parent closes the write end,
  // and the read then returns end-of-file, after the parent holds its lock.
  ASSERT_EQ(pipe(gate), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child drops its own copy of the write end, or its read could never see end-of-file.
    close(gate[1]);
    char byte;
    (void)!read(gate[0], &byte, 1);  // starts when the gate closes
    std::string error;
    // _exit skips the destructors and test teardown inherited through fork; exit code 2 marks a
    // failed open.
    _exit(OpenSqliteRegistry(file, &error) ? 0 : 2);
  }
  close(gate[0]);
  sqlite3* holder = nullptr;
  // The parent creates the empty file and takes the write lock with BEGIN IMMEDIATE before any
  // store exists in it, so the child's setup has to wait.
  EXPECT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  close(gate[1]);

  int status = 0;
  // A child that ends within a second while the lock is still held has given up; status then holds
  // how it ended.
  const bool endedWhileLocked = EndsWithin(pid, std::chrono::milliseconds(1000), status);
  EXPECT_FALSE(endedWhileLocked) << "the opener gave up instead of waiting, status " << status;
  // Rolling back releases the lock, so a waiting opener can finish and must exit with 0.
  EXPECT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  if (!endedWhileLocked) {
    // Only reaped here if EndsWithin did not already reap it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::string error;
  // A third connection must find a working store in the file.
  auto registry = OpenSqliteRegistry(file, &error);
  ASSERT_TRUE(registry) << error;
  EXPECT_TRUE(registry->CreateKey("Software\\After", reg_access::kAllAccess, RegView::k64));
}

// Two processes, each with its own connection, add values to one key at once.
TEST(SqliteRegistryTest, ConcurrentWritersLoseNoUpdate) {
  TempDir dir;
  const std::string file = dir.Sub("registry.db");
  // Two children add 500 distinct names each, so the final count of 1000 shows that no commit was
  // lost and no child quit with code 3.
  constexpr int kPerProcess = 500;

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char byte;
      (void)!read(gate[0], &byte, 1);  // both start when the gate closes
      std::string error;
      auto registry = OpenSqliteRegistry(file, &error);
      if (!registry) _exit(2);
      for (int i = 0; i < kPerProcess; ++i) {
        // The key is created again on every round, so creating an existing key races with the
        // other writer as well.
        auto key = registry->CreateKey("Software\\Race", reg_access::kAllAccess, RegView::k32);
        const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
        if (!key || key->SetValue(name, RegType::kDword, RegDwordData(i)) != kRegOk) _exit(3);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  // With both ends closed in the parent as well, both children's reads reach end-of-file at once.
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::string error;
  auto registry = OpenSqliteRegistry(file, &error);
  ASSERT_TRUE(registry) << error;
  auto key = registry->OpenKey("Software\\Race", reg_access::kRead, RegView::k32);
  ASSERT_TRUE(key);
  RegValue value;
  uint32_t count = 0;
  while (key->EnumValue(count, value) == kRegOk) ++count;
  EXPECT_EQ(count, 2u * kPerProcess);
}

}  // namespace
}  // namespace tavo
