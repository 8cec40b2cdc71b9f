// See press-history-channel.h.
#include "keywatch/history/press-history-channel.h"

namespace orvo::history {

// Skipped and Withheld both become Held. A kind value outside the listed ones falls through to
// NotSent.
ExchangeResult HistoryResult(::ExchangeResult::Kind kind) {
  using Kind = ::ExchangeResult::Kind;
  switch (kind) {
    case Kind::Answered: return ExchangeResult::Answered;
    case Kind::Sent: return ExchangeResult::Sent;
    case Kind::NotSent: return ExchangeResult::NotSent;
    case Kind::Skipped:
    case Kind::Withheld: return ExchangeResult::Held;
    case Kind::NoAnswer: return ExchangeResult::NoAnswer;
    case Kind::Unreadable: return ExchangeResult::Unreadable;
    case Kind::TooLong: return ExchangeResult::TooLong;
  }
  return ExchangeResult::NotSent;
}

// Passes the code, the mapped result and all reported bytes to the recorder, which decides how
// many to keep.
void NoteExchange(Recorder* recorder, const ::ExchangeResult& result) {
  if (!recorder) return;
  recorder->NoteExchange(result.code, HistoryResult(result.kind), result.bytes);
}

}  // namespace orvo::history
