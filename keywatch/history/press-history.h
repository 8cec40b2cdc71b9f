// The press history: what keywatch did with each request that reached its window, kept as
// fixed-size records in a ring of the last kHistorySlots. The record layout is the same in the
// 32-bit keywatch that writes it and the 64-bit settings program that reads it. Portable: the
// shared memory, its security and the wake-up event are the Windows shell's
// (history-ring-win.h); the recorder runs on the window's thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::history {

inline constexpr std::uint32_t kHistorySlots = 128;
inline constexpr std::size_t kMaxExchanges = 16;     // more are counted, not kept
inline constexpr std::size_t kAnswerBytesKept = 16;  // of each answer; its length is kept whole

enum class TriggerKind : std::uint8_t {
  FirmwareEvent,
  ExternalEvent,
  Message,
  Resume,
  Session,
  DisplayChange,
  Startup
};
// Held: not sent by keywatch itself, because an earlier code's answer was still due or the
// start-up's time was spent (the cached value is kept).
enum class ExchangeResult : std::uint8_t { Answered, NoAnswer, NotSent, Unreadable, TooLong, Sent, Held };
enum class ButtonKind : std::uint8_t { None, Bezel, Hotkey };
// What the Event tree's rule chose for a button.
enum class RuleChoice : std::uint8_t { None, Program, Keyboard, NoEntry, NoApplicationPath, StartRuleFoundNone };
enum class Outcome : std::uint8_t {
  Nothing,
  Started,
  StartFailed,
  KeyboardShown,
  KeyboardClosed,
  NoEntry,
  NoProgram,
  AdaptalertStarted,
  Rotation,
  DroppedLocked,
};

struct Exchange {
  std::uint16_t code;
  ExchangeResult result;
  std::uint8_t kept;     // bytes of the answer in `bytes`
  std::uint32_t length;  // the answer's whole length
  std::uint8_t bytes[kAnswerBytesKept];
};

// One request. Texts are UTF-8, cut at a character boundary and always terminated.
struct Entry {
  std::uint32_t ordinal;        // how many entries were published before this one
  std::uint32_t exchangeCount;  // exchanges made; only the first kMaxExchanges are in `exchanges`
  std::uint64_t timeMs;         // when it reached the window: UTC, ms since 1970-01-01
  TriggerKind trigger;
  ButtonKind buttonKind;
  RuleChoice choice;
  Outcome outcome;
  std::uint32_t triggerValue;   // event id, external code, wparam of a message, session code
  std::uint32_t triggerLparam;  // lparam of a message
  std::uint32_t buttonNumber;
  std::uint32_t pid;            // of a started program
  std::uint32_t error;          // Win32 error of a failed start
  std::int32_t rotationTarget;  // orientation asked (0..3)
  std::int32_t displayAnswer;   // ChangeDisplaySettings' answer (DISP_CHANGE_*)
  std::uint32_t flags;          // kEntry* bits
  std::uint32_t reserved;
  Exchange exchanges[kMaxExchanges];
  char eventKey[48];  // "Bezel Button\8553"
  char actionName[96];
  char commandLine[400];  // what the rule chose to run
  char program[400];      // the image that ran, or would have
  char message[240];      // the system's text for `error`
};
inline constexpr std::uint32_t kEntryActionNameRead = 1;  // "ActionName" was present

// Layout proof: the 32-bit writer and the 64-bit reader must agree byte for byte.
static_assert(sizeof(Exchange) == 24);
static_assert(offsetof(Entry, timeMs) == 8);
static_assert(offsetof(Entry, exchanges) == 56);
static_assert(sizeof(Entry) == 56 + 24 * kMaxExchanges + 48 + 96 + 400 + 400 + 240);

