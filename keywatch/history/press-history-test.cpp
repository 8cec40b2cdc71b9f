// The press history's portable parts: the ring (bounded, newest kept, torn copies refused),
// the recorder (one entry per request, self-sent links joining it), the exchange notes taken
// from the real channel decisions, and the button notes taken from the real button rules.
#include "keywatch/history/press-history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "keywatch/history/press-history-actions.h"
#include "keywatch/history/press-history-channel.h"

namespace orvo::history {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A RingLayout in ordinary memory, prepared with InitRing as RingWriter::Create does. Each Ring
// gives a test a fresh, empty ring.
struct Ring {
  std::unique_ptr<RingLayout> layout = std::make_unique<RingLayout>();
  Ring() { InitRing(*layout); }
};

// Each entry carries its number in triggerValue, so a read can compare it with the ordinal the
// ring assigned.
Entry Numbered(std::uint32_t n) {
  Entry entry{};
  entry.trigger = TriggerKind::Message;
  entry.triggerValue = n;
  return entry;
}

TEST(HistoryRing, KeepsExactlyTheNewest128OldestFirst) {
  const struct {
    std::uint32_t published;
    std::uint32_t firstKept;
  } rows[] = {{0, 0}, {1, 0}, {127, 0}, {128, 0}, {129, 1}, {200, 72}, {1000, 872}};
  for (const auto& row : rows) {
    Ring ring;
    for (std::uint32_t i = 0; i < row.published; ++i) Publish(*ring.layout, Numbered(i));
    std::uint32_t next = 0;
    // A read from ordinal 0 starts at the oldest entry still kept, and sets next to the total
    // published.
    const auto entries = ReadSince(*ring.layout, 0, next);
    EXPECT_EQ(next, row.published) << "published " << row.published;
    ASSERT_EQ(entries.size(), row.published - row.firstKept) << "published " << row.published;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].triggerValue, row.firstKept + i) << "published " << row.published << " at " << i;
      // Ordinals count publications from 0, so they equal the numbers written.
      EXPECT_EQ(entries[i].ordinal, row.firstKept + i);
    }
  }
}

TEST(HistoryRing, ReadSinceGivesOnlyNewEntriesAndAnOverwrittenOrdinalIsGone) {
  Ring ring;
  for (std::uint32_t i = 0; i < 5; ++i) Publish(*ring.layout, Numbered(i));
  std::uint32_t next = 0;
  // This first read serves only to set next to 5.
  ReadSince(*ring.layout, 0, next);
  Publish(*ring.layout, Numbered(5));
  // Passing next as both the start and the output gives only entry 5, and moves next on for the
  // following poll.
  const auto fresh = ReadSince(*ring.layout, next, next);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].triggerValue, 5u);
  // After 140 publications, the ring keeps ordinals 12 to 139.
  for (std::uint32_t i = 6; i < 140; ++i) Publish(*ring.layout, Numbered(i));
  EXPECT_FALSE(ReadEntry(*ring.layout, 3).has_value()) << "ordinal 3 was overwritten by 131";
  // An ordinal equal to the count published has no entry yet.
  EXPECT_FALSE(ReadEntry(*ring.layout, 140).has_value()) << "not yet written";
  EXPECT_EQ(ReadEntry(*ring.layout, 139)->triggerValue, 139u);
}

TEST(HistoryRing, ASlotBeingWrittenOrRewrittenUnderTheReaderIsRefused) {
  Ring ring;
  Publish(*ring.layout, Numbered(7));
  // Ordinal 0 is held in slot 0.
  RingSlot& slot = ring.layout->slots[0];
  // One step on the sequence makes the slot look mid-write.
  slot.sequence.fetch_add(1);  // the writer is inside the slot
  EXPECT_FALSE(ReadEntry(*ring.layout, 0).has_value());
  // A second step makes the sequence consistent again, and the unchanged contents are accepted.
  slot.sequence.fetch_add(1);
  EXPECT_EQ(ReadEntry(*ring.layout, 0)->triggerValue, 7u);
}

TEST(HistoryRing, ForeignMemoryIsNotARing) {
  Ring ring;
  EXPECT_TRUE(IsRing(*ring.layout));
  // Each of the four header fields is spoiled alone by flipping its lowest bit, then restored
  // before the next field is tried.
  for (auto* field : {&ring.layout->header.magic, &ring.layout->header.version, &ring.layout->header.slotCount,
                      &ring.layout->header.slotSize}) {
    const std::uint32_t kept = *field;
    *field ^= 1;
    EXPECT_FALSE(IsRing(*ring.layout));
    *field = kept;
  }
}

