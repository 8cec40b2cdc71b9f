// The fwbridge stand-in under Wine's real Service Control Manager: it answers each code as
// the scenario says, records codes in arrival order, and is unreachable once stopped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "common/scoped-handle.h"
#include "common/wine-version-win.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Opens the answer file as keywatch does (read sharing only), which fails while the writer
// still holds it.
std::optional<Bytes> ReadAnswerFile() {
  // Sharing only reading makes this open fail with a sharing violation while the service still has
  // the file open for writing. The null handle then gives nullopt, which Exchange's wait loop
  // treats as "not there yet".
  orvo::ScopedFile file(::CreateFileW(orvosim::kAnswerFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  // The buffer is sized from the file as it was when opened, and resize(got) trims it to what
  // ReadFile delivered. An empty file skips ReadFile and returns an empty vector, which is
  // distinct from nullopt (no readable file).
  Bytes bytes(::GetFileSize(file.get(), nullptr));
  DWORD got = 0;
  if (!bytes.empty() && !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

// Checks attributes without opening the file, so it also sees a file the writer is still holding.
bool AnswerFileExists() { return ::GetFileAttributesW(orvosim::kAnswerFile) != INVALID_FILE_ATTRIBUTES; }

// Deletes the old answer first, so a file left from an earlier code cannot pass as this code's
// answer. Returns nullopt when the send fails or no readable file appears within waitMs.
std::optional<Bytes> Exchange(DWORD code, DWORD waitMs = 5000) {
  ::DeleteFileW(orvosim::kAnswerFile);
  if (!orvosim::SendFwbridgeCode(code)) return std::nullopt;
  std::optional<Bytes> answer;
  // Each attempt is stored in `answer`, so the value returned is the last read. After a timeout,
  // that last read was nullopt.
  orvosim::WaitFor([&] { return (answer = ReadAnswerFile()).has_value(); }, waitMs);
  return answer;
}

class Fwbridge : public ::testing::Test {
protected:
  // The service is installed and started once for the whole suite. SetUp resets the scenario and
  // the log instead of restarting the service.
  static void SetUpTestSuite() {
    ASSERT_TRUE(orvosim::InstallFwbridge()) << ::GetLastError();
    ASSERT_TRUE(orvosim::StartFwbridge()) << "state " << orvosim::FwbridgeState();
  }
  static void TearDownTestSuite() {
    orvosim::ResetFwbridgeScenario();
    EXPECT_TRUE(orvosim::RemoveFwbridge());
  }
  void SetUp() override {
    // Resetting the scenario, clearing the received-codes log and deleting any answer stops one
    // test's settings or codes from leaking into the next.
    orvosim::ResetFwbridgeScenario();
    orvosim::ClearRecord(orvosim::kReceivedLog);
    ::DeleteFileW(orvosim::kAnswerFile);
  }
};

TEST_F(Fwbridge, AnswersWithTheConfiguredBytesOrThePlainMachine) {
  orvosim::SetAnswer(143, {0x69, 0x21, 0x00, 0x00});
  orvosim::SetAnswer(147, {1, 2, 3, 4, 5});
  orvosim::SetAnswer(145, {});
  struct Row { DWORD code; Bytes expected; };
  // Codes 131, 132 and 148 have no SetAnswer, so their rows give the service's unconfigured bytes.
  // Code 145 is set to empty bytes, so an empty file is expected, not a missing one.
  const Row rows[] = {{143, {0x69, 0x21, 0, 0}}, {147, {1, 2, 3, 4, 5}}, {145, {}},
                      {131, {0x69, 0x21, 0, 0}}, {132, {0x31, 0x01, 0, 0}}, {148, {0, 0, 0, 0}}};
  for (const Row& row : rows) {
    EXPECT_EQ(Exchange(row.code), row.expected) << "code " << row.code;
  }
}

TEST_F(Fwbridge, RecordsCodesInArrivalOrderAndWritesNothingForUnansweredOnes) {
  const std::vector<std::uint32_t> sent = {128, 201, 202, 140, 128, 148};
  for (std::uint32_t code : sent) {
    ::DeleteFileW(orvosim::kAnswerFile);
    ASSERT_TRUE(orvosim::SendFwbridgeCode(code)) << code;
    // The 300 ms pause gives codes 128, 201 and 202 time to write a file if they wrongly did.
    // Every other code must produce its file before the next send, so arrival order cannot drift
    // from send order.
    if (code == 128 || code == 201 || code == 202) {
      ::Sleep(300);
      EXPECT_FALSE(AnswerFileExists()) << "code " << code << " wrote an answer";
    } else {
      EXPECT_TRUE(orvosim::WaitFor(AnswerFileExists, 5000)) << code;
    }
  }
  // The log must hold every code, answered or not, with duplicates kept (128 appears twice).
  EXPECT_EQ(orvosim::ReceivedCodes(), sent);
}

TEST_F(Fwbridge, NoAnswerDelayRepeatAndHoldOpen) {
  orvosim::SetNoAnswer(145);
  EXPECT_FALSE(Exchange(145, 1500)) << "a file appeared for a no-answer code";

  orvosim::SetAnswerDelay(131, 700);
  const ULONGLONG t0 = ::GetTickCount64();
  ASSERT_TRUE(Exchange(131));
  // 650 rather than 700 leaves slack for the granularity of the tick count.
  EXPECT_GE(::GetTickCount64() - t0, 650u);

  orvosim::SetAnswer(147, {0xAB, 0xCD});
  // Two bytes repeated 100000 times make 200000 bytes. The last pair, at 199998 and 199999,
  // confirms the file is complete and in order.
  orvosim::SetAnswerRepeat(147, 100000);
  auto large = Exchange(147);
  ASSERT_TRUE(large);
  ASSERT_EQ(large->size(), 200000u);
  EXPECT_EQ((*large)[199998], 0xAB);
  EXPECT_EQ((*large)[199999], 0xCD);

  // While the writer holds the file, a read-sharing-only open is refused; afterwards the
  // whole content is there.
  orvosim::SetAnswer(143, {1, 2, 3, 4, 5, 6, 7, 8});
  orvosim::SetAnswerHold(143, 1000);
  ::DeleteFileW(orvosim::kAnswerFile);
  ASSERT_TRUE(orvosim::SendFwbridgeCode(143));
  ASSERT_TRUE(orvosim::WaitFor(AnswerFileExists, 5000));
  // Read at once after the file appears, which falls inside the 1000 ms hold.
  EXPECT_FALSE(ReadAnswerFile()) << "half-written file was readable";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  std::optional<Bytes> whole;
  EXPECT_TRUE(orvosim::WaitFor([&] { return (whole = ReadAnswerFile()).has_value(); }, 5000));
  EXPECT_EQ(whole, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Fwbridge, AHandlerErrorStillWritesTheAnswer) {
  orvosim::SetAnswer(143, {0x04, 0x21, 0, 0});
  orvosim::SetControlError(143, ERROR_GEN_FAILURE);
  ::DeleteFileW(orvosim::kAnswerFile);
  orvosim::SendFwbridgeCode(143);
  std::optional<Bytes> answer;
  EXPECT_TRUE(orvosim::WaitFor([&] { return (answer = ReadAnswerFile()).has_value(); }, 5000));
  EXPECT_EQ(answer, (Bytes{0x04, 0x21, 0, 0}));
  // The handler's error changes neither the answer nor the log: 143 is recorded exactly once.
  EXPECT_EQ(orvosim::ReceivedCodes(), (std::vector<std::uint32_t>{143}));
  orvosim::SetControlError(143, 0);
  EXPECT_EQ(Exchange(143), (Bytes{0x04, 0x21, 0, 0})) << "0 means success again";
}

// The caller sees the handler's error, as keywatch's channel would.
TEST_F(Fwbridge, AHandlerErrorReachesTheCaller) {
  orvosim::SetControlError(143, ERROR_GEN_FAILURE);
  ::SetLastError(0xdeadbeef);
  const bool reported = orvosim::SendFwbridgeCode(143);
  const DWORD error = ::GetLastError();
  // Skips only when Wine reported success. A failure is checked as on Windows.
  if (reported && orvo::RunsOnWine()) {
    GTEST_SKIP() << "Wine " << *orvo::WineVersion()
                 << ": its ControlService reports success whatever the service handler returned";
  }
  EXPECT_FALSE(reported) << "ControlService reported success";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(Fwbridge, StoppedServiceTakesNoCodeAndStartsAgain) {
  ASSERT_TRUE(orvosim::StopFwbridge());
  EXPECT_EQ(orvosim::FwbridgeState(), static_cast<DWORD>(SERVICE_STOPPED));
  // A stopped service never reaches its handler, so the send fails and the log stays empty.
  EXPECT_FALSE(orvosim::SendFwbridgeCode(143));
  EXPECT_TRUE(orvosim::ReceivedCodes().empty());
  // Restarts the service; Exchange succeeding proves the restart took.
  ASSERT_TRUE(orvosim::StartFwbridge());
  EXPECT_TRUE(Exchange(143));
  EXPECT_EQ(orvosim::ReceivedCodes(), (std::vector<std::uint32_t>{143}));
}

}  // namespace
