// The exchange with fwbridge against an in-memory machine: a clock, one answer file with an
// identity, and a bridge that answers in order after a delay per code. Order of steps, what
// each kind of answer stores or dispatches, the one bound, stale and late files, the startup
// budget, and that a missing answer never costs the cached value.
#include "keywatch/channel-core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = ExchangeResult::Kind;

// What the bridge does for one code: answer `bytes` after `delayMs` (counted from when it
// takes the code up, in arrival order), or nothing.
struct Plan {
  // When answers is false, the bridge takes the code but writes nothing. The bytes default to four
  // zero bytes. holdMs keeps the file busy after it appears, as a writer still writing, and
  // sharesDelete decides whether deleting it meanwhile is refused or left pending.
  bool answers = true;
  Bytes bytes = {0, 0, 0, 0};
  std::uint64_t delayMs = 0;
  std::uint64_t holdMs = 0;  // the writer keeps the file open this long after creating it
  bool sharesDelete = true;  // whether its writer lets the file be deleted while it writes
};

// index tells a new file from an old one rewritten in place, which keeps its index. written is the
// file's last write time; together with size, these are what LookAtAnswerFile reports about it.
struct FakeFile {
  std::uint64_t index = 0;
  Bytes bytes;
  std::uint64_t written = 0;
  std::uint64_t heldUntil = 0;  // by its writer
  bool lockedByOther = false;   // another process holds it with read sharing only
  bool unopenable = false;
  bool sharesDelete = true;
  bool deletePending = false;   // deleted while its writer held it: gone when it closes
};

// An in-memory machine whose clock moves only in WaitForChange and Idle, so no test sleeps.
// DeliverCode schedules the bridge's writes and ApplyWrites performs those that are due. calls
// records each step in order for the tests to compare.
struct FakePort : ChannelPort {
  // Machine.
  std::uint64_t now = 100000;
  ChannelMemory memory;
  bool running = true;
  std::map<std::uint32_t, Plan> plans;  // codes without a plan answer 00 00 00 00 at once
  std::optional<FakeFile> file;
  // True from a successful OpenAnswer until CloseAndDeleteAnswer. While it is true, neither
  // deletion nor a bridge write can touch the file.
  bool open = false;
  std::map<std::uint32_t, Bytes> data;
  // Runs inside DispatchAnswer, so a test can start a nested exchange as an action would.
  std::function<void(std::uint32_t, std::uint32_t)> onDispatch;  // the action, run nested
  // Bridge: the writes it will make, in order, and when it is free again.
  struct Write {
    std::uint64_t at;
    Plan plan;
  };
  std::vector<Write> writes;
  // The bridge answers codes in arrival order. Each answer starts no earlier than the end of the
  // previous answer's hold plus bridgeGapMs.
  std::uint64_t bridgeFreeAt = 0;
  std::uint64_t bridgeGapMs = 2;  // between two answers the bridge takes up the next code
  std::uint64_t nextIndex = 1;
  // Record.
  std::vector<std::string> calls;
  std::vector<std::uint32_t> delivered;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> dispatched;
  std::size_t lastCap = 0;
  // Counts writes dropped because the file was held.
  int lostWrites = 0;  // the bridge could not write (the file was held)

