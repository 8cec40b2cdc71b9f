// The exchange with fwbridge: the order of the steps, which file is whose answer, and what a
// missing, short, long or damaged answer does. A missing answer never replaces the last known
// cached value.
//
// Rule for files that are not this exchange's answer. The answer file names no code, so:
// - a file that was there after the old answer's deletion (it could not be deleted) is never
//   the answer unless it changes afterwards (its identity: index, size, times);
// - a code whose exchange ends without an answer stays outstanding for kLateWindowMs after it
//   timed out, or until the bridge process it was sent to has been replaced. While a code is
//   outstanding, the next exchange first waits for its late answer (any new file), deletes it
//   unread and sends its own code only once that file is gone, so the late answer and the new
//   answer can never be one file; if none comes within the bound, the exchange sends nothing
//   (unless the outstanding code expires with at least kMinAnswerWaitMs of the bound left).
// Remaining risk: this relies on a bridge that answers each answered code at most once and in
// order. A bridge that drops a code costs the requests of the next kLateWindowMs (nothing is
// sent for them; cached values stay). An answer later than kLateWindowMs after its time-out,
// or a file written for a code that awaits none (128, 201, 202), is taken by whichever
// exchange waits then.
#include "keywatch/channel-core.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kWparamBezelButton = 2;
constexpr std::uint32_t kWparamHotkey = 3;
// How long one wait for a change lasts at most: short, so a missed notification costs little.
constexpr std::uint32_t kChangeWaitMs = 50;
// While a writer still holds the file its closing may signal nothing: look again soon.
constexpr std::uint32_t kHeldFileLookMs = 1;
// An outstanding code that expires while the next exchange waits for its late answer lets that
// exchange send its own code only if this much of its bound is left for the answer.
constexpr std::uint64_t kMinAnswerWaitMs = 2000;

// Codes past their late window, and codes sent to a bridge process that has gone since (a
// restarted bridge never answers its predecessor's codes), have no late answer to come.
void ForgetHopeless(ChannelMemory& memory, std::uint64_t now, std::uint32_t bridgeProcess) {
  std::erase_if(memory.outstanding, [&](const OutstandingCode& o) {
    const bool otherProcess = o.bridgeProcess != 0 && bridgeProcess != 0 && o.bridgeProcess != bridgeProcess;
    return o.expiresMs <= now || otherProcess;
  });
}

bool StartupBudgetSpent(ChannelPort& port) {
  const auto& ends = port.Memory().startupEndsMs;
  return ends && port.NowMs() >= *ends;
}

// A late answer on its way out: while it cannot be deleted, every file there is it; once its
// deletion went through it may linger until its writer closes it, under the same index.
struct Dropping {
  enum class State { None, Deleting, Pending } state = State::None;
  std::uint64_t index = 0;

  bool Covers(const AnswerFileLook& look) const {
    if (state == State::Deleting) return true;
    return state == State::Pending && (!look.known || look.index == index);
  }
  void Delete(ChannelPort& port, const AnswerFileLook& look) {
    if (port.DeleteAnswerFile()) {
      state = State::Pending;
      index = look.index;
    } else {
      state = State::Deleting;
    }
  }
};

void WaitForChangeUntil(ChannelPort& port, std::uint64_t deadline, bool held) {
  const std::uint64_t left = deadline - port.NowMs();
  port.WaitForChange(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, held ? kHeldFileLookMs : kChangeWaitMs)));
}

// Before a code is sent while another is outstanding: waits for the outstanding code's late
// answer and deletes it unread. True once no code is outstanding and no late file is left;
// false when the deadline came first (or too close to it for an answer).
bool ClearLateAnswers(ChannelPort& port, std::uint64_t deadline, ExchangeResult& result) {
  ChannelMemory& memory = port.Memory();
  if (memory.outstanding.empty()) return true;
  // A bridge that does not run writes no late answer (and will not be sent a code either).
  const std::optional<std::uint32_t> bridge = port.BridgeProcess();
  if (!bridge) memory.outstanding.clear();
  Dropping dropping;
  port.WatchAnswerFolder();
  for (;;) {
    const std::uint64_t now = port.NowMs();
    ForgetHopeless(memory, now, bridge.value_or(0));
    const AnswerFileLook look = port.LookAtAnswerFile();
    if (!look.present) dropping = {};
    if (look.present && dropping.Covers(look)) {
      if (dropping.state == Dropping::State::Deleting) dropping.Delete(port, look);
    } else if (look.present && look != memory.stale && !memory.outstanding.empty()) {
      memory.outstanding.pop_front();
      ++result.lateAnswersDropped;
      dropping.Delete(port, look);
      continue;
    } else if (memory.outstanding.empty()) {
      return dropping.state == Dropping::State::None && deadline > now && deadline - now >= kMinAnswerWaitMs;
    }
    if (now >= deadline) return false;
    WaitForChangeUntil(port, deadline, dropping.state != Dropping::State::None);
  }
}

// Looks for this exchange's answer until the deadline; Opened, Failed or (no answer) Busy.
AnswerOpen WaitForOwnAnswer(ChannelPort& port, const SentCode& sent, std::uint64_t deadline) {
  AnswerFileLook stale = sent.stale;
  port.WatchAnswerFolder();
  for (;;) {
    const AnswerFileLook look = port.LookAtAnswerFile();
    bool held = false;
    if (!look.present) {
      stale = {};
    } else if (look != stale) {
      const AnswerOpen open = port.OpenAnswer();
      if (open != AnswerOpen::Busy) return open;
      held = true;
    }
    if (port.NowMs() >= deadline) return AnswerOpen::Busy;
    WaitForChangeUntil(port, deadline, held);
  }
}

}  // namespace

