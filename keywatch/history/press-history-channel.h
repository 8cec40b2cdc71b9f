// Notes each exchange with fwbridge in the press history: its code and what became of it, as
// the channel reports it when the exchange ends (ChannelPort::ExchangeEnded).
#pragma once

#include "keywatch/channel-core.h"
#include "keywatch/history/press-history.h"

namespace orvo::history {

// What the history calls the channel's result.
ExchangeResult HistoryResult(::ExchangeResult::Kind kind);
// `recorder` may be null: then nothing is noted.
void NoteExchange(Recorder* recorder, const ::ExchangeResult& result);

}  // namespace orvo::history