  std::uint64_t NowMs() override { return now; }
  ChannelMemory& Memory() override { return memory; }
  // A missing file counts as deleted, and one held by keywatch or by another process is refused. A
  // file its writer still holds is refused without delete sharing; with it, the file is marked
  // pending and removed once the writer lets go.
  bool DeleteAnswerFile() override {
    calls.push_back("delete");
    if (!file) return true;
    if (file->lockedByOther || open) return false;
    if (file->heldUntil > now) {
      if (!file->sharesDelete) return false;
      file->deletePending = true;
      return true;
    }
    file.reset();
    return true;
  }
  // A file pending deletion is present but cannot be opened to learn its identity, so only present
  // is set.
  AnswerFileLook LookAtAnswerFile() override {
    AnswerFileLook look;
    if (!file) return look;
    look.present = true;
    if (file->deletePending) return look;  // it cannot be opened to ask
    look.known = true;
    look.index = file->index;
    look.size = file->bytes.size();
    look.lastWrite = file->written;
    return look;
  }
  std::uint32_t bridgeProcess = 0x1234;
  // Returns nullopt while the bridge is stopped. A test changes bridgeProcess to model a bridge
  // that was restarted.
  std::optional<std::uint32_t> BridgeProcess() override {
    if (!running) return std::nullopt;
    return bridgeProcess;
  }
  // Every attempt is recorded in calls, but only a running bridge takes the code. Worked: at now
  // 100000 with the bridge free, a 600 ms delay writes at 100600 and frees the bridge at 100602. A
  // second code delivered at 100010 with the same delay is written at 101202.
  Delivery DeliverCode(std::uint32_t code) override {
    calls.push_back("deliver " + std::to_string(code));
    if (!running) return {false, 0};
    delivered.push_back(code);
    const auto it = plans.find(code);
    const Plan plan = it == plans.end() ? Plan{} : it->second;
    // These three codes, and any plan that does not answer, schedule no write.
    if (code == kCodeStart || code == kCodeSwitchOn || code == kCodeSwitchOff || !plan.answers) {
      return {true, bridgeProcess};
    }
    const std::uint64_t at = std::max(now, bridgeFreeAt) + plan.delayMs;
    bridgeFreeAt = at + plan.holdMs + bridgeGapMs;
    writes.push_back({at, plan});
    ApplyWrites();
    return {true, bridgeProcess};
  }
  void WatchAnswerFolder() override {}
  // Jumps the clock to the earliest of the timeout, the next scheduled write and the moment the
  // writer releases the file. Taking the max with now + 1 means a write that is already due still
  // moves time forward by 1 ms.
  void WaitForChange(std::uint32_t ms) override {
    std::uint64_t until = now + ms;
    for (const Write& w : writes) until = std::min(until, std::max(w.at, now + 1));
    if (file && file->heldUntil > now) until = std::min(until, file->heldUntil);
    now = until;
    ApplyWrites();
  }
  // Busy while no file exists or its writer holds it. Failed for a file marked unopenable or
  // pending deletion.
  AnswerOpen OpenAnswer() override {
    calls.push_back("open");
    if (!file || file->heldUntil > now) return AnswerOpen::Busy;
    if (file->unopenable || file->deletePending) return AnswerOpen::Failed;
    open = true;
    return AnswerOpen::Opened;
  }
  // Called only after Opened, so file is set. A file over the cap is reported as such with no
  // bytes, which is why the oversized rows expect TooLong.
  AnswerRead ReadOpenAnswer(std::size_t cap) override {
    calls.push_back("read");
    lastCap = cap;
    if (file->bytes.size() > cap) return {true, true, {}};
    return {true, false, file->bytes};
  }
  void CloseAndDeleteAnswer() override {
    calls.push_back("close+delete");
    open = false;
    // A file that another process holds stays behind.
    if (file && !file->lockedByOther) file.reset();
  }
  // Recorded in calls, so tests can check that storing comes after the cleanup.
  void StoreDataValue(std::uint32_t index, std::span<const std::uint8_t> bytes) override {
    calls.push_back("store " + std::to_string(index));
    data[index] = Bytes(bytes.begin(), bytes.end());
  }
  std::optional<Bytes> LoadDataValue(std::uint32_t index) override {
    const auto it = data.find(index);
    if (it == data.end()) return std::nullopt;
    return it->second;
  }
  void DispatchAnswer(std::uint32_t wparam, std::uint32_t value) override {
    calls.push_back("dispatch " + std::to_string(wparam));
    dispatched.emplace_back(wparam, value);
    if (onDispatch) onDispatch(wparam, value);
  }
  std::vector<std::pair<std::uint32_t, ExchangeResult::Kind>> ended;
  std::vector<std::size_t> endedAfter;  // how many calls had been made when each was told
  // endedAfter lets a test check that ExchangeEnded came last, after any dispatched action.
  void ExchangeEnded(const ExchangeResult& result) override {
    ended.emplace_back(result.code, result.kind);
    endedAfter.push_back(calls.size());
  }

  // The bridge writes each due answer with CREATE_ALWAYS: a new file, or the old one rewritten
  // in place; refused while keywatch or another process holds the file.
  void ApplyWrites() {
    // Applies every write due by now, in schedule order. The first check drops a pending file
    // whose writer has let go. The check per write compares against that write's own time, since
    // the release may come before a write that is only processed now.
    for (;;) {
      if (file && file->deletePending && file->heldUntil <= now) file.reset();
      if (writes.empty() || writes.front().at > now) return;
      const Write w = writes.front();
      writes.erase(writes.begin());
      if (file && file->deletePending && file->heldUntil <= w.at) file.reset();
      // A held file refuses the write, and the answer is lost rather than queued.
      if (file && (file->lockedByOther || open)) {
        ++lostWrites;
        continue;
      }
      // A new file takes the next index; an existing one is rewritten and keeps its own.
      if (!file) file = FakeFile{nextIndex++};
      file->bytes = w.plan.bytes;
      file->written = w.at;
      file->heldUntil = w.at + w.plan.holdMs;
      file->sharesDelete = w.plan.sharesDelete;
    }
  }
  // Lets the machine run on with nobody looking (between two requests).
  void Idle(std::uint64_t ms) {
    now += ms;
    ApplyWrites();
  }
  // A file written 5 s ago and no longer held by its writer, optionally held by another process so
  // that deleting it fails. now starts at 100000, so now - 5000 cannot wrap.
  void SetStale(Bytes bytes, bool lockedByOther) {
    file = FakeFile{nextIndex++, std::move(bytes), now - 5000, 0, lockedByOther, false};
  }
};

// The first byte is the code's low byte, so an answer found under another index shows which code
// wrote it.
Bytes Own(std::uint32_t code) { return {static_cast<std::uint8_t>(code), 0x5A, 0xC0, 0xDE}; }

// Rows: 4 gives 04, 38 gives 26, and 0x1abc keeps all four of its digits.
TEST(DataValueName, IndexInLowerCaseHexAtLeastTwoDigits) {
  const struct {
    std::uint32_t index;
    const wchar_t* name;
  } rows[] = {{0, L"CommandType00"}, {4, L"CommandType04"},   {15, L"CommandType0f"}, {27, L"CommandType1b"},
              {38, L"CommandType26"}, {50, L"CommandType32"}, {255, L"CommandTypeff"}, {0x1abc, L"CommandType1abc"}};
  for (const auto& row : rows) EXPECT_EQ(DataValueName(row.index), row.name) << "index " << row.index;
}

// Only answers of exactly four bytes have a value, read from the first two bytes little-endian. 69
// 21 is 0x2169 = 8553 and 31 01 is 0x0131 = 305. FF FF 07 09 gives 65535, so the last two bytes
// are ignored.
TEST(AnswerValue, OnlyFourByteAnswersHaveAValue) {
  EXPECT_EQ(AnswerValue(Bytes{0x69, 0x21, 0, 0}), 8553);
  EXPECT_EQ(AnswerValue(Bytes{0xFF, 0xFF, 7, 9}), 65535);
  EXPECT_EQ(AnswerValue(Bytes{0x31, 0x01, 0, 0}), 305);
  EXPECT_EQ(AnswerValue(Bytes{}), std::nullopt);
  EXPECT_EQ(AnswerValue(Bytes{0x69, 0x21, 0}), std::nullopt);
  EXPECT_EQ(AnswerValue(Bytes{0x69, 0x21, 0, 0, 0}), std::nullopt);
}

