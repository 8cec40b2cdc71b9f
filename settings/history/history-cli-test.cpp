// --history and --watch against a record in memory: what is printed, in which order, and
// the exit codes when keywatch is absent or ends.
#include "settings/history/history-cli.h"

#include <gtest/gtest.h>

#include <memory>

#include "settings/english-texts-for-tests.h"

namespace orvo::settings {
namespace {

// Captures what the command prints. Out appends text as given, because callers end each line with
// their own break. Err adds the break itself, so one Err call makes one line. RunHistoryCommand
// calls only Out and Err, so the file calls here just return empty or false.
struct Console : CliPlatform {
  std::wstring out, err;
  void Out(const std::wstring& text) override { out += text; }
  void Err(const std::wstring& line) override { err += line + L"\n"; }
  FileRead ReadFile(const std::wstring&) override { return {}; }
  bool WriteFile(const std::wstring&, const std::string&) override { return false; }
};

// A ring in memory; each Wait publishes the next scripted batch.
struct FakeSource : HistorySource {
  // Open's answer; false plays a keywatch that is not running.
  bool running = true;
  std::unique_ptr<history::RingLayout> ring = std::make_unique<history::RingLayout>();
  std::vector<std::vector<std::uint32_t>> batches;  // published one batch per Wait
  std::size_t waits = 0;
  // Wait returns false on the call that makes `waits` reach this count; the default of 1000 keeps
  // the watch alive through every scripted batch.
  std::size_t endAfterWaits = 1000;
  FakeSource() { history::InitRing(*ring); }
  // Records a hotkey press with no entry, the simplest entry whose number shows in the printed
  // line.
  void Publish(std::uint32_t hotkey) {
    history::Entry e{};
    e.buttonKind = history::ButtonKind::Hotkey;
    e.buttonNumber = hotkey;
    e.outcome = history::Outcome::NoEntry;
    history::Publish(*ring, e);
  }
  bool Open() override { return running; }
  std::vector<history::Entry> ReadSince(std::uint32_t from, std::uint32_t& next) override {
    return history::ReadSince(*ring, from, next);
  }
  // Publishes before answering, so the batch is already in the ring when RunHistoryCommand reads
  // after Wait; past the last batch it publishes nothing. With endAfterWaits 1, the first Wait
  // publishes batch 0 and returns false, since 1 < 1 fails.
  bool Wait() override {
    if (waits < batches.size()) {
      for (auto n : batches[waits]) Publish(n);
    }
    return ++waits < endAfterWaits;
  }
};

int RunHistory(std::vector<std::wstring> args, FakeSource& source, Console& console) {
  return RunHistoryCommand(args, source, console, EnglishText);
}

// Each fault comes back wrapped as "jumpdeck-settings: … (see --help)" on standard error, with
// nothing on standard output and exit 1. The row with --count under --history is caught only after
// the whole list is parsed.
TEST(HistoryCli, WrongArgumentsAreSaidInTheTablesWordsAndExit1) {
  const struct {
    std::vector<std::wstring> args;
    const wchar_t* err;
  } rows[] = {
      {{L"--history", L"--watch"}, L"jumpdeck-settings: more than one command: --history and --watch (see --help)\n"},
      {{L"--watch", L"--count"}, L"jumpdeck-settings: --count needs a value (see --help)\n"},
      {{L"--watch", L"--count", L"0"},
       L"jumpdeck-settings: --count needs a number from 1 to 999999999: 0 (see --help)\n"},
      {{L"--history", L"--count", L"3"}, L"jumpdeck-settings: --count goes with --watch only (see --help)\n"},
      {{L"--history", L"--frobnicate"}, L"jumpdeck-settings: unknown argument: --frobnicate (see --help)\n"},
  };
  for (const auto& row : rows) {
    FakeSource source;
    Console console;
    EXPECT_EQ(RunHistory(row.args, source, console), 1) << row.args.back();
    EXPECT_EQ(console.out, L"");
    EXPECT_EQ(console.err, row.err);
  }
}

// Every argument list is valid, so parsing passes and the failed Open decides: exit 6 with the one
// line, even with --json or --count.
TEST(HistoryCli, WithoutKeywatchEachCommandSaysSoInOneLineAndExits6) {
  for (const auto& args : std::vector<std::vector<std::wstring>>{
           {L"--history"}, {L"--history", L"--json"}, {L"--watch"}, {L"--watch", L"--count", L"3"}}) {
    FakeSource source;
    source.running = false;
    Console console;
    EXPECT_EQ(RunHistory(args, source, console), 6) << args[0];
    EXPECT_EQ(console.out, L"");
    EXPECT_EQ(console.err, L"jumpdeck-settings: keywatch is not running, so there is no press history\n");
  }
}

// 200 presses go into a ring that keeps the last 128, so the oldest printed line is press 73 (200
// − 128 + 1) and the newest is 200. Lines are split on the break each Print adds.
TEST(HistoryCli, HistoryPrintsTheRecordOldestFirstOneLinePerEntry) {
  FakeSource source;
  for (std::uint32_t n = 1; n <= 200; ++n) source.Publish(n);
  Console console;
  ASSERT_EQ(RunHistory({L"--history", L"--json"}, source, console), 0);
  std::vector<std::wstring> lines;
  for (std::size_t at = 0, end; (end = console.out.find(L'\n', at)) != std::wstring::npos; at = end + 1)
    lines.push_back(console.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_NE(lines.front().find(L"\"number\":73"), std::wstring::npos) << lines.front();
  EXPECT_NE(lines.back().find(L"\"number\":200"), std::wstring::npos) << lines.back();
}

// Trace: the first Wait publishes nothing and the second publishes 2 and 3, which are printed (two
// so far). The third publishes 4 and 5; printing 4 makes three and returns at once, so 5 never
// prints. Press 1 was in the ring before the watch began, which skips it.
TEST(HistoryCli, WatchPrintsOnlyNewEntriesAndStopsAfterCount) {
  FakeSource source;
  source.Publish(1);  // before the watch: not printed
  source.batches = {{}, {2, 3}, {4, 5}};
  Console console;
  EXPECT_EQ(RunHistory({L"--watch", L"--count", L"3"}, source, console), 0);
  EXPECT_EQ(console.out.find(L"Hotkey 1:"), std::wstring::npos) << console.out;
  EXPECT_NE(console.out.find(L"Hotkey 2: nothing, this button has no entry\n"), std::wstring::npos) << console.out;
  EXPECT_NE(console.out.find(L"Hotkey 4:"), std::wstring::npos);
  EXPECT_EQ(console.out.find(L"Hotkey 5:"), std::wstring::npos) << "stopped after three";
}

// The only Wait publishes 7 and reports the end; the loop still prints 7 before the error line and
// exit 6.
TEST(HistoryCli, WatchEndsWith6WhenKeywatchEndsAfterPrintingWhatCame) {
  FakeSource source;
  source.batches = {{7}};
  source.endAfterWaits = 1;
  Console console;
  EXPECT_EQ(RunHistory({L"--watch"}, source, console), 6);
  EXPECT_NE(console.out.find(L"Hotkey 7:"), std::wstring::npos);
  EXPECT_EQ(console.err, L"jumpdeck-settings: keywatch has ended\n");
}

// running is false, so exit 1 rather than 6 shows the arguments are checked before Open is tried.
TEST(HistoryCli, BadArgumentsExit1BeforeLookingForKeywatch) {
  const std::vector<std::vector<std::wstring>> rows = {{L"--history", L"--count", L"2"}, {L"--watch", L"--count"},
                                                       {L"--watch", L"--count", L"0"},   {L"--watch", L"--count", L"x"},
                                                       {L"--history", L"--watch"},       {L"--history", L"--list"}};
  for (const auto& args : rows) {
    FakeSource source;
    source.running = false;
    Console console;
    EXPECT_EQ(RunHistory(args, source, console), 1) << args.back();
    EXPECT_NE(console.err.find(L"(see --help)"), std::wstring::npos) << console.err;
  }
}

}  // namespace
}  // namespace orvo::settings
