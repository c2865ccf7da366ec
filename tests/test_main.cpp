// The main of every test program. A program whose tests all passed or were skipped,
// and at least one was skipped, ends with kSkippedStatus so that ctest reports it as
// skipped rather than passed; a failure always ends it with a failing status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
constexpr int kSkippedStatus = 77;  // SKIP_RETURN_CODE in CMakeLists.txt
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return kSkippedStatus;
  }
  return status;
}