// The order of one exchange: delete any old answer, deliver, open, read, clean up, and only then
// dispatch. A bezel button dispatches with wparam 2 and a hotkey with wparam 3; neither stores its
// bytes.
TEST(Exchange, ButtonAnswerIsDispatchedAfterTheFileIsGoneAndNotStored) {
  FakePort port;
  port.plans[kCodeBezelButton] = {true, {0x69, 0x21, 0x00, 0x00}};
  const ExchangeResult result = RunExchangeVia(port, kCodeBezelButton, Disposition::BezelButton());
  const std::vector<std::string> expected = {"delete", "deliver 131", "open", "read", "close+delete", "dispatch 2"};
  EXPECT_EQ(port.calls, expected);
  ASSERT_EQ(port.dispatched.size(), 1u);
  EXPECT_EQ(port.dispatched[0], std::make_pair(2u, 8553u));
  EXPECT_TRUE(port.data.empty());
  // The read is capped at kAnswerByteCap.
  EXPECT_EQ(port.lastCap, kAnswerByteCap);
  EXPECT_EQ(result.code, kCodeBezelButton);
  EXPECT_EQ(result.kind, Kind::Answered);
  EXPECT_EQ(result.bytes, (Bytes{0x69, 0x21, 0x00, 0x00}));

  port.dispatched.clear();
  port.plans[kCodeHotkey] = {true, {0x69, 0x21, 0x00, 0x00}};
  RunExchangeVia(port, kCodeHotkey, Disposition::Hotkey());
  ASSERT_EQ(port.dispatched.size(), 1u);
  EXPECT_EQ(port.dispatched[0], std::make_pair(3u, 8553u));
}

// Code 147's answer lands in index 38, which is seeded with 9 9 9 9. A store keeps whatever was
// read, of any length up to the cap, and an unreadable file stores empty. No answer, or an
// oversized one, keeps the cache. A button disposition dispatches only a four-byte answer.
TEST(Exchange, AnswerOfEachShapeAndDisposition) {
  const Bytes cached = {9, 9, 9, 9};
  const struct {
    const char* name;
    Plan plan;
    bool unopenable;
    Disposition disposition;
    Bytes stored;  // CommandType26 afterwards
    bool dispatched;
    Kind kind;
  } rows[] = {
      {"4 bytes stored", {true, {1, 2, 3, 4}}, false, Disposition::Store(38), {1, 2, 3, 4}, false, Kind::Answered},
      {"5 bytes stored whole", {true, {1, 2, 3, 4, 5}}, false, Disposition::Store(38), {1, 2, 3, 4, 5}, false,
       Kind::Answered},
      {"empty stored empty", {true, {}}, false, Disposition::Store(38), {}, false, Kind::Answered},
      {"unopenable stores empty", {true, {1, 2, 3, 4}}, true, Disposition::Store(38), {}, false, Kind::Unreadable},
      {"no answer keeps cache", {false}, false, Disposition::Store(38), cached, false, Kind::NoAnswer},
      {"oversized keeps cache", {true, Bytes(kAnswerByteCap + 1, 7)}, false, Disposition::Store(38), cached, false,
       Kind::TooLong},
      {"at the cap stored", {true, Bytes(kAnswerByteCap, 7)}, false, Disposition::Store(38), Bytes(kAnswerByteCap, 7),
       false, Kind::Answered},
      {"5 bytes not dispatched", {true, {1, 2, 3, 4, 5}}, false, Disposition::Hotkey(), cached, false, Kind::Answered},
      {"3 bytes not dispatched", {true, {1, 2, 3}}, false, Disposition::BezelButton(), cached, false, Kind::Answered},
      {"unopenable not dispatched", {true, {1, 2, 3, 4}}, true, Disposition::BezelButton(), cached, false,
       Kind::Unreadable},
      {"no answer not dispatched", {false}, false, Disposition::BezelButton(), cached, false, Kind::NoAnswer},
      {"oversized not dispatched", {true, Bytes(kAnswerByteCap + 4, 1)}, false, Disposition::BezelButton(), cached,
       false, Kind::TooLong},
      {"4 bytes dispatched", {true, {1, 2, 3, 4}}, false, Disposition::BezelButton(), cached, true, Kind::Answered},
  };
  for (const auto& row : rows) {
    FakePort port;
    port.data[38] = cached;
    port.plans[147] = row.plan;
    // Split into send and read so the file can be marked unopenable after the bridge writes it at
    // +10 ms and before it is read. WaitForChange(20) moves the clock to that write.
    if (row.unopenable) {
      port.plans[147].delayMs = 10;  // appears after the send
      port.onDispatch = nullptr;
    }
    const std::uint64_t start = port.now;
    if (row.unopenable) {
      const SentCode sent = SendCodeVia(port, 147);
      port.Idle(0);
      port.WaitForChange(20);
      if (port.file) port.file->unopenable = true;
      const ExchangeResult result = ReadAnswerVia(port, row.disposition, sent);
      EXPECT_EQ(result.kind, row.kind) << row.name;
    } else {
      const ExchangeResult result = RunExchangeVia(port, 147, row.disposition);
      EXPECT_EQ(result.kind, row.kind) << row.name;
    }
    EXPECT_EQ(port.data[38], row.stored) << row.name;
    EXPECT_EQ(!port.dispatched.empty(), row.dispatched) << row.name;
    EXPECT_LE(port.now - start, kAnswerBoundMs) << row.name << ": the exchange stays within the bound";
    ASSERT_FALSE(port.calls.empty()) << row.name;
    EXPECT_EQ(port.calls.front(), "delete") << row.name;
    // Whatever was read is cleaned up, and before anything is stored or dispatched.
    const auto cleanup = std::find(port.calls.begin(), port.calls.end(), "close+delete");
    if (row.kind != Kind::NoAnswer) {
      ASSERT_NE(cleanup, port.calls.end()) << row.name << ": the answer file must be cleaned up";
      EXPECT_FALSE(port.file.has_value()) << row.name;
    }
    // After the first cleanup, only stores, dispatches and further cleanups may follow.
    for (auto it = cleanup; it != port.calls.end(); ++it) {
      EXPECT_TRUE(it->rfind("store", 0) == 0 || it->rfind("dispatch", 0) == 0 || *it == "close+delete")
          << row.name << ": " << *it << " after the cleanup";
    }
  }
}