// --- the ring ------------------------------------------------------------------------------
// Single writer, any number of readers, none of whom the writer ever waits for. Each slot has
// its own sequence (odd while being written), so a reader detects a torn copy and retries.
inline constexpr std::uint32_t kRingMagic = 0x4F4A5048;  // "HPJO"
inline constexpr std::uint32_t kRingVersion = 1;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct RingHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t slotCount;
  std::uint32_t slotSize;
  std::atomic<std::uint32_t> published;  // entries published so far
  std::uint32_t reserved[11];
};
inline constexpr std::size_t kSlotBytes = 2048;
struct alignas(64) RingSlot {
  std::atomic<std::uint32_t> sequence;
  std::uint32_t reserved;
  Entry entry;
  std::uint8_t padding[kSlotBytes - 8 - sizeof(Entry)];
};
struct RingLayout {
  RingHeader header;
  RingSlot slots[kHistorySlots];
};
static_assert(sizeof(RingHeader) == 64);
static_assert(sizeof(RingSlot) == kSlotBytes);
// The whole record: 64 bytes of header and 128 slots of 2 KiB, 262,208 bytes.
inline constexpr std::size_t kRingBytes = sizeof(RingLayout);

// Makes `ring` (zeroed memory of kRingBytes) an empty ring.
void InitRing(RingLayout& ring);
// Writer side. Never blocks.
void Publish(RingLayout& ring, const Entry& entry);
// Reader side. False when the memory is not a ring of this version.
bool IsRing(const RingLayout& ring);
std::uint32_t PublishedCount(const RingLayout& ring);
// The entry with this ordinal, or nullopt when it has been overwritten (or not yet written).
std::optional<Entry> ReadEntry(const RingLayout& ring, std::uint32_t ordinal);
// Entries from ordinal `from` on that are still in the ring, oldest first; `next` is set to
// the ordinal after the last one published when the read began.
std::vector<Entry> ReadSince(const RingLayout& ring, std::uint32_t from, std::uint32_t& next);

// --- the recorder --------------------------------------------------------------------------
struct Trigger {
  TriggerKind kind;
  std::uint32_t value = 0;
  std::uint32_t lparam = 0;
};

// Builds entries on the window's thread and hands each finished one to `publish`. A request
// that arrives while another is handled is a link the window sent itself and joins that one's
// entry, except while the window waits on something outside (a modal box, a send to another
// window: between EnterOutsideWait and LeaveOutsideWait), when whatever arrives comes from
// another sender and gets an entry of its own. (The platform's "in send" state cannot tell:
// it stays set for a self-send nested in another thread's request.) Memory: a stack of
// kRecorderDepth entries, fixed.
inline constexpr std::size_t kRecorderDepth = 4;
class Recorder {
 public:
  using Sink = std::function<void(const Entry&)>;
  using Clock = std::function<std::uint64_t()>;
  Recorder(Sink sink, Clock clock);

  // Returns true when a new entry was opened; pass it to End. A joining request that was
  // dropped at the gate is noted on the entry it joined.
  bool Begin(const Trigger& trigger);
  void End(bool opened);
  bool Recording() const { return depth_ > 0; }
  void EnterOutsideWait() { ++outsideWaits_; }
  void LeaveOutsideWait() {
    if (outsideWaits_ > 0) --outsideWaits_;
  }

  void NoteExchange(std::uint32_t code, ExchangeResult result, std::span<const std::uint8_t> answer);
  void NoteButton(ButtonKind kind, std::uint32_t number, std::string_view eventKey);
  void NoteActionName(std::string_view name);
  void NoteChoice(RuleChoice choice, std::string_view commandLine);
  void NoteOutcome(Outcome outcome);
  void NoteStart(bool started, std::string_view program, std::uint32_t pid, std::uint32_t error,
                 std::string_view message);
  void NoteRotation(std::int32_t target, std::int32_t answer);
  // The request was dropped at the session gate; a button's number is noted too.
  void NoteDropped(const Trigger& trigger);

 private:
  Entry* Top();
  Sink sink_;
  Clock clock_;
  std::array<Entry, kRecorderDepth> stack_{};
  std::size_t depth_ = 0;  // entries open
  std::size_t outsideWaits_ = 0;
};

// Copies UTF-8 into a fixed field, cutting at a character boundary; always terminated.
void CopyText(std::span<char> field, std::string_view text);
// A field as text, never reading past its end.
std::string_view FieldText(std::span<const char> field);
// UTF-16 (Windows) or UTF-32 (elsewhere) wide text as UTF-8; bad code units become U+FFFD.
std::string Utf8(std::wstring_view text);

}  // namespace orvo::history
