// The press history's ring and recorder; see press-history.h. The ring is a per-slot seqlock:
// the writer never waits, a reader that finds a slot being written (or rewritten under it)
// copies it again.
#include "keywatch/history/press-history.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"

namespace orvo::history {

namespace {

// Each read of a slot makes at most this many tries before giving up with nullopt. A slot that
// stays mid-write or keeps changing therefore never holds a reader for long.
constexpr int kReadAttempts = 64;
// These are the wparam values of keywatch messages whose lparam carries a button number.
// NoteDropped uses them to record which button was dropped.
constexpr std::uint32_t kWparamBezel = 2;
constexpr std::uint32_t kWparamHotkey = 3;

}  // namespace

// The caller must pass zeroed memory, so every slot's sequence starts at 0 and reads as never
// written. `published` is stored last, with release, after the header fields that IsRing checks.
void InitRing(RingLayout& ring) {
  ring.header.magic = kRingMagic;
  ring.header.version = kRingVersion;
  ring.header.slotCount = kHistorySlots;
  ring.header.slotSize = sizeof(RingSlot);
  ring.header.published.store(0, std::memory_order_release);
}

// The slot index is the ordinal modulo kHistorySlots: ordinal 130 lands in slot 2 and overwrites
// ordinal 2. A slot at sequence 4 goes to 5 (odd, being written), takes the copy, then goes to 6.
// `published` only moves past the slot once the slot is even again, so a reader that sees the
// count also sees a finished slot.
void Publish(RingLayout& ring, const Entry& entry) {
  const std::uint32_t ordinal = ring.header.published.load(std::memory_order_relaxed);
  RingSlot& slot = ring.slots[ordinal % kHistorySlots];
  const std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(&slot.entry, &entry, sizeof(Entry));
  // The ordinal is stamped after the copy, so whatever the caller put in `entry.ordinal` is
  // replaced. ReadEntry compares this stamp to tell a live entry from one that has been
  // overwritten.
  slot.entry.ordinal = ordinal;
  slot.sequence.store(sequence + 2, std::memory_order_release);
  ring.header.published.store(ordinal + 1, std::memory_order_release);
}

// `slotSize` catches a writer and a reader built with different Entry layouts, even when the magic
// and version match.
bool IsRing(const RingLayout& ring) {
  return ring.header.magic == kRingMagic && ring.header.version == kRingVersion &&
         ring.header.slotCount == kHistorySlots && ring.header.slotSize == sizeof(RingSlot);
}

std::uint32_t PublishedCount(const RingLayout& ring) { return ring.header.published.load(std::memory_order_acquire); }

// A read succeeds only when the sequence is even and unchanged across the copy. The acquire fence
// keeps the second sequence load from moving ahead of the copy. A sequence of 0 means the slot was
// never written. A stamped ordinal other than the one asked for means the slot now holds a newer
// or older entry.
std::optional<Entry> ReadEntry(const RingLayout& ring, std::uint32_t ordinal) {
  const RingSlot& slot = ring.slots[ordinal % kHistorySlots];
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;  // being written
    Entry copy;
    std::memcpy(&copy, &slot.entry, sizeof(Entry));
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;  // torn
    if (copy.ordinal != ordinal || before == 0) return std::nullopt;
    return copy;
  }
  return std::nullopt;
}

// With 300 published, `oldest` is 172, so a request from 100 starts at 172 and the older ordinals
// are silently skipped. Entries overwritten during the loop drop out through ReadEntry. `next`
// lets the caller resume without duplicates.
std::vector<Entry> ReadSince(const RingLayout& ring, std::uint32_t from, std::uint32_t& next) {
  next = PublishedCount(ring);
  const std::uint32_t oldest = next > kHistorySlots ? next - kHistorySlots : 0;
  std::vector<Entry> entries;
  for (std::uint32_t ordinal = std::max(from, oldest); ordinal < next; ++ordinal) {
    if (auto entry = ReadEntry(ring, ordinal)) entries.push_back(*entry);
  }
  return entries;
}

