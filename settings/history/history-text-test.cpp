// The press history as JSON and in plain words, for entries of every outcome.
#include "settings/history/history-json.h"
#include "settings/history/history-words.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/english-texts-for-tests.h"

namespace orvo::settings {
namespace {

using namespace orvo::history;

// Base entry: a firmware event with value 4 at a fixed time, so all cases share those fields and
// differ only in what they set afterwards.
Entry Press(ButtonKind kind, std::uint32_t number, Outcome outcome) {
  Entry e{};
  e.trigger = TriggerKind::FirmwareEvent;
  e.triggerValue = 4;
  e.buttonKind = kind;
  e.buttonNumber = number;
  e.outcome = outcome;
  e.timeMs = 1797138565123ull;  // 2026-12-13T05:09:25.123Z
  return e;
}

// Appends the next exchange and moves exchangeCount on. length keeps the full answer size, while
// kept and the stored bytes stop at kAnswerBytesKept.
void AddExchange(Entry& e, std::uint16_t code, ExchangeResult result, std::vector<std::uint8_t> bytes = {}) {
  Exchange& x = e.exchanges[e.exchangeCount++];
  x.code = code;
  x.result = result;
  x.length = static_cast<std::uint32_t>(bytes.size());
  x.kept = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), kAnswerBytesKept));
  std::copy_n(bytes.begin(), x.kept, x.bytes);
}

// The rows cover the epoch and the leap day of 2000, a year divisible by 400. They also cover the
// last millisecond of 28 February 2100, a century year without a leap day, where the month and
// year carries matter most.
TEST(HistoryTime, UtcTextToTheMillisecond) {
  const struct {
    std::uint64_t ms;
    const char* text;
  } rows[] = {{0, "1970-01-01T00:00:00.000Z"},
              {1797138565123ull, "2026-12-13T05:09:25.123Z"},
              {951782400000ull, "2000-02-29T00:00:00.000Z"},
              {4107542399999ull, "2100-02-28T23:59:59.999Z"}};
  for (const auto& row : rows) EXPECT_EQ(UtcTimeText(row.ms), row.text) << row.ms;
}

