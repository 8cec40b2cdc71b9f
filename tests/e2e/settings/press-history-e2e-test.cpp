// keywatch's press history, read back through the installed jumpdeck-settings --history --json
// after each outcome was produced for real on the simulated machine: program started (with the
// pid the stand-in recorded), missing program, no entry, no "ApplicationPath", the keyboard
// toggle, a press while locked, an exchange with no answer and one with 5 bytes, fwbridge
// stopped; the ring's bound; --watch; and exit code 6 without keywatch.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "keywatch/control-codes.h"
#include "standins/sim-paths.h"
#include "tests/e2e/actions/actions-e2e-fixture.h"
#include "tests/e2e/settings/settings-e2e.h"

namespace settingstest {
namespace {

using Json = nlohmann::json;
// Session-change message sent straight to keywatch's window. The test sends wparam 7 before a
// press and 8 after it, to lock and then unlock the session.
constexpr UINT kSessionChange = 0x02B1;  // WM_WTSSESSION_CHANGE

// Runs --history --json and parses each line of standard output as one JSON entry. A line that
// fails to parse is still kept, as a discarded value, and the failing text is reported, so indexes
// from the end still match the ring's order.
std::vector<Json> History() {
  const ProgramRun run = RunSettings({L"--history", L"--json"});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  std::vector<Json> entries;
  std::size_t at = 0;
  // Splits on '\n' only, so text after the last newline is ignored. A trailing '\r' on a line
  // still parses, because JSON counts it as whitespace.
  for (std::size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = run.out.substr(at, end - at);
    // A bare "\r" is a blank CRLF line. It is skipped, not parsed as a broken entry.
    if (line.empty() || line == "\r") continue;
    entries.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(entries.back().is_discarded()) << line;
  }
  return entries;
}

// Returns the newest entry, or a null Json when the history is empty. Lookups on the null value
// then compare unequal instead of indexing out of range.
Json Last() {
  const auto entries = History();
  return entries.empty() ? Json() : entries.back();
}

// Lowercases byte by byte through unsigned char, because tolower of a negative char is undefined.
// Program paths are compared this way since their case may differ.
std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class PressHistoryTest : public kwtest::ActionsTest {};

TEST_F(PressHistoryTest, EachOutcomeIsReadBackThroughHistoryJson) {
  StartReady();
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  {
    // The oldest entry left is keywatch's startup, because this test has sent nothing yet.
    const Json startup = History().front();
    EXPECT_EQ(startup["trigger"]["kind"], "startup") << startup.dump();
    EXPECT_EQ(startup["exchanges"].size(), 16u) << "code 128, the 14 refreshes, and the adapter check's 145";
  }

  SCOPED_TRACE("a program started, with the pid the stand-in recorded");
  // Called once before the press and once after it. Only the second result is checked against this
  // press.
  Starts();
  kwtest::SendKeywatch(1, 4);  // fwbridge answers 131 with 8553 (rotor)
  const auto started = Starts();
  ASSERT_EQ(started.size(), 1u);
  Json e = Last();
  EXPECT_EQ(e["trigger"], Json({{"kind", "firmware-event"}, {"value", 4}})) << e.dump();
  ASSERT_EQ(e["exchanges"].size(), 1u) << e.dump();
  EXPECT_EQ(e["exchanges"][0]["code"], 131);
  EXPECT_EQ(e["exchanges"][0]["result"], "answered");
  EXPECT_EQ(e["button"]["kind"], "bezel");
  EXPECT_EQ(e["button"]["number"], 8553);
  EXPECT_EQ(e["button"]["actionName"], "Screen Rotate");
  EXPECT_EQ(e["outcome"]["result"], "started");
  EXPECT_EQ(e["outcome"]["pid"], started[0].pid) << e.dump();
  EXPECT_EQ(Lower(e["outcome"]["program"]), Lower(kwtest::Narrow(started[0].image)));

  SCOPED_TRACE("a missing program: error 2 and the system's text");
  // --force saves a program that does not exist. The press of 8610 then fails at start with error
  // 2, the system's file-not-found code.
  ASSERT_EQ(RunSettings({L"--set", L"8610", L"--bezel", L"C:\\Tools\\x.exe", L"--force"}).exitCode, 0u);
  kwtest::SendKeywatch(2, 8610);
  e = Last();
  EXPECT_EQ(e["outcome"]["result"], "start-failed") << e.dump();
  EXPECT_EQ(e["outcome"]["error"], 2);
  EXPECT_FALSE(e["outcome"]["message"].get<std::string>().empty()) << e.dump();
  EXPECT_EQ(e["outcome"]["program"], "C:\\Tools\\x.exe");
  EXPECT_EQ(e["trigger"]["kind"], "message");

  SCOPED_TRACE("a number with no entry");
  // No key HotKey\4711 exists, so the choice is "nothing" with reason "no-entry". The entry still
  // names the key it looked for.
  kwtest::SendKeywatch(3, 4711);
  e = Last();
  EXPECT_EQ(e["button"], Json({{"kind", "hotkey"},
                               {"number", 4711},
                               {"key", "HotKey\\4711"},
                               {"choice", {{"action", "nothing"}, {"reason", "no-entry"}}}}))
      << e.dump();
  EXPECT_EQ(e["outcome"]["result"], "no-entry");

  SCOPED_TRACE("an entry without ApplicationPath");
  // Only ActionName is written, so the key exists but has no ApplicationPath for keywatch to
  // start.
  PutValue(L"Bezel Button\\8612", L"ActionName", REG_SZ, SzBytes(L"Nothing here"));
  kwtest::SendKeywatch(2, 8612);
  e = Last();
  EXPECT_EQ(e["outcome"]["result"], "no-program") << e.dump();
  EXPECT_EQ(e["button"]["choice"]["reason"], "no-application-path");
  EXPECT_EQ(e["button"]["actionName"], "Nothing here");

  SCOPED_TRACE("the keyboard toggle, both ways");
  // Two presses of the same toggle: the first shows the keyboard, the second closes it. keywatch
  // is settled before each read.
  kwtest::SendKeywatch(2, 8554);
  ASSERT_TRUE(keywatch.Settle());
  EXPECT_EQ(Last()["outcome"]["result"], "keyboard-shown");
  kwtest::SendKeywatch(2, 8554);
  ASSERT_TRUE(keywatch.Settle());
  e = Last();
  EXPECT_EQ(e["outcome"]["result"], "keyboard-closed") << e.dump();
  EXPECT_EQ(e["button"]["choice"]["action"], "keyboard");

  SCOPED_TRACE("a press while the session is locked");
  // Lock, press, unlock. These three become the three newest entries, which are read together from
  // one History call.
  kwtest::Send(kSessionChange, 7, 0);
  kwtest::SendKeywatch(1, 4);
  kwtest::Send(kSessionChange, 8, 0);
  {
    const auto entries = History();
    // Guards the subtractions below, which would wrap on fewer than three entries.
    ASSERT_GE(entries.size(), 3u);
    const Json& locked = entries[entries.size() - 3];
    const Json& press = entries[entries.size() - 2];
    const Json& unlocked = entries.back();
    EXPECT_EQ(locked["trigger"], Json({{"kind", "session"}, {"value", 7}})) << locked.dump();
    EXPECT_EQ(press["outcome"]["result"], "dropped-locked") << press.dump();
    EXPECT_EQ(press["exchanges"].size(), 0u) << "nothing of a dropped request runs";
    EXPECT_EQ(unlocked["trigger"], Json({{"kind", "session"}, {"value", 8}}));
    EXPECT_EQ(unlocked["exchanges"][0]["code"], 145) << "the adapter check joins the unlock's entry";
  }
  EXPECT_TRUE(Starts().empty());

  SCOPED_TRACE("an exchange with no answer");
  orvosim::SetNoAnswer(131);
  kwtest::SendKeywatch(1, 4);
  e = Last();
  EXPECT_EQ(e["exchanges"], Json::parse(R"([{"code":131,"result":"no-answer"}])")) << e.dump();
  EXPECT_EQ(e["outcome"]["result"], "nothing");
  EXPECT_FALSE(e.contains("button"));
  orvosim::SetNoAnswer(131, false);
  // Code 131 stays outstanding for its late window, and a press until then is held back so that
  // a late answer can never be taken for its own: the next exchange comes after it.
  ::Sleep(kLateWindowMs + 500);

  SCOPED_TRACE("an exchange with a 5-byte answer");
  // A five-byte answer is recorded as its bytes in lowercase hex with "length" 5. It names no
  // button, so nothing starts.
  orvosim::SetAnswer(131, {0x69, 0x21, 0, 0, 7});
  kwtest::SendKeywatch(1, 4);
  e = Last();
  EXPECT_EQ(e["exchanges"], Json::parse(R"([{"code":131,"result":"answered","answer":"6921000007","length":5}])"))
      << e.dump();
  EXPECT_EQ(e["outcome"]["result"], "nothing");
  EXPECT_TRUE(Starts().empty());

  SCOPED_TRACE("fwbridge stopped");
  // With fwbridge stopped, code 131 is recorded as "not-sent". fwbridge is restarted, because the
  // cases after this one need its answers.
  ASSERT_TRUE(orvosim::StopFwbridge());
  kwtest::SendKeywatch(1, 4);
  e = Last();
  EXPECT_EQ(e["exchanges"], Json::parse(R"([{"code":131,"result":"not-sent"}])")) << e.dump();
  ASSERT_TRUE(orvosim::StartFwbridge());

  SCOPED_TRACE("the media key and the adapter warning");
  // wparam 255 is the media key. Its program is started through the shell, so the outcome has a
  // program but no pid.
  kwtest::SendKeywatch(255, 0x41420001);
  e = Last();
  EXPECT_EQ(e["outcome"]["result"], "started") << e.dump();
  EXPECT_EQ(e["outcome"]["program"], "C:\\Program Files\\Orvotek\\Tactiva\\Hubframe 2.0\\Hubframe.exe");
  EXPECT_FALSE(e["outcome"].contains("pid")) << "the shell names no process";
  // Code 145 now answers with four bytes. Event 3 runs exchange 145, and the adapter state it
  // yields is recorded in that same entry as "adaptalert-started".
  orvosim::SetAnswer(145, {3, 0, 0, 0});
  kwtest::SendKeywatch(1, 3);
  e = Last();
  EXPECT_EQ(e["exchanges"], Json::parse(R"([{"code":145,"result":"answered","answer":"03000000","length":4}])"))
      << e.dump();
  EXPECT_EQ(e["outcome"]["result"], "adaptalert-started") << "the adapter state (wparam 4) joins event 3's entry";
  ASSERT_TRUE(keywatch.Settle());

  // The plain words say the same.
  const ProgramRun plain = RunSettings({L"--history"});
  // Each phrase is searched for anywhere in the plain output; the order of the lines is not
  // checked.
  EXPECT_EQ(plain.exitCode, 0u);
  for (const char* words :
       {"Bezel button 8553: started rotor.exe", "Bezel button 8610: could not start C:\\Tools\\x.exe",
        "Hotkey 4711: nothing, this button has no entry", "showed the touch keyboard", "closed the touch keyboard",
        "nothing, the session was locked", "nothing, fwbridge did not answer code 131",
        "the answer to code 131 had 5 bytes", "fwbridge is not running"}) {
    EXPECT_NE(plain.out.find(words), std::string::npos) << words << "\n" << plain.out;
  }
}

TEST_F(PressHistoryTest, TwoHundredRequestsLeaveExactlyTheNewest128) {
  StartReady();
  // 200 requests against a ring of 128 leave the newest ones: lparams 72 to 199, since 200 - 128 =
  // 72.
  for (std::uint32_t i = 0; i < 200; ++i) kwtest::SendKeywatch(0, i);  // wparam 0 does nothing
  const auto entries = History();
  ASSERT_EQ(entries.size(), 128u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Oldest first: entry 0 has lparam 72 and entry 127 has lparam 199.
    EXPECT_EQ(entries[i]["trigger"]["value"], Json({{"wparam", 0}, {"lparam", 72 + i}})) << i;
  }
  // Sequence numbers of the kept entries are consecutive, so the newest minus the oldest is 127.
  EXPECT_EQ(entries.back()["sequence"].get<std::uint32_t>() - entries.front()["sequence"].get<std::uint32_t>(), 127u);
}

TEST_F(PressHistoryTest, WatchPrintsEachNewEntryUntilCount) {
  StartReady();
  // --count 2 makes --watch exit after printing two entries.
  const std::wstring line = std::wstring(L"\"") + kSettingsExe + L"\" --watch --json --count 2";
  e2e::CapturedRun run;
  // Manual-reset event set by the watcher thread as it begins. It only shows that the thread runs,
  // not that the ring is open, hence the 1500 ms of requests below.
  HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread watcher([&] {
    ::SetEvent(started);
    run = e2e::RunCaptured(kSettingsExe, line, 30000);
  });
  ::WaitForSingleObject(started, 5000);
  ::CloseHandle(started);
  // Give the watcher time to open the ring; entries before it opened are not its to print.
  std::uint32_t sent = 0;
  // The predicate always returns false, so WaitFor runs until its 1500 ms limit and sends a
  // request, with lparam 1000 and up, on each call.
  orvosim::WaitFor(
      [&] {
        kwtest::SendKeywatch(0, 1000 + sent++);
        return false;
      },
      1500);
  // Three more requests, one more than --count. Exactly two output lines then show that --watch
  // stops at the count.
  kwtest::SendKeywatch(0, 1);
  kwtest::SendKeywatch(0, 2);
  kwtest::SendKeywatch(0, 3);
  watcher.join();
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  std::size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  EXPECT_EQ(lines, 2u) << run.out;
}

TEST(PressHistoryWithoutKeywatch, HistoryAndWatchSaySoInOneLineAndExit6) {
  // Requires that keywatch's message window is absent. Both commands must then exit 6, print
  // nothing on standard output and write exactly this one line on standard error.
  ASSERT_EQ(orvosim::FindMessageWindow(), nullptr) << "keywatch runs";
  for (const auto& args : std::vector<std::vector<std::wstring>>{{L"--history"}, {L"--watch", L"--json"}}) {
    const ProgramRun run = RunSettings(args);
    EXPECT_EQ(run.exitCode, 6u) << kwtest::Narrow(args[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "jumpdeck-settings: keywatch is not running, so there is no press history\n");
  }
}

}  // namespace
}  // namespace settingstest