Recorder::Recorder(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

Entry* Recorder::Top() { return depth_ > 0 ? &stack_[depth_ - 1] : nullptr; }

// Nested requests are refused here: while depth is above 0, Begin opens nothing unless an outside
// wait is in progress. Even then, depth cannot pass kRecorderDepth. A false return makes the
// caller's later notes land on the current top entry. A new entry is fully reset and stamped with
// the clock before the trigger is copied in.
bool Recorder::Begin(const Trigger& trigger) {
  // A link of the request being handled (or nesting past the stack) joins the top entry.
  if ((depth_ > 0 && outsideWaits_ == 0) || depth_ == kRecorderDepth) return false;
  Entry& entry = stack_[depth_++];
  entry = Entry{};
  entry.timeMs = clock_();
  entry.trigger = trigger.kind;
  entry.triggerValue = trigger.value;
  entry.triggerLparam = trigger.lparam;
  return true;
}

// Only a scope that opened an entry pops one. Entries therefore close in reverse order of opening,
// and the innermost entry reaches the sink first.
void Recorder::End(bool opened) {
  if (!opened || depth_ == 0) return;
  sink_(stack_[--depth_]);
}

// The count rises even past kMaxExchanges, so readers can see how many exchanges went unkept. For
// a 40-byte answer, `length` is 40 while `kept` and the stored bytes stop at 16.
void Recorder::NoteExchange(std::uint32_t code, ExchangeResult result, std::span<const std::uint8_t> answer) {
  Entry* entry = Top();
  if (!entry) return;
  if (entry->exchangeCount < kMaxExchanges) {
    Exchange& exchange = entry->exchanges[entry->exchangeCount];
    exchange.code = static_cast<std::uint16_t>(code);
    exchange.result = result;
    exchange.length = static_cast<std::uint32_t>(answer.size());
    exchange.kept = static_cast<std::uint8_t>(std::min(answer.size(), kAnswerBytesKept));
    std::copy_n(answer.begin(), exchange.kept, exchange.bytes);
  }
  ++entry->exchangeCount;
}

void Recorder::NoteButton(ButtonKind kind, std::uint32_t number, std::string_view eventKey) {
  Entry* entry = Top();
  if (!entry) return;
  entry->buttonKind = kind;
  entry->buttonNumber = number;
  CopyText(entry->eventKey, eventKey);
}

void Recorder::NoteActionName(std::string_view name) {
  Entry* entry = Top();
  if (!entry) return;
  entry->flags |= kEntryActionNameRead;
  CopyText(entry->actionName, name);
}

void Recorder::NoteChoice(RuleChoice choice, std::string_view commandLine) {
  Entry* entry = Top();
  if (!entry) return;
  entry->choice = choice;
  CopyText(entry->commandLine, commandLine);
}

void Recorder::NoteOutcome(Outcome outcome) {
  if (Entry* entry = Top()) entry->outcome = outcome;
}

// The fields are made consistent with `started`. A start records a pid with error 0 and an empty
// message. A failure records pid 0 and keeps both the error and the system's text.
void Recorder::NoteStart(bool started, std::string_view program, std::uint32_t pid, std::uint32_t error,
                         std::string_view message) {
  Entry* entry = Top();
  if (!entry) return;
  entry->outcome = started ? Outcome::Started : Outcome::StartFailed;
  entry->pid = started ? pid : 0;
  entry->error = started ? 0 : error;
  CopyText(entry->program, program);
  CopyText(entry->message, started ? std::string_view() : message);
}

void Recorder::NoteRotation(std::int32_t target, std::int32_t answer) {
  Entry* entry = Top();
  if (!entry) return;
  entry->outcome = Outcome::Rotation;
  entry->rotationTarget = target;
  entry->displayAnswer = answer;
}

// Button fields are filled only for a message trigger whose wparam marks a bezel or hotkey press.
// The lparam is that press's number; any other trigger keeps the entry's button fields as they
// were.
void Recorder::NoteDropped(const Trigger& trigger) {
  Entry* entry = Top();
  if (!entry) return;
  entry->outcome = Outcome::DroppedLocked;
  if (trigger.kind == TriggerKind::Message && (trigger.value == kWparamBezel || trigger.value == kWparamHotkey)) {
    entry->buttonKind = trigger.value == kWparamBezel ? ButtonKind::Bezel : ButtonKind::Hotkey;
    entry->buttonNumber = trigger.lparam;
  }
}

// Say a 4-byte field receives "ab€" (€ is the 3 bytes E2 82 AC). `length` starts at 3, and text[3]
// is 0x82, a continuation byte, so it drops to 2. text[2] is the lead byte 0xE2, so only "ab" is
// copied. The rest of the field is zero-filled.
void CopyText(std::span<char> field, std::string_view text) {
  if (field.empty()) return;
  std::size_t length = std::min(text.size(), field.size() - 1);
  // Never end inside a multi-byte character: back up over its continuation bytes.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::copy_n(text.begin(), length, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(), '\0');
}

// The text stops at the first NUL, or at the field's end when the field holds none.
std::string_view FieldText(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

// A high surrogate followed by a low one forms one code point. D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = U+1F600. A lone or reversed surrogate becomes U+FFFD. The 0x10FFFF bound can only
// trip where wchar_t is 32-bit.
std::string Utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  auto put = [&out](std::uint32_t c) { AppendUtf8(out, static_cast<char32_t>(c)); };
  constexpr std::uint32_t kReplacement = 0xFFFD;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const auto low = static_cast<std::uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    const bool bad = (unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF;
    put(bad ? kReplacement : unit);
  }
  return out;
}

}  // namespace orvo::history