std::optional<std::uint16_t> AnswerValue(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kAnswerSize) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[0] + 256u * bytes[1]);
}

SentCode SendCodeVia(ChannelPort& port, std::uint32_t code) {
  SentCode sent;
  sent.code = code;
  sent.startedMs = port.NowMs();
  ChannelMemory& memory = port.Memory();
  if (!memory.outstanding.empty()) {
    // A code that awaits no answer is sent without waiting; a late answer that came meanwhile
    // goes with the deletion below, and its code with it.
    const AnswerFileLook before = port.LookAtAnswerFile();
    if (before.present && before != memory.stale) memory.outstanding.pop_front();
  }
  port.DeleteAnswerFile();
  // Taken after the deletion and before the send: whatever is there now is not the answer.
  sent.stale = port.LookAtAnswerFile();
  memory.stale = sent.stale;
  sent.sentMs = port.NowMs();
  const ChannelPort::Delivery delivery = port.DeliverCode(code);
  sent.delivered = delivery.delivered;
  sent.bridgeProcess = delivery.process;
  return sent;
}

ExchangeResult ReadAnswerVia(ChannelPort& port, Disposition disposition, const SentCode& sent) {
  ExchangeResult result;
  result.code = sent.code;
  // A code that never reached the service gets no answer: waiting would only stall the window.
  if (!sent.delivered) return result;
  std::uint64_t deadline = sent.startedMs + kAnswerBoundMs;
  if (const auto& ends = port.Memory().startupEndsMs) deadline = std::min(deadline, *ends);

  const AnswerOpen open = WaitForOwnAnswer(port, sent, deadline);
  if (open == AnswerOpen::Busy) {
    port.Memory().outstanding.push_back({sent.code, port.NowMs() + kLateWindowMs, sent.bridgeProcess});
    result.kind = ExchangeResult::Kind::NoAnswer;
    return result;
  }
  AnswerRead read;
  if (open == AnswerOpen::Opened) read = port.ReadOpenAnswer(kAnswerByteCap);
  // Rule: the file is closed and deleted before the answer is acted on. A dispatched action
  // may pump messages (a modal box, a send with time-out), and the firmware events it lets in
  // run nested exchanges; they must find no answer file but the one written for their code.
  port.CloseAndDeleteAnswer();
  if (read.oversized) {
    result.kind = ExchangeResult::Kind::TooLong;
    return result;
  }
  if (!read.ok) read.bytes.clear();
  result.kind = read.ok ? ExchangeResult::Kind::Answered : ExchangeResult::Kind::Unreadable;
  result.bytes = read.bytes;

  // Nothing after the dispatch may touch the port's memory: the action may end the window.
  if (disposition.use == Disposition::Use::Store) {
    port.StoreDataValue(disposition.index, read.bytes);
  } else if (const auto value = AnswerValue(read.bytes)) {
    port.DispatchAnswer(disposition.use == Disposition::Use::BezelButton ? kWparamBezelButton : kWparamHotkey, *value);
  }
  return result;
}

SentCode SendUnansweredCodeVia(ChannelPort& port, std::uint32_t code) {
  const SentCode sent = SendCodeVia(port, code);
  ExchangeResult result;
  result.code = code;
  result.kind = sent.delivered ? ExchangeResult::Kind::Sent : ExchangeResult::Kind::NotSent;
  port.ExchangeEnded(result);
  return sent;
}

namespace {

ExchangeResult RunUntoldExchange(ChannelPort& port, std::uint32_t code, Disposition disposition) {
  ExchangeResult result;
  result.code = code;
  if (StartupBudgetSpent(port)) {
    result.kind = ExchangeResult::Kind::Skipped;
    return result;
  }
  const std::uint64_t started = port.NowMs();
  std::uint64_t deadline = started + kAnswerBoundMs;
  if (const auto& ends = port.Memory().startupEndsMs) deadline = std::min(deadline, *ends);
  if (!ClearLateAnswers(port, deadline, result)) {
    result.kind = ExchangeResult::Kind::Withheld;
    return result;
  }
  SentCode sent = SendCodeVia(port, code);
  sent.startedMs = started;
  const std::uint32_t dropped = result.lateAnswersDropped;
  result = ReadAnswerVia(port, disposition, sent);
  result.lateAnswersDropped = dropped;
  return result;
}

}  // namespace

ExchangeResult RunExchangeVia(ChannelPort& port, std::uint32_t code, Disposition disposition) {
  ExchangeResult result = RunUntoldExchange(port, code, disposition);
  port.ExchangeEnded(result);
  return result;
}

ExchangeResult RefreshDataValueVia(ChannelPort& port, DataRefresh refresh) {
  return RunExchangeVia(port, refresh.code, Disposition::Store(refresh.index));
}

std::optional<std::uint8_t> QueryDataByteVia(ChannelPort& port, DataRefresh refresh) {
  RefreshDataValueVia(port, refresh);
  const auto value = port.LoadDataValue(refresh.index);
  if (!value || value->empty()) return std::nullopt;
  return (*value)[0];
}

void RunStartupSequenceVia(ChannelPort& port) {
  // A silent bridge would otherwise hold window creation for one bound per refresh.
  port.Memory().startupEndsMs = port.NowMs() + kStartupBudgetMs;
  SendUnansweredCodeVia(port, kCodeStart);
  for (const DataRefresh& refresh : kStartupRefreshes) RefreshDataValueVia(port, refresh);
}

void EndStartupBudgetVia(ChannelPort& port) { port.Memory().startupEndsMs.reset(); }

bool IsSwitchOnVia(ChannelPort& port) {
  const auto byte = QueryDataByteVia(port, kRefreshSwitch32);
  return byte.has_value() && *byte != 0;
}
