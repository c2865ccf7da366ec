/*
 * Checks that LastError keeps a code and optional caller text per thread. Text falls back to a
 * message for the code, or to "unknown error" when the code has none.
 */
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace tavo {
namespace {

TEST(LastError, TextComesFromTheSystemOrTheCaller) {
  // Caller text, when non-empty, wins over the message for the code, as the EBUSY row shows;
  // kErrorCancelled and kStillActive have fixed texts of their own.
  const struct {
    int code;
    const char* text;
    const char* expected;
  } cases[] = {
      {ENOENT, "", "No such file or directory"},
      {EACCES, "", "Permission denied"},
      {kErrorCancelled, "", "The operation was canceled by the user."},
      {kStillActive, "", "No more data is available."},
      {EBUSY, "cabinet is damaged", "cabinet is damaged"},
      {987654, "", "unknown error"},
  };
  for (const auto& c : cases) {
    LastError::Set(c.code, c.text);
    EXPECT_EQ(LastError::Code(), c.code);
    EXPECT_EQ(LastError::Text(), c.expected) << c.code;
  }
}

TEST(LastError, ClearLeavesNoText) {
  LastError::SetFromErrno(ENOSPC);
  EXPECT_EQ(LastError::Text(), "No space left on device");
  LastError::Clear();
  EXPECT_EQ(LastError::Code(), kErrorSuccess);
  EXPECT_EQ(LastError::Text(), "unknown error");
}

TEST(LastError, EachThreadHasItsOwn) {
  LastError::Set(ENOENT);
  std::thread other([] {
    EXPECT_EQ(LastError::Code(), kErrorSuccess);
    LastError::Set(kErrorCancelled);
  });
  other.join();
  EXPECT_EQ(LastError::Code(), ENOENT);
}

}  // namespace
}  // namespace tavo
