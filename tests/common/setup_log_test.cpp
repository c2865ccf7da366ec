/*
 * Tests the log and message calls reached through CInstallHelper::Log(). WriteLog appends text as
 * UTF-16LE to Log/TavoDataLog.log under the product directory. Each helper writes a start marker
 * before its first text and a single end marker when it is destroyed, and a helper that never
 * writes leaves the file alone. ShowMessage and ShowMessageId show a box unless the dialog is
 * silent and log the text either way, while AskAbortRetryIgnore logs only when silent.
 * RaiseLastError turns the last system error into a thrown SetupError.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "common/installation_settings.h"
#include "common/message_catalogue.h"
#include "common/user_interface.h"
#include "engine/install_helper.h"
#include "platform/last_error.h"
#include "support/installation.h"

namespace tavo {
namespace {

// ASCII text as the log stores it: UTF-16LE code units.
std::string Utf16Le(std::string_view ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    // Putting a zero byte after each character is right only for ASCII input, where every
    // character is one code unit below 0x80.
    bytes += '\0';
  }
  return bytes;
}

const std::string kStart = Utf16Le("\r\n~~~~ START ~~@ 2011-03-07 09:05\r\n");
// The start marker opens with CRLF and the end marker does not, so the end marker follows directly
// after the last line end written.
const std::string kEnd = Utf16Le("~~~~ END ~~~~@ 2011-03-07 09:05\r\n");

class SetupLogTest : public ::testing::Test {
 protected:
  std::unique_ptr<CInstallHelper> NewHelper() {
    return std::make_unique<CInstallHelper>(install.platform, install.t.ui);
  }
  std::string LogBytes() const {
    return test::TempDir::Read(install.productDir() + "Log/TavoDataLog.log");
  }
  bool LogExists() const {
    return install.t.fs.FileExists(install.productDir() + "Log/TavoDataLog.log");
  }

  test::Installation install;
};

TEST_F(SetupLogTest, FragmentAndVerdictMakeOneLineAfterTheStartMarker) {
  auto helper = NewHelper();
  EXPECT_EQ(helper->Log().WriteLog("CInstallHelper::Install CAB=/m/x.cab<_", 0), 1);
  // The first call writes the start marker and the fragment; with no LogEndLine flag, the next
  // text continues the same line.
  EXPECT_EQ(helper->Log().WriteLog("OK", LogEndLine | LogFlush), 1);
  EXPECT_EQ(LogBytes(), kStart + Utf16Le("CInstallHelper::Install CAB=/m/x.cab<_OK\r\n"));
  EXPECT_EQ(helper->Log().LogPath(), install.productDir() + "Log/TavoDataLog.log");
}

TEST_F(SetupLogTest, DestructionWritesTheEndMarkerOnce) {
  auto helper = NewHelper();
  helper->Log().WriteLog("line", LogEndLine);
  // After CloseLog, the destruction adds no second end marker.
  helper->Log().CloseLog();
  helper.reset();
  EXPECT_EQ(LogBytes(), kStart + Utf16Le("line\r\n") + kEnd);
}

TEST_F(SetupLogTest, FlagsDecideLineEnds) {
  auto helper = NewHelper();
  helper->Log().WriteLog("a", 0);
  helper->Log().WriteLog("b", LogFlush);
  helper->Log().WriteLog("c", LogEndLine);
  helper->Log().WriteLog("d", LogEndLine | LogFlush);
  // LogFlush alone adds no line end; only LogEndLine appends CRLF.
  EXPECT_EQ(LogBytes(), kStart + Utf16Le("abc\r\nd\r\n"));
}

TEST_F(SetupLogTest, TextIsWrittenAsUtf16LittleEndianWithoutByteOrderMark) {
  auto helper = NewHelper();
  helper->Log().WriteLog("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", 0);  // ü € U+1F600
  // Two-byte units come out low byte first, and U+1F600 becomes the surrogate pair D83D DE00.
  EXPECT_EQ(LogBytes(), kStart + std::string("\xFC\x00\xAC\x20\x3D\xD8\x00\xDE", 8));
}

TEST_F(SetupLogTest, EveryWritingObjectAppendsItsOwnPart) {
  auto first = NewHelper();
  auto second = NewHelper();
  first->Log().WriteLog("one", LogEndLine | LogFlush);
  second->Log().WriteLog("two", LogEndLine | LogFlush);
  first->Log().WriteLog("three", LogEndLine | LogFlush);
  first.reset();
  second.reset();
  EXPECT_EQ(LogBytes(),
            kStart + Utf16Le("one\r\n") + kStart + Utf16Le("two\r\nthree\r\n") + kEnd + kEnd);
}

TEST_F(SetupLogTest, ObjectThatNeverWroteLeavesNoTrace) {
  NewHelper().reset();
  EXPECT_FALSE(LogExists());

  auto writer = NewHelper();
  writer->Log().WriteLog("kept", LogEndLine);
  writer.reset();
  const std::string before = LogBytes();
  NewHelper().reset();
  // A later helper that never writes leaves an existing log byte for byte unchanged.
  EXPECT_EQ(LogBytes(), before);
}

TEST_F(SetupLogTest, AbsentTextWritesNothing) {
  auto helper = NewHelper();
  // Null text answers 0 and does not count as the first write, so no file is made.
  EXPECT_EQ(helper->Log().WriteLog(nullptr, LogEndLine | LogFlush), 0);
  helper.reset();
  EXPECT_FALSE(LogExists());
}

TEST_F(SetupLogTest, MissingLogDirectoryFailsEveryCall) {
  install.t.fs.RemoveDirectory(install.productDir() + "Log");
  auto helper = NewHelper();
  // Without the Log directory each write answers -1, and no file is created, not even at
  // destruction.
  EXPECT_EQ(helper->Log().WriteLog("a", LogEndLine), -1);
  EXPECT_EQ(helper->Log().WriteLog("b", LogEndLine | LogFlush), -1);
  helper.reset();
  EXPECT_FALSE(LogExists());
}

TEST_F(SetupLogTest, MissingProductDirectoryFailsUntilItIsThere) {
  install.t.registry->DeleteKeyTree("SOFTWARE\\Norvent AG\\TavoWin\\Directories", RegView::k32);
  // Removing the Directories key and resetting InstallationSettingsMemory leaves no product
  // directory, so the write fails and LogPath is empty.
  InstallationSettingsMemory::Reset();
  auto helper = NewHelper();
  EXPECT_EQ(helper->Log().WriteLog("lost", LogEndLine), -1);
  EXPECT_EQ(helper->Log().LogPath(), "");

  install.SetString("SOFTWARE\\Norvent AG\\TavoWin\\Directories", "ProductDir",
                    install.t.dir.Sub("product"), RegView::k32);
  // The product directory is looked up again on this later call, so once the registry names it the
  // same helper writes.
  EXPECT_EQ(helper->Log().WriteLog("found", LogEndLine), 1);
  helper.reset();
  EXPECT_EQ(LogBytes(), kStart + Utf16Le("found\r\n") + kEnd);
}

TEST_F(SetupLogTest, ShowMessageLogsAndAsksWithTheProgramNameAsCaption) {
  install.t.system.programPath = "/opt/tavo/bin/tavo-datasetup";
  install.t.ui.boxAnswers = {kIdNo};
  auto helper = NewHelper();
  // The box answer is passed back; the caption is the program's file name without extension, and
  // the text is also logged.
  EXPECT_EQ(helper->Log().ShowMessage("Disk full", mb::kYesNo | mb::kIconWarning), kIdNo);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, "Disk full");
  EXPECT_EQ(install.t.ui.boxes[0].caption, "tavo-datasetup");
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kYesNo | mb::kIconWarning);
  EXPECT_EQ(install.LogText(), "Disk full\n");
}

TEST_F(SetupLogTest, CaptionIsTheProgramFileNameWithoutExtension) {
  install.t.system.programPath = "/media/cd/setup.bin";
  auto helper = NewHelper();
  helper->Log().ShowMessage("x", mb::kOk);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].caption, "setup");
}

TEST_F(SetupLogTest, SilentShowMessageOnlyLogs) {
  auto helper = NewHelper();
  helper->Dialog().SetSilent(true);
  // Silent mode shows no box, answers 0 and still logs.
  EXPECT_EQ(helper->Log().ShowMessage("quiet", mb::kOk), 0);
  EXPECT_TRUE(install.t.ui.boxes.empty());
  EXPECT_EQ(install.LogText(), "quiet\n");
}

TEST_F(SetupLogTest, ShowMessageIdShowsTheCatalogueText) {
  SetAppStringLocale(1031);
  auto helper = NewHelper();
  helper->Log().ShowMessageId(115, mb::kIconWarning);
  // The locale is restored right after the call, before any assertion could end the test early.
  SetAppStringLocale(1033);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].text, "Kein Tavowin- Server. Installation nicht erlaubt !");
  EXPECT_EQ(install.LogText(), "Kein Tavowin- Server. Installation nicht erlaubt !\n");
}

TEST_F(SetupLogTest, AskAbortRetryIgnoreAsksUnderTheMainWindowsTitleWithoutLogging) {
  install.t.window.caption = "Tavo Daten Setup";
  install.t.ui.boxAnswers = {kIdRetry};
  auto helper = NewHelper();
  helper->Dialog().SetWindow(&install.t.window);
  // The caption comes from the window given to SetWindow, and the text is not logged.
  EXPECT_EQ(helper->Log().AskAbortRetryIgnore("Cannot write x"), kIdRetry);
  ASSERT_EQ(install.t.ui.boxes.size(), 1u);
  EXPECT_EQ(install.t.ui.boxes[0].caption, "Tavo Daten Setup");
  EXPECT_EQ(install.t.ui.boxes[0].style, mb::kAbortRetryIgnore | mb::kIconError);
  helper.reset();
  EXPECT_FALSE(LogExists());
}

TEST_F(SetupLogTest, SilentAskAbortRetryIgnoreAnswersZeroAndLogs) {
  auto helper = NewHelper();
  helper->Dialog().SetSilent(true);
  EXPECT_EQ(helper->Log().AskAbortRetryIgnore("Cannot write x"), 0);
  EXPECT_TRUE(install.t.ui.boxes.empty());
  EXPECT_EQ(install.LogText(), "Cannot write x\n");
}

TEST_F(SetupLogTest, RaiseLastErrorThrowsTheSystemText) {
  auto helper = NewHelper();
  struct Case {
    int code;
    const char* text;
  };
  for (const Case& c : {Case{ENOENT, "No such file or directory"}, Case{0, "unknown error"},
                        Case{99999, "unknown error"}}) {
    LastError::Set(c.code);
    try {
      helper->Log().RaiseLastError();
      ADD_FAILURE() << "no error raised for " << c.code;
    } catch (const SetupError& error) {
      // ENOENT gives the system's text; 0 and an unknown code both give "unknown error".
      EXPECT_STREQ(error.what(), c.text);
    }
  }
}

}  // namespace
}  // namespace tavo