// A reader racing the writer only ever sees whole entries: every byte of an entry's text
// matches its number.
TEST(HistoryRing, ConcurrentReaderNeverSeesATornEntry) {
  Ring ring;
  // The writer goes on until the reader has checked enough entries: on a loaded machine a
  // fixed number of writes can be over before the reader first looks.
  std::atomic<bool> stop{false};
  // Entry i's program text is the letter 'a' + i % 26, filled to the last byte, which keeps the
  // zero Numbered left there.
  std::thread writer([&] {
    for (std::uint32_t i = 0; !stop.load(); ++i) {
      Entry entry = Numbered(i);
      std::memset(entry.program, 'a' + static_cast<int>(i % 26), sizeof(entry.program) - 1);
      Publish(*ring.layout, entry);
    }
  });
  // The deadline ends the loop if the reader cannot reach 5000 checks, and the EXPECT_GE below
  // then fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t checked = 0;
  std::string torn;
  while (torn.empty() && checked < 5000 && std::chrono::steady_clock::now() < deadline) {
    // Each pass rereads every kept entry from ordinal 0, so one entry may be checked many times.
    // `checked` counts checks, not distinct entries.
    std::uint32_t next = 0;
    for (const Entry& entry : ReadSince(*ring.layout, 0, next)) {
      const std::string expected(sizeof(entry.program) - 1, static_cast<char>('a' + entry.triggerValue % 26));
      // A torn copy shows up as an ordinal that differs from the entry's number, or as text that
      // mixes letters.
      if (entry.ordinal != entry.triggerValue || FieldText(entry.program) != expected) {
        torn = "entry " + std::to_string(entry.ordinal) + " holds the text of another";
        break;
      }
      ++checked;
    }
  }
  // The writer only stops on this flag, so it must be set before join.
  stop = true;
  writer.join();
  EXPECT_EQ(torn, "");
  EXPECT_GE(checked, 5000u) << "the reader checked too few entries while the writer ran";
}

// Entries are collected in the order End publishes them. The clock returns 1000, 1001 and so on,
// one value per reading.
struct Recorded {
  std::vector<Entry> entries;
  std::uint64_t now = 1000;
  Recorder recorder{[this](const Entry& e) { entries.push_back(e); }, [this] { return now++; }};
};

TEST(HistoryRecorder, SelfSentLinksJoinTheRequestAndForeignOnesGetTheirOwn) {
  Recorded r;
  // Firmware event 4 from the listener; its dispatch (wparam 2) is sent by the window itself.
  const bool outer = r.recorder.Begin({TriggerKind::FirmwareEvent, 4});
  // The exchange lands on the entry opened by the firmware event.
  r.recorder.NoteExchange(131, ExchangeResult::Answered, Bytes{0x69, 0x21, 0, 0});
  // Begin returns whether it opened an entry, and that value goes back to End. A request the
  // window sends itself joins the open entry, so it returns false.
  const bool link = r.recorder.Begin({TriggerKind::Message, 2, 8553});
  EXPECT_FALSE(link);
  r.recorder.NoteButton(ButtonKind::Bezel, 8553, "Bezel Button\\8553");
  // While the action waits on another window, another program's request comes in.
  r.recorder.EnterOutsideWait();
  // A request that arrives during an outside wait opens its own entry.
  const bool foreign = r.recorder.Begin({TriggerKind::ExternalEvent, 0x41420001});
  EXPECT_TRUE(foreign);
  r.recorder.End(foreign);
  r.recorder.LeaveOutsideWait();
  r.recorder.NoteOutcome(Outcome::KeyboardShown);
  r.recorder.End(link);
  r.recorder.End(outer);
  // The foreign entry ends first and so is published first. The press holds what both the outer
  // request and its link noted.
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].trigger, TriggerKind::ExternalEvent);
  EXPECT_EQ(r.entries[0].exchangeCount, 0u);
  const Entry& press = r.entries[1];
  EXPECT_EQ(press.trigger, TriggerKind::FirmwareEvent);
  // 1000 is the clock's first reading, taken when the outer request began.
  EXPECT_EQ(press.timeMs, 1000u);
  EXPECT_EQ(press.exchangeCount, 1u);
  EXPECT_EQ(press.buttonNumber, 8553u);
  EXPECT_EQ(press.outcome, Outcome::KeyboardShown);
  EXPECT_EQ(FieldText(press.eventKey), "Bezel Button\\8553");
}

