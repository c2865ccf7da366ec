/*
 * Tests that BackgroundFlush runs started tasks in order on a single thread other than the
 * caller's, and that Wait reports a failure only once, carrying the task's LastError. They also
 * check that a later Start replaces an unwaited failure, and that destroying the object waits for
 * a running task.
 */
#include "platform/background_flush.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include "platform/last_error.h"

namespace tavo {
namespace {

TEST(BackgroundFlushTest, FlushesRunOneAfterAnotherOnOneThread) {
  BackgroundFlush flush;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 5; ++i) {
    flush.Start([&, i] {
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      return true;
    });
  }
  EXPECT_TRUE(flush.Wait());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads.size(), 1u);
  // None of the five tasks ran on the test's own thread.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(BackgroundFlushTest, AFailureIsReportedOnceWithItsError) {
  BackgroundFlush flush;
  EXPECT_TRUE(flush.Wait());  // nothing started
  flush.Start([] {
    LastError::Set(EIO, "the disk went away");
    return false;
  });
  // Cleared after Start, so the EIO checked below must be the error that Wait reports.
  LastError::Clear();
  EXPECT_FALSE(flush.Wait());
  EXPECT_EQ(LastError::Code(), EIO);
  EXPECT_EQ(LastError::Text(), "the disk went away");
  // The failure has already been reported, so a second Wait succeeds.
  EXPECT_TRUE(flush.Wait());

  // A flush started after a failed one that nobody waited for replaces its result.
  flush.Start([] {
    LastError::Set(EIO, "lost");
    return false;
  });
  flush.Start([] { return true; });
  EXPECT_TRUE(flush.Wait());
}

TEST(BackgroundFlushTest, EndingWaitsForTheFlushInProgress) {
  bool done = false;
  {
    BackgroundFlush flush;
    flush.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
      return true;
    });
  }
  // The destructor at the closing brace must wait out the 50 ms task, or done would still be false
  // here.
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tavo