// An answer counts when its file is complete within kAnswerBoundMs. With a 3000 ms delay and a
// 1900 ms hold, the file is complete at 4900 ms and used, while 4000 + 1500 = 5500 ms is not. Each
// row runs once as a store by code 145 into index 15 and once as a bezel button.
TEST(Exchange, AnAnswerWithinTheBoundIsUsedOneAfterItIsNot) {
  const struct {
    std::uint64_t delayMs, holdMs;
    bool used;
  } rows[] = {{0, 0, true},     {1500, 0, true},   {2300, 0, true},    {3000, 0, true}, {4900, 0, true},
              {3000, 1900, true}, {kAnswerBoundMs + 100, 0, false}, {4000, 1500, false}, {9000, 0, false}};
  for (const auto& row : rows) {
    for (const Disposition disposition : {Disposition::Store(15), Disposition::BezelButton()}) {
      FakePort port;
      port.data[15] = {1, 0, 0, 0};
      const std::uint32_t code = disposition.use == Disposition::Use::Store ? 145 : kCodeBezelButton;
      port.plans[code] = {true, {2, 0, 0, 0}, row.delayMs, row.holdMs};
      const std::uint64_t start = port.now;
      const ExchangeResult result = RunExchangeVia(port, code, disposition);
      const std::string name = "delay " + std::to_string(row.delayMs) + " hold " + std::to_string(row.holdMs) +
                               " code " + std::to_string(code);
      EXPECT_EQ(result.kind, row.used ? Kind::Answered : Kind::NoAnswer) << name;
      EXPECT_LE(port.now - start, kAnswerBoundMs) << name;
      if (row.used) {
        // The file is read only after its writer let it go, never while it is being written.
        EXPECT_GE(port.now - start, row.delayMs + row.holdMs) << name << ": read before it was complete";
      }
      const bool stored = port.data[15] == Bytes{2, 0, 0, 0};
      const bool dispatched = port.dispatched == std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2u, 2u}};
      EXPECT_EQ(stored || dispatched, row.used) << name;
      // An unanswered code stays outstanding, so that its late answer can be recognized later.
      EXPECT_EQ(port.memory.outstanding.size(), row.used ? 0u : 1u) << name;
    }
  }
}

// A file that could not be deleted before the send, here holding the bytes of 8553, is never taken
// as the answer unless it changes after the send. Rewritten at +300 ms with 9D 21, it is taken,
// and 0x219D = 8605 is dispatched.
TEST(Exchange, AFileThatStayedIsNeverTheAnswerUnlessItChanges) {
  const struct {
    const char* name;
    bool lockedByOther;      // the deletion fails
    std::int64_t rewriteAt;  // when its holder rewrites it after the send (-1: never)
    Bytes rewritten;
    Kind kind;
  } rows[] = {
      {"held with read sharing only", true, -1, {}, Kind::NoAnswer},
      {"held, then rewritten by its holder", true, 300, {0x9D, 0x21, 0, 0}, Kind::Answered},
  };
  for (const auto& row : rows) {
    FakePort port;
    port.SetStale({0x69, 0x21, 0x00, 0x00}, row.lockedByOther);
    port.data[5] = {0xAA, 0xBB, 0xCC, 0xDD};
    const SentCode sent = SendCodeVia(port, kCodeBezelButton);
    EXPECT_TRUE(sent.stale.present) << row.name;
    if (row.rewriteAt >= 0) {
      port.Idle(static_cast<std::uint64_t>(row.rewriteAt));
      port.file->bytes = row.rewritten;
      port.file->written = port.now;
    }
    const ExchangeResult button = ReadAnswerVia(port, Disposition::BezelButton(), sent);
    EXPECT_EQ(button.kind, row.kind) << row.name;
    if (row.kind == Kind::Answered) {
      EXPECT_EQ(port.dispatched, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2u, 8605u}})) << row.name;
      continue;
    }
    EXPECT_TRUE(port.dispatched.empty()) << row.name << ": the stale 8553 must not start a program";
    // The bridge's own answer was refused by the held file. The second exchange below, a second
    // press, must not dispatch the stale 8553 either.
    EXPECT_EQ(port.lostWrites, 1) << row.name << ": the bridge could not write past the holder";
    // Twice, as the user pressed twice; then event 5 must not cache the stale bytes.
    RunExchangeVia(port, kCodeBezelButton, Disposition::BezelButton());
    EXPECT_TRUE(port.dispatched.empty()) << row.name;
    // Idling for the late window lets the refresh of index 5 by code 134 be sent rather than
    // withheld, and it still must not cache the stale bytes.
    port.Idle(kLateWindowMs);
    const ExchangeResult refresh = RefreshDataValueVia(port, kRefreshEvent5);
    EXPECT_EQ(refresh.kind, Kind::NoAnswer) << row.name;
    EXPECT_EQ(port.data[5], (Bytes{0xAA, 0xBB, 0xCC, 0xDD})) << row.name;
    // Released: the next exchange deletes it and reads its own answer.
    port.file->lockedByOther = false;
    port.Idle(kLateWindowMs);
    port.plans[134] = {true, {5, 5, 5, 5}};
    EXPECT_EQ(RefreshDataValueVia(port, kRefreshEvent5).kind, Kind::Answered) << row.name;
    EXPECT_EQ(port.data[5], (Bytes{5, 5, 5, 5})) << row.name;
  }
}

