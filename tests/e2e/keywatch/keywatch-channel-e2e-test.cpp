// The command channel under Wine with the fwbridge stand-in: answers of every shape, a
// stopped service, a silent service, a file still being written and an absurdly long one.
#include <windows.h>

#include "keywatch/control-codes.h"
#include "standins/sim-client.h"
#include "tests/e2e/keywatch/keywatch-session.h"

namespace kwtest {
namespace {

using Codes = std::vector<std::uint32_t>;
// No exchange waits longer than the bound after its send; the rest is the send's own cost.
constexpr double kExchangeLimitMs = kAnswerBoundMs + 1500.0;

// Code 131 is answered here before the start so that the press's answer is ready. The test then
// checks that the answer is acted on, but nothing is written to the Data key and no answer file
// remains.
TEST_F(KeywatchTest, ButtonAnswerIsDispatchedNotCached) {
  orvosim::SetAnswer(131, {0x69, 0x21, 0x00, 0x00});
  StartReady();
  // Drains the codes sent while keywatch started, so the later comparison sees only the code this
  // press sent.
  NewCodes();
  // Both the value count and one value are taken before the press, so a new value or a changed one
  // shows afterwards.
  const std::size_t valuesBefore = DataValueCount();
  const auto before = DataValue(L"CommandType05");
  SendKeywatch(1, 4);
  EXPECT_EQ(NewCodes(), Codes{131});
  EXPECT_EQ(DataValueCount(), valuesBefore) << "the Data key is left alone";
  EXPECT_EQ(DataValue(L"CommandType05"), before);
  EXPECT_FALSE(AnswerFilePresent());
}

TEST_F(KeywatchTest, AnswersAreStoredWholeOrEmpty) {
  StartReady();
  const struct {
    const char* name;
    Bytes answer;
  } rows[] = {{"4 bytes", {0x69, 0x21, 0x00, 0x00}}, {"5 bytes", {1, 2, 3, 4, 5}}, {"1 byte", {7}}, {"empty", {}}};
  // All rows run against one keywatch with no reset. Each answer must replace the one before, so
  // the empty row shows that an empty answer is stored as an empty value and does not leave the
  // 1-byte answer in place.
  for (const auto& row : rows) {
    orvosim::SetAnswer(134, row.answer);
    SendKeywatch(1, 5);
    const auto got = DataValue(L"CommandType05");
    EXPECT_EQ(got, std::optional<Bytes>(row.answer)) << row.name << ": got " << Narrow(Hex(got));
    EXPECT_FALSE(AnswerFilePresent()) << row.name;
  }
}

TEST_F(KeywatchTest, EmptyAdapterAnswerRaisesNoWarning) {
  StartReady();
  SetDataValue(L"CommandType0f", {2, 0, 0, 0});  // a stale warning state must not be reused
  orvosim::SetAnswer(145, {});
  // Drains the programs started by StartReady's own adapter check, so only this request's starts
  // are counted.
  NewStarts();
  SendKeywatch(1, 3);
  // The value is expected to be present and empty, which is not the same as nullopt, an absent
  // value.
  EXPECT_EQ(DataValue(L"CommandType0f"), std::optional<Bytes>(Bytes{}));
  // Waits until every program keywatch started has recorded itself, so an empty list means nothing
  // was started.
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_TRUE(NewStarts().empty()) << "an empty value is absent: no wparam 4, no adaptalert";
}

TEST_F(KeywatchTest, StoppedServiceStillLosesTheOldAnswerAndNothingWaits) {
  StartReady();
  SetDataValue(L"CommandType05", {0xAA, 0xBB, 0xCC, 0xDD});
  ASSERT_TRUE(orvosim::StopFwbridge());
  NewCodes();
  const struct {
    std::uint32_t wparam, lparam;
  } rows[] = {{1, 5}, {1, 4}, {1, 3}, {1, 7}, {255, 0x41010001}};
  for (const auto& row : rows) {
    // The file is written before every send, so each row checks that keywatch deletes it even
    // though no code can reach the stopped service.
    WriteAnswerFile({1, 2, 3, 4});
    const double ms = SendKeywatch(row.wparam, row.lparam);
    EXPECT_LT(ms, 500.0) << "wparam " << row.wparam << " lparam " << row.lparam << " waited for a code never sent";
    EXPECT_FALSE(AnswerFilePresent()) << "the old answer file is deleted first";
  }
  // No code reached fwbridge, and the cached value survives exchanges that could not take place.
  EXPECT_EQ(NewCodes(), Codes{});
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  // wparam 18 is the resume broadcast, so resume must return as quickly as the requests did.
  const double resumeMs = Send(WM_POWERBROADCAST, 18, 0);
  EXPECT_LT(resumeMs, 500.0);
}

TEST_F(KeywatchTest, CodesWithoutAnswerNeverWait) {
  StartReady();
  NewCodes();
  for (std::uint32_t lparam : {0u, 1u}) {
    // wparam 5 sends a code with no answer to wait for, so anything under 500 ms shows that
    // keywatch did not wait for an answer.
    const double ms = SendKeywatch(5, lparam);
    EXPECT_LT(ms, 500.0) << "wparam 5 lparam " << lparam;
  }
  orvosim::SetAnswer(131, {1, 0, 0, 0});
  const double resumeMs = Send(WM_POWERBROADCAST, 18, 0);  // 131 answered at once, then 128
  EXPECT_LT(resumeMs, 500.0);
  // The two codes from the loop come first, then the pair that resume sends, with 131 before 128.
  EXPECT_EQ(NewCodes(), (Codes{201, 202, 131, 128}));
}

TEST_F(KeywatchTest, NoAnswerTimesOutAndKeepsTheCachedValue) {
  StartReady();
  SetDataValue(L"CommandType05", {0xAA, 0xBB, 0xCC, 0xDD});
  orvosim::SetNoAnswer(134);
  const double ms = SendKeywatch(1, 5);
  // The lower bound allows 100 ms of slack in the timing.
  EXPECT_GE(ms, kAnswerBoundMs - 100.0) << "an answer is waited for up to the bound";
  EXPECT_LT(ms, kExchangeLimitMs) << "and no longer";
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  // The button code is silent as well. Only the time is checked, because button answers are never
  // stored.
  orvosim::SetNoAnswer(131);
  const double buttonMs = SendKeywatch(1, 4);
  EXPECT_LT(buttonMs, kExchangeLimitMs);
}

TEST_F(KeywatchTest, SlowAndHeldAnswersAreReadOnlyOnceComplete) {
  StartReady();
  const struct {
    const char* name;
    DWORD delayMs, holdMs;
    Bytes answer;
  } rows[] = {{"delayed 600 ms", 600, 0, {0x11, 0x22, 0x33, 0x44}},
              {"held 800 ms half-written", 0, 800, {0x55, 0x66, 0x77, 0x88}},
              {"delayed and held", 300, 600, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}}};
  for (const auto& row : rows) {
    // Resets the scenario so that one row's delay and hold do not carry into the next row.
    orvosim::ResetFwbridgeScenario();
    orvosim::SetAnswer(134, row.answer);
    orvosim::SetAnswerDelay(134, row.delayMs);
    orvosim::SetAnswerHold(134, row.holdMs);
    const double ms = SendKeywatch(1, 5);
    const auto got = DataValue(L"CommandType05");
    EXPECT_EQ(got, std::optional<Bytes>(row.answer)) << row.name << ": got " << Narrow(Hex(got));
    // For the "delayed and held" row, 300 + 600 = 900, so the exchange must have lasted at least
    // 850 ms. That shows keywatch waited for the file to be complete instead of reading it
    // half-written.
    EXPECT_GE(ms, static_cast<double>(row.delayMs + row.holdMs) - 50.0) << row.name;
    EXPECT_FALSE(AnswerFilePresent()) << row.name;
  }
}

TEST_F(KeywatchTest, AbsurdlyLongAnswerIsCappedNotStoredAndDeleted) {
  StartReady();
  SetDataValue(L"CommandType05", {0xAA, 0xBB, 0xCC, 0xDD});
  orvosim::SetAnswer(134, {1, 2, 3, 4});
  // 250000 repeats of the 4-byte answer make 1,000,000 bytes.
  orvosim::SetAnswerRepeat(134, 250000);  // 1 MB
  const double ms = SendKeywatch(1, 5);
  EXPECT_LT(ms, 4000.0);
  // The oversized answer is not stored, so the old cached value remains.
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_FALSE(AnswerFilePresent());
  // A button answer of the same size must also have its file deleted. Programs started are not
  // checked here.
  orvosim::SetAnswer(131, {0x10, 0x00, 0x00, 0x00});
  orvosim::SetAnswerRepeat(131, 250000);
  SendKeywatch(1, 4);
  EXPECT_FALSE(AnswerFilePresent());
  // Clears the repeat, so the last exchange checks that keywatch recovers once answers are normal
  // again.
  orvosim::ResetFwbridgeScenario();
  orvosim::SetAnswer(134, {5, 6, 7, 8});
  SendKeywatch(1, 5);
  EXPECT_EQ(DataValue(L"CommandType05"), std::optional<Bytes>(Bytes{5, 6, 7, 8})) << "the next exchange is normal";
}

}  // namespace
}  // namespace kwtest