// Each entry is checked two ways: the JSON compared as parsed values, and the plain-words line.
struct Case {
  const char* name;
  Entry entry;
  const char* json;      // the whole object
  const wchar_t* words;  // HistoryLine with the offer to add
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    // The answer bytes come out as "69210000" with length 4; the words line names only the
    // program's file name, not its path.
    Entry e = Press(ButtonKind::Bezel, 8553, Outcome::Started);
    AddExchange(e, 131, ExchangeResult::Answered, {0x69, 0x21, 0, 0});
    // Backslashes doubled in C++ source are single in the field, and JSON escaping doubles them
    // again in the raw-string expectation.
    CopyText(e.eventKey, "Bezel Button\\8553");
    CopyText(e.actionName, "Screen Rotate");
    e.flags = kEntryActionNameRead;
    e.choice = RuleChoice::Program;
    CopyText(e.commandLine, "C:\\P\\rotor.exe");
    CopyText(e.program, "C:\\P\\rotor.exe");
    e.pid = 316;
    cases.push_back(
        {"started", e,
         R"({"button":{"actionName":"Screen Rotate","choice":{"action":"program","commandLine":"C:\\P\\rotor.exe"},"key":"Bezel Button\\8553","kind":"bezel","number":8553},"exchanges":[{"answer":"69210000","code":131,"length":4,"result":"answered"}],"outcome":{"pid":316,"program":"C:\\P\\rotor.exe","result":"started"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"firmware-event","value":4}})",
         L"Bezel button 8553: started rotor.exe"});
  }
  {
    // The JSON writes the trigger value in decimal, 1090584577 for 0x41010001. It also keeps the
    // message, line break included, exactly as stored, while the words line uses its own wording
    // for error 2.
    Entry e = Press(ButtonKind::Hotkey, 305, Outcome::StartFailed);
    e.trigger = TriggerKind::ExternalEvent;
    e.triggerValue = 0x41010001;
    e.choice = RuleChoice::Program;
    CopyText(e.commandLine, "C:\\Tools\\x.exe");
    CopyText(e.program, "C:\\Tools\\x.exe");
    e.error = 2;
    CopyText(e.message, "File not found.\r\n");
    cases.push_back(
        {"start failed", e,
         R"({"button":{"choice":{"action":"program","commandLine":"C:\\Tools\\x.exe"},"kind":"hotkey","number":305},"exchanges":[],"outcome":{"error":2,"message":"File not found.\r\n","program":"C:\\Tools\\x.exe","result":"start-failed"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"external-event","value":1090584577}})",
         L"Hotkey 305: could not start C:\\Tools\\x.exe: the file was not found"});
  }
  {
    // The words line ends in the offer to add because HistoryLine is called with offerAdd true and
    // this button has no entry.
    Entry e = Press(ButtonKind::Bezel, 8610, Outcome::NoEntry);
    e.choice = RuleChoice::NoEntry;
    cases.push_back(
        {"no entry", e,
         R"({"button":{"choice":{"action":"nothing","reason":"no-entry"},"kind":"bezel","number":8610},"exchanges":[],"outcome":{"result":"no-entry"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"firmware-event","value":4}})",
         L"Bezel button 8610: nothing, this button has no entry (Add\u2026)"});
  }
  {
    // All five answer bytes show in hex. With ButtonKind None, the JSON has no "button" and the
    // words line starts from the trigger.
    Entry e = Press(ButtonKind::None, 0, Outcome::Nothing);
    AddExchange(e, 131, ExchangeResult::Answered, {1, 2, 3, 4, 5});
    cases.push_back(
        {"five-byte answer", e,
         R"({"exchanges":[{"answer":"0102030405","code":131,"length":5,"result":"answered"}],"outcome":{"result":"nothing"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"firmware-event","value":4}})",
         L"Firmware event 4: nothing, the answer to code 131 had 5 bytes"});
  }
  {
    Entry e = Press(ButtonKind::None, 0, Outcome::Nothing);
    AddExchange(e, 131, ExchangeResult::NoAnswer);
    cases.push_back(
        {"no answer", e,
         R"({"exchanges":[{"code":131,"result":"no-answer"}],"outcome":{"result":"nothing"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"firmware-event","value":4}})",
         L"Firmware event 4: nothing, fwbridge did not answer code 131"});
  }
  {
    // A message trigger shows both parameters: as an object in JSON and as "5, 1" in words.
    Entry e = Press(ButtonKind::None, 0, Outcome::Nothing);
    e.trigger = TriggerKind::Message;
    e.triggerValue = 5;
    e.triggerLparam = 1;
    AddExchange(e, 202, ExchangeResult::NotSent);
    cases.push_back(
        {"fwbridge stopped", e,
         R"({"exchanges":[{"code":202,"result":"not-sent"}],"outcome":{"result":"nothing"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"message","value":{"lparam":1,"wparam":5}}})",
         L"Message 5, 1: nothing, fwbridge is not running (code 202 not sent)"});
  }
  {
    // The lparam matches the button here, but the JSON's "button" comes from buttonKind and
    // buttonNumber, not from the trigger.
    Entry e = Press(ButtonKind::Bezel, 8604, Outcome::DroppedLocked);
    e.trigger = TriggerKind::Message;
    e.triggerValue = 2;
    e.triggerLparam = 8604;
    cases.push_back(
        {"dropped while locked", e,
         R"({"button":{"kind":"bezel","number":8604},"exchanges":[],"outcome":{"result":"dropped-locked"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"message","value":{"lparam":8604,"wparam":2}}})",
         L"Bezel button 8604: nothing, the session was locked"});
  }
  {
    // program is set, but the JSON outcome for AdaptalertStarted holds only its result.
    Entry e = Press(ButtonKind::None, 0, Outcome::AdaptalertStarted);
    e.trigger = TriggerKind::Session;
    e.triggerValue = 8;
    AddExchange(e, 145, ExchangeResult::Answered, {3, 0, 0, 0});
    CopyText(e.program, "C:\\P\\adaptalert.exe");
    cases.push_back(
        {"adapter warning", e,
         R"({"exchanges":[{"answer":"03000000","code":145,"length":4,"result":"answered"}],"outcome":{"result":"adaptalert-started"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"session","value":8}})",
         L"Session unlocked: showed the adapter warning"});
  }
  {
    // displayAnswer −2 stays a negative JSON number; the words line writes the external event in
    // hex.
    Entry e = Press(ButtonKind::None, 0, Outcome::Rotation);
    e.trigger = TriggerKind::ExternalEvent;
    e.triggerValue = 0x01260001;
    e.rotationTarget = 1;
    e.displayAnswer = -2;
    cases.push_back(
        {"rotation refused", e,
         R"({"exchanges":[],"outcome":{"answer":-2,"orientation":1,"result":"rotation"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"external-event","value":19267585}})",
         L"External event 0x01260001: asked to turn the display to orientation 1; Windows refused (-2)"});
  }
  {
    Entry e = Press(ButtonKind::Bezel, 8554, Outcome::KeyboardShown);
    e.choice = RuleChoice::Keyboard;
    e.flags = kEntryActionNameRead;
    CopyText(e.actionName, "Virtual Keyboard");
    cases.push_back(
        {"keyboard", e,
         R"({"button":{"actionName":"Virtual Keyboard","choice":{"action":"keyboard"},"kind":"bezel","number":8554},"exchanges":[],"outcome":{"result":"keyboard-shown"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"firmware-event","value":4}})",
         L"Bezel button 8554: showed the touch keyboard"});
  }
  {
    Entry e = Press(ButtonKind::Hotkey, 9, Outcome::NoProgram);
    e.choice = RuleChoice::NoApplicationPath;
    cases.push_back(
        {"no ApplicationPath", e,
         R"({"button":{"choice":{"action":"nothing","reason":"no-application-path"},"kind":"hotkey","number":9},"exchanges":[],"outcome":{"result":"no-program"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"firmware-event","value":4}})",
         L"Hotkey 9: nothing, its entry has no program (\"ApplicationPath\")"});
  }
  {
    // Start-up has a null trigger value and no exchanges.
    Entry e = Press(ButtonKind::None, 0, Outcome::Nothing);
    e.trigger = TriggerKind::Startup;
    cases.push_back(
        {"startup", e,
         R"({"exchanges":[],"outcome":{"result":"nothing"},"sequence":0,"time":"2026-12-13T05:09:25.123Z","trigger":{"kind":"startup","value":null}})",
         L"Start-up: nothing"});
  }
  return cases;
}

