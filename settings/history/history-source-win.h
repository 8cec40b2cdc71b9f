// The press history of this session's keywatch, read from its shared ring.
#pragma once

#include <windows.h>

#include "keywatch/history/history-ring-win.h"
#include "settings/history/history-cli.h"

namespace orvo::settings {

class RingHistorySource final : public HistorySource {
 public:
  bool Open() override;
  std::vector<history::Entry> ReadSince(std::uint32_t from, std::uint32_t& next) override;
  bool Wait() override;  // up to kWatchPollMs; the event wakes it at once

 private:
  history::RingReader reader_;
  DWORD pid_ = 0;
  bool open_ = false;
};

}  // namespace orvo::settings