TEST(HistoryRecorder, ADroppedLinkMarksItsEntryAndNamesTheButton) {
  Recorded r;
  const bool outer = r.recorder.Begin({TriggerKind::Resume, 18});
  const Trigger dispatch{TriggerKind::Message, 3, 305};
  const bool link = r.recorder.Begin(dispatch);
  // A dropped wparam-3 message is noted as a hotkey, with its lparam as the button number.
  r.recorder.NoteDropped(dispatch);
  r.recorder.End(link);
  r.recorder.End(outer);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].outcome, Outcome::DroppedLocked);
  EXPECT_EQ(r.entries[0].buttonKind, ButtonKind::Hotkey);
  EXPECT_EQ(r.entries[0].buttonNumber, 305u);
}

TEST(HistoryRecorder, NestingPastTheStackAndExchangesPastTheEntryAreBounded) {
  Recorded r;
  // Two more Begins than the recorder's stack holds.
  bool opened[kRecorderDepth + 2];
  // Inside an outside wait, each Begin would otherwise open an entry of its own.
  r.recorder.EnterOutsideWait();
  for (bool& o : opened) o = r.recorder.Begin({TriggerKind::Message, 9, 9});
  EXPECT_FALSE(opened[kRecorderDepth]) << "past the stack, a request joins the top entry";
  // Forty exchanges of 100 bytes each overflow both the exchange slots and the bytes kept per
  // answer.
  for (int i = 0; i < 40; ++i) r.recorder.NoteExchange(140, ExchangeResult::Answered, Bytes(100, 0xAB));
  // Ends run in reverse order, each passing back its own Begin's result.
  for (int i = kRecorderDepth + 1; i >= 0; --i) r.recorder.End(opened[i]);
  // Only the Begins that returned true publish anything.
  ASSERT_EQ(r.entries.size(), kRecorderDepth);
  const Entry& top = r.entries[0];
  // The count includes every exchange, even those not stored. The last stored exchange keeps its
  // full length but holds only kAnswerBytesKept bytes.
  EXPECT_EQ(top.exchangeCount, 40u);
  EXPECT_EQ(top.exchanges[kMaxExchanges - 1].length, 100u);
  EXPECT_EQ(top.exchanges[kMaxExchanges - 1].kept, kAnswerBytesKept);
  // Notes with no entry open go nowhere.
  r.recorder.NoteOutcome(Outcome::Started);
  EXPECT_EQ(r.entries.size(), kRecorderDepth);
}

