// See history-source-win.h. keywatch's wake-up event wakes one waiting reader; the short wait
// lets every other reader notice a new entry soon after, and a keywatch that ended.
#include "settings/history/history-source-win.h"

namespace orvo::settings {

namespace {

constexpr DWORD kWatchPollMs = 200;

}  // namespace

bool RingHistorySource::Open() {
  const auto pid = history::KeywatchProcessId();
  if (!pid) return false;
  pid_ = *pid;
  open_ = reader_.Open(pid_);
  return open_;
}

std::vector<history::Entry> RingHistorySource::ReadSince(std::uint32_t from, std::uint32_t& next) {
  if (!open_) return {};
  return history::ReadSince(reader_.Ring(), from, next);
}

bool RingHistorySource::Wait() {
  reader_.Wait(kWatchPollMs);
  return history::KeywatchProcessId() == pid_;
}

}  // namespace orvo::settings