// Comparing parsed values ignores key order and spacing; the second check holds each entry to one
// line.
TEST(HistoryJson, EachOutcomeAsItsObject) {
  for (const Case& c : Cases()) {
    const std::string json = HistoryEntryJson(c.entry);
    EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(c.json)) << c.name << "\n" << json;
    EXPECT_EQ(json.find('\n'), std::string::npos) << c.name << ": one line per entry";
  }
}

TEST(HistoryWords, EachOutcomeInPlainWords) {
  for (const Case& c : Cases()) EXPECT_EQ(HistoryLine(c.entry, true, EnglishText), c.words) << c.name;
}

// No offer to add here. The time comes first, and each exchange is shown in brackets as its code
// and answer hex.
TEST(HistoryWords, TheConsoleLineHasTheTimeAndTheExchangesAndNoOfferToAdd) {
  Entry e = Press(ButtonKind::Bezel, 8610, Outcome::NoEntry);
  AddExchange(e, 131, ExchangeResult::Answered, {0xA2, 0x21, 0, 0});
  EXPECT_EQ(HistoryConsoleLine(e, EnglishText),
            L"2026-12-13T05:09:25.123Z  Bezel button 8610: nothing, this button has no entry  [131 a2210000]");
}

TEST(HistoryWords, TheDialogsAndErrorsWordsAreTheTablesRows) {
  EXPECT_EQ(HistoryTextOf(HistoryText::RecentPresses, EnglishText), L"Recent presses:");
  EXPECT_EQ(HistoryTextOf(HistoryText::FindButton, EnglishText), L"F&ind a button");
  EXPECT_EQ(HistoryTextOf(HistoryText::FindNoEntry, EnglishText), L"%1 has no entry yet. Add one?");
  EXPECT_EQ(ButtonWords(ButtonKind::Hotkey, 305, EnglishText), L"Hotkey 305");
  EXPECT_EQ(ButtonWords(ButtonKind::Bezel, 8610, EnglishText), L"Bezel button 8610");
  EXPECT_EQ(HistoryTextOf(HistoryText::KeywatchEnded, EnglishText), L"jumpdeck-settings: keywatch has ended");
}

TEST(HistoryJson, DamagedTextInTheRecordIsReplacedNotPassedOn) {
  Entry e = Press(ButtonKind::Bezel, 1, Outcome::Started);
  // The literal is split so that b is not taken as part of the \xFE escape. sizeof counts the
  // terminator, which copy_n also copies into program.
  const char bad[] =
      "a\xFF\xFE"
      "b";
  std::copy_n(bad, sizeof(bad), e.program);
  const auto parsed = nlohmann::json::parse(HistoryEntryJson(e));
  // Each of the two bad bytes becomes U+FFFD (UTF-8 EF BF BD) in the JSON, and Wide does the same.
  EXPECT_EQ(parsed["outcome"]["program"],
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Wide(bad), L"a\uFFFD\uFFFDb");
}

}  // namespace
}  // namespace orvo::settings
