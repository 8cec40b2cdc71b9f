// The main of every GoogleTest program: a skipped case must never read as a pass, so a run
// with skips and no failure exits 77, which ctest counts as skipped, and names each skipped
// case with its reason on a line of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kSkippedExitCode = 77;

void PrintSkips(const testing::UnitTest& unit) {
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.should_run() || !info.result()->Skipped()) continue;
      std::string reason;
      for (int p = 0; p < info.result()->total_part_count(); ++p) {
        const testing::TestPartResult& part = info.result()->GetTestPartResult(p);
        if (part.skipped() && part.message() && *part.message()) reason = part.message();
      }
      std::printf("SKIPPED: %s.%s: %s\n", suite.name(), info.name(), reason.empty() ? "no reason given" : reason.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (RUN_ALL_TESTS() != 0) return 1;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.skipped_test_count() == 0) return 0;
  PrintSkips(unit);
  std::fflush(stdout);
  return kSkippedExitCode;
}