// The field size includes the terminator. "abcdef" in 4 keeps 3 bytes, and "abc" plus the two-byte
// é would need 6 bytes, so é is dropped whole rather than split.
TEST(HistoryText, CopyTextCutsAtACharacterBoundaryAndWideTextBecomesUtf8) {
  const struct {
    std::string_view text;
    std::size_t field;
    std::string_view kept;
  } rows[] = {
      {"rotor.exe", 16, "rotor.exe"},
      {"abcdef", 4, "abc"},
      {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  // é fits exactly
      {"abc\xC3\xA9", 5, "abc"},        // é would be cut in half
      {"a\xE2\x80\xA6", 3, "a"},        // … would be cut
      {"", 1, ""},
  };
  for (const auto& row : rows) {
    // Prefilling with 'X' makes any byte CopyText leaves unwritten show up.
    std::vector<char> field(row.field, 'X');
    CopyText(field, row.text);
    EXPECT_EQ(FieldText(field), row.kept) << "text " << row.text << " in " << row.field;
    // The last byte is always a terminator, including when the text fits exactly.
    EXPECT_EQ(field.back(), '\0');
  }
  EXPECT_EQ(Utf8(L"C:\\x.exe"), "C:\\x.exe");
  EXPECT_EQ(Utf8(L"\u00e9\u2026"), "\xC3\xA9\xE2\x80\xA6");
  // A lone high surrogate stands between 'a' and 'b'.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  // The lone surrogate is replaced, not dropped, and the text on both sides of it is kept.
  EXPECT_EQ(Utf8(lone),
            "a\xEF\xBF\xBD"
            "b");
  // A field with no terminator is read to its end only.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(FieldText(full), "abcd");
}

// --- exchanges, as the channel reports them when they end ---------------------------------
TEST(HistoryExchanges, EachChannelResultIsNotedWithItsCodeAndBytes) {
  using Kind = ::ExchangeResult::Kind;
  // Both Skipped and Withheld are expected to come out as Held.
  const struct {
    const char* name;
    Kind kind;
    Bytes bytes;
    ExchangeResult result;
  } rows[] = {
      {"answered", Kind::Answered, {0x69, 0x21, 0, 0}, ExchangeResult::Answered},
      {"five bytes", Kind::Answered, {1, 2, 3, 4, 5}, ExchangeResult::Answered},
      {"sent with no answer awaited", Kind::Sent, {}, ExchangeResult::Sent},
      {"fwbridge stopped", Kind::NotSent, {}, ExchangeResult::NotSent},
      {"start-up time spent", Kind::Skipped, {}, ExchangeResult::Held},
      {"an earlier answer still due", Kind::Withheld, {}, ExchangeResult::Held},
      {"no answer", Kind::NoAnswer, {}, ExchangeResult::NoAnswer},
      {"unreadable", Kind::Unreadable, {}, ExchangeResult::Unreadable},
      {"too long", Kind::TooLong, {}, ExchangeResult::TooLong},
  };
  for (const auto& row : rows) {
    Recorded r;
    // An entry must be open for the exchange to be noted on it.
    const bool opened = r.recorder.Begin({TriggerKind::FirmwareEvent, 4});
    ::ExchangeResult result;
    result.code = 131;
    result.kind = row.kind;
    result.bytes = row.bytes;
    NoteExchange(&r.recorder, result);
    NoteExchange(nullptr, result);  // no recorder: nothing, and no crash
    r.recorder.End(opened);
    ASSERT_EQ(r.entries.size(), 1u) << row.name;
    ASSERT_EQ(r.entries[0].exchangeCount, 1u) << row.name;
    const Exchange& e = r.entries[0].exchanges[0];
    EXPECT_EQ(e.code, 131) << row.name;
    EXPECT_EQ(e.result, row.result) << row.name;
    // length is the answer's full size. With at most five bytes in these rows, every byte is kept.
    EXPECT_EQ(e.length, row.bytes.size()) << row.name;
    EXPECT_EQ(Bytes(e.bytes, e.bytes + e.kept), row.bytes) << row.name;
  }
}

// --- button presses, through the real button rules ----------------------------------------
struct TreeKey final : ButtonKey {
  // Holds references into Tree's Key, so a WriteShow is still there when the key is opened again.
  std::map<std::wstring, std::wstring>& strings;
  std::optional<std::uint32_t>& show;
  TreeKey(std::map<std::wstring, std::wstring>& s, std::optional<std::uint32_t>& sh) : strings(s), show(sh) {}
  std::optional<std::wstring> ReadString(const std::wstring& name) override {
    const auto it = strings.find(name);
    return it == strings.end() ? std::nullopt : std::optional<std::wstring>(it->second);
  }
  std::optional<std::uint32_t> ReadShow() override { return show; }
  bool WriteShow(std::uint32_t value) override {
    show = value;
    return true;
  }
};

// Records, as text, each platform call that reaches it, so a row can state exactly what got past
// the recording layer.
struct Tree final : ActionPlatform {
  struct Key {
    std::map<std::wstring, std::wstring> strings;
    std::optional<std::uint32_t> show;
  };
  std::map<std::wstring, Key> keys;
  std::vector<std::wstring> calls;
  bool EventRootExists() override { return true; }
  void WriteDefaultEntry(const DefaultEntry&) override {}
  std::unique_ptr<ButtonKey> OpenButtonKey(const std::wstring& path) override {
    const auto it = keys.find(path);
    // An unknown path gives nullptr, which RunRecordedButtonAction treats as no entry.
    if (it == keys.end()) return nullptr;
    return std::make_unique<TreeKey>(it->second.strings, it->second.show);
  }
  void StartApplication(const std::wstring& line) override { calls.push_back(L"platform start " + line); }
  void ShowTouchKeyboard() override { calls.push_back(L"show"); }
  void CloseTouchKeyboard() override { calls.push_back(L"close"); }
  void ReportRegistryWriteFail() override {}
};

TEST(HistoryButtons, TheEntryNamesTheKeyTheActionNameTheChoiceAndTheOutcome) {
  // Three starter replies: a start with a pid, a failure with error 2 and its message, and a start
  // rule that found no program.
  const ProgramStart started{ProgramStart::Result::Started, L"C:\\P\\rotor.exe", 4242, 0, L""};
  const ProgramStart missing{ProgramStart::Result::Failed, L"C:\\Tools\\x.exe", 0, 2, L"File not found."};
  const ProgramStart none{ProgramStart::Result::NoProgram, L"", 0, 0, L""};
  const struct {
    const char* name;
    std::map<std::wstring, std::wstring> strings;
    std::optional<std::uint32_t> show;
    bool present;
    ProgramStart start;
    RuleChoice choice;
    Outcome outcome;
    std::uint32_t pid;
    std::uint32_t error;
    std::wstring call;  // what reached the real platform
  } rows[] = {
      {"program started",
       {{L"ActionName", L"Screen Rotate"}, {L"ApplicationPath", L"rotor.exe -x"}},
       {},
       true,
       started,
       RuleChoice::Program,
       Outcome::Started,
       4242,
       0,
       L""},
      {"missing program",
       {{L"ApplicationPath", L"C:\\Tools\\x.exe"}},
       {},
       true,
       missing,
       RuleChoice::Program,
       Outcome::StartFailed,
       0,
       2,
       L""},
      {"start rule found none",
       {{L"ApplicationPath", L"C:\\No Such\\y"}},
       {},
       true,
       none,
       RuleChoice::StartRuleFoundNone,
       Outcome::NoProgram,
       0,
       0,
       L""},
      {"no ApplicationPath",
       {{L"ActionName", L"Empty"}},
       {},
       true,
       started,
       RuleChoice::NoApplicationPath,
       Outcome::NoProgram,
       0,
       0,
       L""},
      {"no such entry", {}, {}, false, started, RuleChoice::NoEntry, Outcome::NoEntry, 0, 0, L""},
      {"keyboard shown",
       {{L"ActionName", L"Virtual Keyboard"}},
       0u,
       true,
       started,
       RuleChoice::Keyboard,
       Outcome::KeyboardShown,
       0,
       0,
       L"show"},
      {"keyboard closed",
       {{L"ActionName", L"Virtual Keyboard"}},
       1u,
       true,
       started,
       RuleChoice::Keyboard,
       Outcome::KeyboardClosed,
       0,
       0,
       L"close"},
      {"keyboard without Show",
       {{L"ActionName", L"Virtual Keyboard"}},
       {},
       true,
       started,
       RuleChoice::Keyboard,
       Outcome::Nothing,
       0,
       0,
       L""},
  };
  for (const auto& row : rows) {
    Tree tree;
    // Only rows marked present get the key, under the path eventKey is checked against below.
    if (row.present) tree.keys[L"HotKey\\0305"] = {row.strings, row.show};
    std::vector<std::wstring> started_lines;
    // The starter records each line it gets and returns the row's reply.
    const ProgramStarter starter = [&](const std::wstring& line) {
      started_lines.push_back(line);
      return row.start;
    };
    Recorded r;
    // Opens the entry that the button notes will go to.
    const bool opened = r.recorder.Begin({TriggerKind::Message, 3, 305});
    RunRecordedButtonAction(tree, r.recorder, starter, kHotKey, 305);
    r.recorder.End(opened);
    ASSERT_EQ(r.entries.size(), 1u) << row.name;
    const Entry& e = r.entries[0];
    EXPECT_EQ(e.buttonKind, ButtonKind::Hotkey) << row.name;
    EXPECT_EQ(e.buttonNumber, 305u) << row.name;
    EXPECT_EQ(FieldText(e.eventKey), "HotKey\\0305") << row.name;
    EXPECT_EQ(e.choice, row.choice) << row.name;
    EXPECT_EQ(e.outcome, row.outcome) << row.name;
    EXPECT_EQ(e.pid, row.pid) << row.name;
    EXPECT_EQ(e.error, row.error) << row.name;
    const auto action = row.strings.find(L"ActionName");
    // The flag is set only when the key exists and holds ActionName.
    EXPECT_EQ((e.flags & kEntryActionNameRead) != 0, row.present && action != row.strings.end()) << row.name;
    if (action != row.strings.end() && row.present) {
      EXPECT_EQ(FieldText(e.actionName), Utf8(action->second)) << row.name;
    }
    if (row.outcome == Outcome::StartFailed) {
      EXPECT_EQ(FieldText(e.message), "File not found.") << row.name;
    }
    if (row.outcome == Outcome::Started) {
      EXPECT_EQ(FieldText(e.program), "C:\\P\\rotor.exe") << row.name;
    }
    // Program starts never reach the platform's own start: the starter reports them.
    EXPECT_EQ(tree.calls, row.call.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{row.call})
        << row.name;
  }
}

}  // namespace
}  // namespace orvo::history
