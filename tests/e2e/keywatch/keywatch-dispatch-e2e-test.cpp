// WM_KEYWATCH from an outside sender under Wine: every row of the dispatch table that reaches
// fwbridge or starts a program, the session gate, and resume from sleep.
#include <windows.h>

#include <algorithm>
#include <set>

#include "standins/sim-client.h"
#include "tests/e2e/keywatch/keywatch-session.h"

namespace kwtest {
namespace {

using Codes = std::vector<std::uint32_t>;

constexpr wchar_t kAdaptalert[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\adaptalert.exe";
constexpr wchar_t kHubframe[] = L"C:\\Program Files\\Orvotek\\Tactiva\\Hubframe 2.0\\Hubframe.exe";
// Hubframe's path appears under both Program Files folders. The media-centre rows expect one start
// of each.
constexpr wchar_t kHubframeX86[] = L"C:\\Program Files (x86)\\Orvotek\\Tactiva\\Hubframe 2.0\\Hubframe.exe";
// The default Event tree's programs for the stand-in's answers 8553 (131) and 305 (132).
constexpr wchar_t kRotor[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe";
constexpr wchar_t kSpecsheet[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\specsheet.exe";

// The images that keywatch started since the last call, read once all of them have recorded
// themselves.
std::multiset<std::wstring> SettledStarts(KeywatchProcess& keywatch) {
  // EXPECT instead of ASSERT, so a failed settle is reported and the starts recorded so far are
  // still returned.
  EXPECT_TRUE(keywatch.Settle());
  std::multiset<std::wstring> lowered;
  for (auto image : NewStarts()) {
    // Both sides are lowered, which makes the comparison ignore case. A multiset also makes it
    // count duplicate starts.
    std::transform(image.begin(), image.end(), image.begin(), ::towlower);
    lowered.insert(image);
  }
  return lowered;
}

// Builds the expected side the same way SettledStarts builds the actual side.
std::multiset<std::wstring> Lowered(std::initializer_list<const wchar_t*> paths) {
  std::multiset<std::wstring> out;
  for (const wchar_t* path : paths) {
    std::wstring text = path;
    std::transform(text.begin(), text.end(), text.begin(), ::towlower);
    out.insert(text);
  }
  return out;
}

TEST_F(KeywatchTest, DispatchTableRowsThatReachFwbridgeOrStartPrograms) {
  StartReady();
  // Each row gives a request, the switch byte, the codes expected in order, and the images
  // expected to start. For the {1, 7} rows, a switch byte of 0 sends 148 then 202, while 1 or 2
  // sends 148 then 201. Rows where both codes and starts are empty are requests that reach neither
  // fwbridge nor a program.
  const struct {
    std::uint32_t wparam;
    std::uint32_t lparam;
    std::uint8_t switch32;  // first byte of fwbridge's answer to 148
    Codes codes;
    std::multiset<std::wstring> starts;
  } rows[] = {
      {1, 3, 0, {145}, {}},
      {1, 4, 0, {131}, Lowered({kRotor})},
      {1, 5, 0, {134}, {}},
      {1, 7, 0, {148, 202}, {}},
      {1, 7, 1, {148, 201}, {}},
      {1, 7, 2, {148, 201}, {}},
      {1, 2, 0, {}, {}},
      {1, 6, 0, {}, {}},
      {1, 0x01250001, 0, {}, {}},
      {4, 2, 0, {}, Lowered({kAdaptalert})},
      {4, 3, 0, {}, Lowered({kAdaptalert})},
      {4, 0, 0, {}, {}},
      {4, 1, 0, {}, {}},
      {4, 4, 0, {}, {}},
      {5, 0, 0, {201}, {}},
      {5, 1, 0, {202}, {}},
      {5, 2, 0, {}, {}},
      {255, 0x41010001, 0, {132}, Lowered({kSpecsheet})},
      {255, 0xC1010001, 0, {132}, Lowered({kSpecsheet})},
      {255, 0x41420001, 0, {}, Lowered({kHubframe, kHubframeX86})},
      {255, 0xC1420001, 0, {}, Lowered({kHubframe, kHubframeX86})},
      {255, 0x41420002, 0, {}, {}},
      {255, 0x12345678, 0, {}, {}},
      {0, 3, 0, {}, {}},
      {6, 0, 0, {}, {}},
      {254, 0x41420001, 0, {}, {}},
  };
  // Drains the codes and starts from startup, so the first row sees only its own.
  NewCodes();
  NewStarts();
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "wparam " << row.wparam << " lparam 0x" << std::hex << row.lparam);
    // Set before every row, but only the {1, 7} rows send 148.
    orvosim::SetAnswer(148, {row.switch32, 0, 0, 0});
    SendKeywatch(row.wparam, row.lparam);
    EXPECT_EQ(NewCodes(), row.codes) << "wparam " << row.wparam << " lparam 0x" << std::hex << row.lparam
                                     << " switch " << int(row.switch32);
    EXPECT_EQ(SettledStarts(keywatch), row.starts)
        << "wparam " << row.wparam << " lparam 0x" << std::hex << row.lparam;
  }
  // A clean exit code of 0 after every row shows that no request brought keywatch down.
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

TEST_F(KeywatchTest, MediaCentreStartsCarryChromeless) {
  StartReady();
  // Drains earlier start lines, so only this request's two lines are read.
  NewStartLines();
  SendKeywatch(255, 0x41420001);
  ASSERT_TRUE(keywatch.Settle());
  const auto lines = NewStartLines();
  // Two lines are expected, one for each Hubframe path.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find(L" chromeless"), std::wstring::npos) << Narrow(line);
  }
}

TEST_F(KeywatchTest, SessionGateDropsWhileLockedAndUnlockRunsOneAdapterCheck) {
  orvosim::SetAnswer(145, {2, 0, 0, 0});  // every adapter check starts the warning
  StartReady();
  // The adapter check that runs when keywatch is created already starts adaptalert once, because
  // 145 answers 2.
  ASSERT_EQ(SettledStarts(keywatch).size(), 1u) << "the check at creation";
  // Drains the codes from startup, so the locked sends are checked alone.
  NewCodes();

  Send(WM_WTSSESSION_CHANGE, 7, 0);  // WTS_SESSION_LOCK
  SendKeywatch(1, 5);
  SendKeywatch(1, 3);
  SendKeywatch(4, 2);
  SendKeywatch(5, 0);
  SendKeywatch(255, 0x41420001);
  SendKeywatch(255, 0x41010001);
  EXPECT_EQ(NewCodes(), Codes{}) << "every WM_KEYWATCH is dropped while locked";
  EXPECT_TRUE(SettledStarts(keywatch).empty());

  for (WPARAM nothing : {3, 4, 5, 6}) {  // remote connect/disconnect, logon, logoff
    Send(WM_WTSSESSION_CHANGE, nothing, 0);
  }
  SendKeywatch(1, 5);
  EXPECT_EQ(NewCodes(), Codes{}) << "remote and logon notifications do not open the gate";

  Send(WM_WTSSESSION_CHANGE, 8, 0);  // WTS_SESSION_UNLOCK
  EXPECT_EQ(NewCodes(), Codes{145}) << "unlock runs exactly one adapter check";
  // Because 145 still answers 2, the single check after unlock starts the warning exactly once.
  EXPECT_EQ(SettledStarts(keywatch), Lowered({kAdaptalert}));
  SendKeywatch(1, 5);
  EXPECT_EQ(NewCodes(), Codes{134}) << "nothing dropped is replayed, new requests are handled";

  // Console disconnect closes the gate just as lock does.
  Send(WM_WTSSESSION_CHANGE, 2, 0);  // WTS_CONSOLE_DISCONNECT
  SendKeywatch(1, 5);
  EXPECT_EQ(NewCodes(), Codes{});
  // Console connect reopens it, again with one adapter check and one start of the warning.
  Send(WM_WTSSESSION_CHANGE, 1, 0);  // WTS_CONSOLE_CONNECT
  EXPECT_EQ(NewCodes(), Codes{145});
  EXPECT_EQ(SettledStarts(keywatch), Lowered({kAdaptalert}));

  for (WPARAM nothing : {3, 4, 5, 6}) Send(WM_WTSSESSION_CHANGE, nothing, 0);
  EXPECT_EQ(NewCodes(), Codes{}) << "no adapter check on other notifications";
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

TEST_F(KeywatchTest, ResumeFromSleepRunsTheButtonExchangeEvenWhileLocked) {
  StartReady();
  NewCodes();
  Send(WM_POWERBROADCAST, 18, 0);  // PBT_APMRESUMEAUTOMATIC
  // Resume sends 131 first and then 128.
  EXPECT_EQ(NewCodes(), (Codes{131, 128}));
  // 0x12 + 1 is 19, the value just past the resume code 18, so only 18 triggers the exchange.
  for (WPARAM other : {4, 7, 10, 0x12 + 1}) Send(WM_POWERBROADCAST, other, 0);
  EXPECT_EQ(NewCodes(), Codes{}) << "other power broadcasts do nothing";

  // Locks the session first, so the resume that follows runs while the gate is closed.
  Send(WM_WTSSESSION_CHANGE, 7, 0);
  Send(WM_POWERBROADCAST, 18, 0);
  EXPECT_EQ(NewCodes(), (Codes{131, 128})) << "the resume is not gated";
  EXPECT_FALSE(AnswerFilePresent()) << "the button answer is read and deleted even while locked";
  EXPECT_EQ(DataValue(L"CommandType83"), std::nullopt) << "button answers are never cached";
  EXPECT_EQ(keywatch.Exit(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace kwtest
