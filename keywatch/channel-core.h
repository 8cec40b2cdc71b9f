// The exchange with fwbridge as decisions: send a code, wait for and read the answer file,
// then store the bytes in the Data key or dispatch the answer value to the message window.
// The platform (service control, answer file, clock, registry, window) is reached only through
// ChannelPort, which the Windows shell implements and the unit tests fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "keywatch/control-codes.h"

// What one exchange does with its answer; nothing of it outlives the exchange.
struct Disposition {
  enum class Use { Store, BezelButton, Hotkey };
  Use use = Use::Store;
  std::uint32_t index = 0;  // Data value index, for Store only

  static Disposition Store(std::uint32_t index) { return {Use::Store, index}; }
  static Disposition BezelButton() { return {Use::BezelButton, 0}; }
  static Disposition Hotkey() { return {Use::Hotkey, 0}; }
};

// What the answer file looked like at one moment: enough to tell a new or rewritten file from
// one seen before. A present file whose identity cannot be asked has `known` false.
struct AnswerFileLook {
  bool present = false;
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;
  std::uint64_t created = 0;
  friend bool operator==(const AnswerFileLook&, const AnswerFileLook&) = default;
};

enum class AnswerOpen {
  Opened,  // the file is open for reading, its writer is done
  Busy,    // its writer still holds it, or it went away between the look and the open
  Failed,  // it exists but cannot be opened
};

struct AnswerRead {
  bool ok = false;         // the read itself succeeded
  bool oversized = false;  // the file is longer than the cap; `bytes` is not the answer
  std::vector<std::uint8_t> bytes;
};

// A code whose exchange ended without an answer, until its late answer has been dropped or
// its late window has passed.
struct OutstandingCode {
  std::uint32_t code = 0;
  std::uint64_t expiresMs = 0;
  std::uint32_t bridgeProcess = 0;  // the bridge process that was sent it (0: unknown)
};

// What the channel remembers between exchanges. It lives as long as the message window.
struct ChannelMemory {
  std::deque<OutstandingCode> outstanding;     // oldest first
  AnswerFileLook stale;                        // what stayed after the last send's deletion
  std::optional<std::uint64_t> startupEndsMs;  // set while the startup budget runs
};

// How one exchange ended, for the caller (and for a record of the exchanges made for a
// request): the code, what became of it and the bytes of its answer.
struct ExchangeResult {
  enum class Kind {
    Answered,    // an answer was read whole (of any length; see AnswerValue for dispatch)
    Sent,        // a code with no answer awaited reached the service
    NotSent,     // fwbridge was not running (or could not be reached)
    Skipped,     // the startup budget was spent: not sent, the cached value kept
    NoAnswer,    // no answer within the bound (the code is now outstanding)
    Withheld,    // not sent: an earlier code's late answer did not come within the bound
    Unreadable,  // an answer file came but could not be opened or read
    TooLong,     // the answer file was longer than kAnswerByteCap
  };
  std::uint32_t code = 0;
  Kind kind = Kind::NotSent;
  std::vector<std::uint8_t> bytes;       // the answer, for Answered only
  std::uint32_t lateAnswersDropped = 0;  // files taken as an earlier code's late answer
};

// What SendCodeVia leaves for the wait: whether the code went out, when, and what the answer
// file looked like after the old one was deleted (a file that stayed is never the answer
// unless it changes).
struct SentCode {
  std::uint32_t code = 0;
  bool delivered = false;
  std::uint32_t bridgeProcess = 0;
  std::uint64_t startedMs = 0;  // the exchange's start: its bound counts from here
  std::uint64_t sentMs = 0;
  AnswerFileLook stale;
};

class ChannelPort {
 public:
  virtual ~ChannelPort() = default;
  virtual std::uint64_t NowMs() = 0;  // a monotonic clock
  virtual ChannelMemory& Memory() = 0;
  // True when no answer file is left afterwards (or only one whose deletion is pending).
  virtual bool DeleteAnswerFile() = 0;
  virtual AnswerFileLook LookAtAnswerFile() = 0;
  // `delivered` when fwbridge was running and ControlService was called, whatever it
  // returned: the service's handler may report an error and still write its answer.
  // `process` names the bridge's process (0 when unknown).
  struct Delivery {
    bool delivered = false;
    std::uint32_t process = 0;
  };
  virtual Delivery DeliverCode(std::uint32_t code) = 0;
  // The running bridge's process id (0 when unknown); nullopt when it does not run.
  virtual std::optional<std::uint32_t> BridgeProcess() = 0;
  // Starts watching the answer folder, before the first look of a wait.
  virtual void WatchAnswerFolder() = 0;
  // Returns when the answer folder may have changed, or after at most `ms`.
  virtual void WaitForChange(std::uint32_t ms) = 0;
  virtual AnswerOpen OpenAnswer() = 0;
  // Reads the opened file whole, or flags it oversized when it exceeds `cap` bytes.
  virtual AnswerRead ReadOpenAnswer(std::size_t cap) = 0;
  // Closes the file if open and deletes it if present; safe to call in any state.
  virtual void CloseAndDeleteAnswer() = 0;
  virtual void StoreDataValue(std::uint32_t index, std::span<const std::uint8_t> bytes) = 0;
  // nullopt when the key or a REG_BINARY value is missing.
  virtual std::optional<std::vector<std::uint8_t>> LoadDataValue(std::uint32_t index) = 0;
  // Synchronous WM_KEYWATCH to the message window (wparam 2 or 3).
  virtual void DispatchAnswer(std::uint32_t wparam, std::uint32_t value) = 0;
  // Told once of every exchange as it ends, and of every code sent with no answer awaited:
  // the one place where what became of each code can be seen (the press history notes it).
  // Runs after a dispatched action, which may have ended the window.
  virtual void ExchangeEnded(const ExchangeResult& result) { (void)result; }
};

// Deletes any old answer, notes what stayed, then offers the code to fwbridge.
SentCode SendCodeVia(ChannelPort& port, std::uint32_t code);
// SendCodeVia for a code with no answer awaited (128, 201, 202), told to ExchangeEnded.
SentCode SendUnansweredCodeVia(ChannelPort& port, std::uint32_t code);
// Waits (only when the code was delivered) up to kAnswerBoundMs after the exchange's start,
// reads, closes and deletes, then stores or dispatches. A wait that ends without an answer
// leaves the code outstanding.
ExchangeResult ReadAnswerVia(ChannelPort& port, Disposition disposition, const SentCode& sent);
// The whole exchange: while an earlier code is outstanding, first its late answer (dropped
// unread; see channel-core.cpp), then the send and ReadAnswerVia, all within kAnswerBoundMs.
ExchangeResult RunExchangeVia(ChannelPort& port, std::uint32_t code, Disposition disposition);
ExchangeResult RefreshDataValueVia(ChannelPort& port, DataRefresh refresh);
std::optional<std::uint8_t> QueryDataByteVia(ChannelPort& port, DataRefresh refresh);
// Code 128, then the fourteen refreshes, within kStartupBudgetMs: the budget stays open for
// the adapter check that follows, until EndStartupBudgetVia.
void RunStartupSequenceVia(ChannelPort& port);
void EndStartupBudgetVia(ChannelPort& port);
// Absent and empty values count as off, like 0.
bool IsSwitchOnVia(ChannelPort& port);

// Answer value of a well-formed answer (byte 0 + 256 x byte 1); nullopt for any other length.
std::optional<std::uint16_t> AnswerValue(std::span<const std::uint8_t> bytes);