// Each exchange's answer either lands where it belongs or is lost; never under another code.
void ExpectNothingMisfiled(const FakePort& port, const std::map<std::uint32_t, std::uint32_t>& codeOfIndex,
                           const Bytes& cached, const std::string& name) {
  // ASSERT_NE needs every index to be seeded, which the caller does before the run.
  for (const auto& [index, code] : codeOfIndex) {
    const auto it = port.data.find(index);
    ASSERT_NE(it, port.data.end()) << name << ": index " << index;
    EXPECT_TRUE(it->second == Own(code) || it->second == cached)
        << name << ": index " << index << " holds another code's answer, first byte " << int(it->second[0]);
  }
}

// Every startup code answers with Own(code), one of them late by delayMs. A bridge that answers in
// order then writes that late answer during the next code's exchange, which must drop it rather
// than store it under the next index. With bridgeGapMs 0, the next answer is written right behind
// the late one. A 9 s delay leaves too little of the next bound, so one other answer may be lost,
// but none may be misfiled.
TEST(LateAnswers, AreDroppedNotMisfiledByABridgeThatAnswersInOrder) {
  const Bytes cached = {0xEE, 0xEE, 0xEE, 0xEE};
  const struct {
    const char* name;
    std::uint32_t late;
    std::uint64_t delayMs;
    std::uint64_t bridgeGapMs;  // 0: the bridge would write the next answer at once
    int maxLost;                // answers of other codes that may be lost (never misfiled)
  } rows[] = {{"140 at 6 s", 140, 6000, 2, 0},
              {"148 at 6 s, the last", 148, 6000, 2, 0},
              {"143 at 5.1 s", 143, 5100, 2, 0},
              {"140 at 6 s, the next answer right behind it", 140, 6000, 0, 0},
              {"143 at 5.1 s, the next answer right behind it", 143, 5100, 0, 0},
              {"141 at 9 s: too little of the next bound is left to send the next code", 141, 9000, 2, 1}};
  for (const auto& row : rows) {
    FakePort port;
    port.bridgeGapMs = row.bridgeGapMs;
    std::map<std::uint32_t, std::uint32_t> codeOfIndex;
    for (const DataRefresh& refresh : kStartupRefreshes) {
      port.plans[refresh.code] = {true, Own(refresh.code)};
      port.data[refresh.index] = cached;
      codeOfIndex[refresh.index] = refresh.code;
    }
    port.plans[row.late].delayMs = row.delayMs;
    const std::uint64_t start = port.now;
    RunStartupSequenceVia(port);
    EndStartupBudgetVia(port);
    // The whole sequence, with the budget closed, stays within kStartupBudgetMs.
    EXPECT_LE(port.now - start, kStartupBudgetMs) << row.name;
    ExpectNothingMisfiled(port, codeOfIndex, cached, row.name);
    int lost = 0;
    for (const DataRefresh& refresh : kStartupRefreshes) {
      if (refresh.code == row.late) {
        EXPECT_EQ(port.data[refresh.index], cached) << row.name << ": the late one";
      } else if (port.data[refresh.index] == cached) {
        ++lost;
      }
    }
    EXPECT_LE(lost, row.maxLost) << row.name;
  }
}

// Code 145's answer 02 00 00 00 would read as button 0002. Arriving late, during the button
// exchange, it must never be dispatched, and any dispatch must carry the button's own 8553. At 9 s
// late, too little of the bound is left and the press is lost. Index 15 changes only when 145
// answered within the bound.
TEST(LateAnswers, ALateAdapterAnswerNeverRunsAButton) {
  const struct {
    const char* name;
    std::uint64_t adapterDelayMs;
    std::uint64_t gapMs;  // between the two requests
    bool buttonRuns;
  } rows[] = {{"late by 1 s, press at once", 6000, 0, true},
              {"late by 1 s, press 500 ms later", 6000, 500, true},
              {"late by 4 s: too little of the bound left, the press is lost", 9000, 0, false},
              {"within the bound", 3000, 0, true}};
  for (const auto& row : rows) {
    FakePort port;
    port.plans[145] = {true, {0x02, 0x00, 0x00, 0x00}, row.adapterDelayMs};  // as a button: 0002
    port.plans[kCodeBezelButton] = {true, {0x69, 0x21, 0x00, 0x00}};
    port.data[15] = {1, 0, 0, 0};
    QueryDataByteVia(port, kRefreshAdapterState);
    port.Idle(row.gapMs);
    RunExchangeVia(port, kCodeBezelButton, Disposition::BezelButton());
    for (const auto& d : port.dispatched) EXPECT_EQ(d.second, 8553u) << row.name << ": button from 145's bytes";
    EXPECT_EQ(port.dispatched.size(), row.buttonRuns ? 1u : 0u) << row.name;
    const bool withinBound = row.adapterDelayMs < kAnswerBoundMs;
    EXPECT_EQ(port.data[15], withinBound ? Bytes({2, 0, 0, 0}) : Bytes({1, 0, 0, 0})) << row.name;
  }
}

TEST(LateAnswers, OutstandingCodesExpireSoABridgeThatAnswersAgainIsUsed) {
  const struct {
    const char* name;
    std::uint64_t idleMs;  // after the silent exchange, before the bridge answers again
    Kind kind;
    bool bridgeRestarted;
  } rows[] = {{"within the late window: not sent, nothing misfiled", 1000, Kind::Withheld, false},
              {"after the late window: used", kLateWindowMs, Kind::Answered, false},
              {"late window ends with enough of the bound left: used", 3000, Kind::Answered, false},
              {"within the late window, but the bridge process was replaced: used", 1000, Kind::Answered, true}};
  {
    // A bridge that was stopped meanwhile writes no late answer: nothing is waited for.
    FakePort port;
    port.plans[134] = {false};
    RefreshDataValueVia(port, kRefreshEvent5);
    // Once the bridge is stopped, the refresh is NotSent at once, and the silent code's
    // outstanding entry is dropped, since no late answer can come.
    port.running = false;
    const std::uint64_t start = port.now;
    EXPECT_EQ(RefreshDataValueVia(port, kRefreshEvent5).kind, Kind::NotSent);
    EXPECT_EQ(port.now, start) << "the window waits for nobody";
    EXPECT_TRUE(port.memory.outstanding.empty());
  }
  // After a refresh by 134 that got no answer, the next one within the late window is Withheld and
  // keeps the cache. After the late window, or from a replaced bridge process, it is answered.
  for (const auto& row : rows) {
    FakePort port;
    port.data[5] = {0xAA, 0, 0, 0};
    port.plans[134] = {false};
    EXPECT_EQ(RefreshDataValueVia(port, kRefreshEvent5).kind, Kind::NoAnswer) << row.name;
    port.Idle(row.idleMs);
    if (row.bridgeRestarted) port.bridgeProcess = 0x5678;
    port.plans[134] = {true, {0x34, 0x12, 0, 0}};
    const std::uint64_t start = port.now;
    const ExchangeResult result = RefreshDataValueVia(port, kRefreshEvent5);
    EXPECT_EQ(result.kind, row.kind) << row.name;
    // The earlier silent code never wrote, so nothing was dropped.
    EXPECT_EQ(result.lateAnswersDropped, 0u) << row.name << ": the silent code never answered";
    EXPECT_LE(port.now - start, kAnswerBoundMs) << row.name;
    EXPECT_EQ(port.data[5], row.kind == Kind::Answered ? Bytes({0x34, 0x12, 0, 0}) : Bytes({0xAA, 0, 0, 0}))
        << row.name;
  }
}

// Code 141 answers after the bound and holds its file for 800 ms while writing. The exchange for
// 142 must wait until that file is gone, whether its deletion was pending or refused until the
// writer closed it. It counts the file as one dropped late answer and only then sends 142. 141's
// bytes are stored nowhere, not even at its own index 2.
TEST(LateAnswers, ALateFileStillBeingWrittenIsDroppedWholeNeverRead) {
  const struct {
    const char* name;
    bool sharesDelete;
    std::uint64_t bridgeGapMs;
  } rows[] = {{"deletion pending until its writer closes it", true, 2},
              {"deletion refused while written, done once it is closed", false, 2},
              {"deletion refused while written, the bridge ready for the next code at once", false, 0}};
  for (const auto& row : rows) {
    FakePort port;
    port.bridgeGapMs = row.bridgeGapMs;
    port.plans[141] = {true, Own(141), kAnswerBoundMs + 500, 800, row.sharesDelete};  // late, held while written
    port.plans[142] = {true, Own(142)};
    EXPECT_EQ(RefreshDataValueVia(port, {141, 2}).kind, Kind::NoAnswer) << row.name;
    const ExchangeResult next = RefreshDataValueVia(port, {142, 3});
    EXPECT_EQ(next.lateAnswersDropped, 1u) << row.name;
    EXPECT_EQ(next.kind, Kind::Answered) << row.name << ": its code went out only once the late file was gone";
    EXPECT_FALSE(port.data.count(2)) << row.name << ": 141's bytes must not be stored anywhere";
    EXPECT_EQ(port.data[3], Own(142)) << row.name;
    EXPECT_FALSE(port.file.has_value()) << row.name;
  }
}

// With a silent bridge, 128 needs no answer and 140 gets none. 141 then waits for 140's late
// answer until the budget is spent, so only these two codes go out and every cached value stays. A
// live bridge at 600 ms per answer gets every code through, then sends 145 once more from the
// adapter check.
TEST(StartupBudget, SilentBridgeFreesTheWindowInTimeAndKeepsTheCache) {
  const struct {
    const char* name;
    bool silent;
    std::uint64_t delayMs;
    std::vector<std::uint32_t> codes;
  } rows[] = {
      {"silent: 141 waits for 140's late answer until the budget is spent", true, 0, {128, 140}},
      {"slow but live (600 ms each)", false, 600,
       {128, 140, 141, 142, 143, 134, 135, 136, 144, 137, 145, 138, 139, 147, 148, 145}},
  };
  for (const auto& row : rows) {
    FakePort port;
    const Bytes cached = {0xEE, 0, 0, 0};
    for (const DataRefresh& refresh : kStartupRefreshes) {
      port.plans[refresh.code] = {!row.silent, {1, 1, 1, 1}, row.delayMs};
      port.data[refresh.index] = cached;
    }
    const std::uint64_t start = port.now;
    RunStartupSequenceVia(port);
    // The adapter check that ends window creation still runs under the budget.
    QueryDataByteVia(port, kRefreshAdapterState);
    EndStartupBudgetVia(port);
    EXPECT_LE(port.now - start, kStartupBudgetMs) << row.name;
    EXPECT_EQ(port.delivered, row.codes) << row.name;
    for (const DataRefresh& refresh : kStartupRefreshes) {
      EXPECT_EQ(port.data[refresh.index], row.silent ? cached : Bytes({1, 1, 1, 1})) << row.name << " " << refresh.index;
    }
    // Once the budget is closed, an exchange waits its full bound again.
    port.Idle(kLateWindowMs);
    // The idle time above lets the late window pass, so this 4000 ms answer is sent and accepted
    // rather than withheld.
    port.plans[134] = {true, {7, 7, 7, 7}, 4000};
    EXPECT_EQ(RefreshDataValueVia(port, kRefreshEvent5).kind, Kind::Answered) << row.name;
  }
}

// The first dispatch runs a second exchange from inside the action, and nestedRan keeps the nested
// dispatch from nesting again. A nested bezel press dispatches its own 8605 after the outer 8554
// was recorded. A nested refresh by 143 stores into index 4 and dispatches nothing more. No answer
// file is left behind in either case.
TEST(Exchange, NestedExchangeDuringAnActionReadsOnlyItsOwnAnswer) {
  const struct {
    const char* name;
    std::uint32_t nestedCode;
    Disposition nested;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dispatched;
    std::optional<Bytes> stored;  // index 4 afterwards
  } rows[] = {
      {"event 4 during the action", kCodeBezelButton, Disposition::BezelButton(), {{2, 8554}, {2, 8605}}, std::nullopt},
      {"CommandType04 refresh during the action", 143, Disposition::Store(4), {{2, 8554}}, Bytes{0x04, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    FakePort port;
    port.plans[kCodeBezelButton] = {true, {0x6A, 0x21, 0, 0}};  // 8554, the keyboard toggle
    port.plans[143] = {true, {0x04, 0, 0, 0}};
    bool nestedRan = false;
    port.onDispatch = [&](std::uint32_t, std::uint32_t) {
      if (nestedRan) return;
      nestedRan = true;
      port.plans[kCodeBezelButton] = {true, {0x9D, 0x21, 0, 0}};  // the second press is 8605
      RunExchangeVia(port, row.nestedCode, row.nested);
    };
    RunExchangeVia(port, kCodeBezelButton, Disposition::BezelButton());
    EXPECT_EQ(port.dispatched, row.dispatched) << row.name;
    EXPECT_EQ(port.LoadDataValue(4), row.stored) << row.name;
    EXPECT_FALSE(port.file.has_value()) << row.name;
  }
}

// With the bridge stopped, the exchange only deletes the old file and attempts the delivery. The
// clock does not move, and QueryDataByte returns the first byte of the cached value.
TEST(Exchange, UndeliveredCodeDeletesTheOldAnswerAndNeverWaits) {
  FakePort port;
  port.running = false;
  port.data[15] = {2, 0, 0, 0};
  port.SetStale({1, 2, 3, 4}, false);
  const std::uint64_t start = port.now;
  const auto byte = QueryDataByteVia(port, kRefreshAdapterState);
  const std::vector<std::string> expected = {"delete", "deliver 145"};
  EXPECT_EQ(port.calls, expected);
  EXPECT_FALSE(port.file.has_value());
  EXPECT_EQ(port.now, start);
  EXPECT_EQ(byte, 2) << "the cached value stays the last known one";
  EXPECT_EQ(RunExchangeVia(port, 131, Disposition::BezelButton()).kind, Kind::NotSent);
  EXPECT_TRUE(port.memory.outstanding.empty()) << "a code never sent has no late answer";
}

// For start, switch on and switch off, the old file is deleted and the code delivered, and nothing
// else is called.
TEST(Exchange, CodesWithoutAnswerNeverWait) {
  for (std::uint32_t code : {kCodeStart, kCodeSwitchOn, kCodeSwitchOff}) {
    FakePort port;
    EXPECT_TRUE(SendCodeVia(port, code).delivered);
    const std::vector<std::string> expected = {"delete", "deliver " + std::to_string(code)};
    EXPECT_EQ(port.calls, expected) << code;
  }
}

// A three-byte button answer is not dispatched, and the next exchange, code 147 into index 38,
// still stores its own bytes.
TEST(Exchange, FailedAnswerDoesNotLeakIntoTheNextExchange) {
  FakePort port;
  port.plans[kCodeBezelButton] = {true, {1, 2, 3}};
  RunExchangeVia(port, kCodeBezelButton, Disposition::BezelButton());
  port.plans[147] = {true, {0x0F, 0, 0, 0}};
  RefreshDataValueVia(port, kRefreshOrientationMask);
  EXPECT_TRUE(port.dispatched.empty());
  EXPECT_EQ(port.data[38], (Bytes{0x0F, 0, 0, 0}));
}

// Returns the first byte of whatever the refresh stored, of any length. An empty value gives
// nullopt, and so does a stopped bridge with nothing cached.
TEST(QueryDataByte, FirstByteOfTheRefreshedValueOrAbsent) {
  const struct {
    const char* name;
    Bytes answer;
    std::optional<std::uint8_t> expected;
  } rows[] = {
      {"four bytes", {3, 0, 0, 0}, 3},
      {"one byte", {7}, 7},
      {"long value", {0xAB, 1, 2, 3, 4, 5}, 0xAB},
      {"empty", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    FakePort port;
    port.plans[145] = {true, row.answer};
    EXPECT_EQ(QueryDataByteVia(port, kRefreshAdapterState), row.expected) << row.name;
  }
  FakePort missing;  // the value cannot be read back at all (key missing or wrong type)
  missing.running = false;
  EXPECT_EQ(QueryDataByteVia(missing, kRefreshAdapterState), std::nullopt);
}

// With the bridge stopped, the cached index 50 is read as it stands after the attempt to send 148.
// Only the first byte counts, so 00 01 01 01 is off and a single 02 is on.
TEST(Switch32, AbsentEmptyAndZeroAreOffAnythingElseOn) {
  const struct {
    const char* name;
    std::optional<Bytes> value;
    bool on;
  } rows[] = {{"absent", std::nullopt, false}, {"empty", Bytes{}, false}, {"0", Bytes{0, 1, 1, 1}, false},
              {"1", Bytes{1, 0, 0, 0}, true},   {"2", Bytes{2}, true},         {"ff", Bytes{0xFF, 0, 0, 0}, true}};
  for (const auto& row : rows) {
    FakePort port;
    port.running = false;  // read the cache as it stands
    if (row.value) port.data[50] = *row.value;
    EXPECT_EQ(IsSwitchOnVia(port), row.on) << row.name;
    EXPECT_EQ(port.calls[1], "deliver 148") << row.name;
  }
}

// 128 comes first and awaits no answer, so the next delete follows its delivery at once. The
// fourteen refreshes then go out in fixed order, each stored under its own index, and nothing is
// dispatched.
TEST(StartupSequence, CodesAndValuesInTheFixedOrder) {
  FakePort port;
  for (const DataRefresh& refresh : kStartupRefreshes) port.plans[refresh.code] = {true, {5, 6, 7, 8}};
  RunStartupSequenceVia(port);
  const std::vector<std::uint32_t> codes = {128, 140, 141, 142, 143, 134, 135, 136, 144, 137, 145, 138, 139, 147, 148};
  EXPECT_EQ(port.delivered, codes);
  std::vector<std::string> stores;
  for (const auto& call : port.calls)
    if (call.rfind("store", 0) == 0) stores.push_back(call);
  const std::vector<std::string> expected = {"store 1",  "store 2",  "store 3",  "store 4",  "store 5",
                                             "store 7",  "store 8",  "store 13", "store 14", "store 15",
                                             "store 16", "store 27", "store 38", "store 50"};
  EXPECT_EQ(stores, expected);
  EXPECT_EQ(port.calls[1], "deliver 128");
  EXPECT_EQ(port.calls[2], "delete") << "code 128 awaits no answer";
  EXPECT_EQ(port.calls[3], "deliver 140");
  EXPECT_TRUE(port.dispatched.empty());
  ASSERT_EQ(port.ended.size(), 15u);
  EXPECT_EQ(port.ended[0], std::make_pair(128u, Kind::Sent));
  // ended[0] is 128, so refresh i is at position i + 1.
  for (std::size_t i = 0; i < kStartupRefreshes.size(); ++i) {
    EXPECT_EQ(port.ended[i + 1], std::make_pair(kStartupRefreshes[i].code, Kind::Answered)) << i;
  }
}

// Every code sent, and every exchange that could not send its code, is told once, after the
// action it dispatched: the press history reads what became of each request from it.
TEST(ExchangeEnded, IsToldOnceForEveryCodeAfterItsAction) {
  // Answered, sent without an answer, and not sent are each told once, after the call that
  // produced them; code 131 is told after its button's dispatch. The expected list shows
  // kCodeSwitchOn as 201 and kCodeStart as 128.
  FakePort port;
  port.plans[131] = {true, {0x69, 0x21, 0, 0}};
  EXPECT_EQ(RunExchangeVia(port, 131, Disposition::BezelButton()).kind, Kind::Answered);
  const auto dispatch = std::find(port.calls.begin(), port.calls.end(), "dispatch 2");
  ASSERT_NE(dispatch, port.calls.end());
  ASSERT_EQ(port.endedAfter.size(), 1u);
  EXPECT_EQ(port.endedAfter[0], port.calls.size()) << "told once, last, after the button's action ran";
  SendUnansweredCodeVia(port, kCodeSwitchOn);
  EXPECT_EQ(port.endedAfter.back(), port.calls.size()) << "told once the code went out";
  port.running = false;
  RunExchangeVia(port, 145, Disposition::Store(15));
  SendUnansweredCodeVia(port, kCodeStart);
  const std::vector<std::pair<std::uint32_t, Kind>> expected = {
      {131, Kind::Answered}, {201, Kind::Sent}, {145, Kind::NotSent}, {128, Kind::NotSent}};
  EXPECT_EQ(port.ended, expected);

  // A silent bridge at start-up: every startup code is told, none as answered.
  FakePort silent;
  // Silent at start-up: 140 ends NoAnswer, and every later code is told Withheld or Skipped, never
  // Answered.
  for (const DataRefresh& refresh : kStartupRefreshes) silent.plans[refresh.code] = {false, {}};
  RunStartupSequenceVia(silent);
  ASSERT_EQ(silent.ended.size(), 15u);
  EXPECT_EQ(silent.ended[0], std::make_pair(128u, Kind::Sent));
  EXPECT_EQ(silent.ended[1], std::make_pair(140u, Kind::NoAnswer));
  for (std::size_t i = 2; i < silent.ended.size(); ++i) {
    // ended is one ahead of kStartupRefreshes because 128 comes first.
    EXPECT_EQ(silent.ended[i].first, kStartupRefreshes[i - 1].code) << i;
    EXPECT_TRUE(silent.ended[i].second == Kind::Withheld || silent.ended[i].second == Kind::Skipped) << i;
  }
}

}  // namespace
