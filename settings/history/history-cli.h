// The command line's press-history commands:
//   jumpdeck-settings --history [--json]               the record, oldest first
//   jumpdeck-settings --watch [--json] [--count N]     each new entry as it comes
// One line per entry, in plain words or as one JSON object. Exit code 6 (with one line on
// standard error) when keywatch is not running, or ends during --watch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keywatch/history/press-history.h"
#include "settings/settings-cli.h"

namespace orvo::settings {

inline constexpr int kExitKeywatchNotRunning = 6;

// keywatch's record as the commands see it; the Windows shell opens the shared ring.
class HistorySource {
 public:
  virtual ~HistorySource() = default;
  virtual bool Open() = 0;  // false: keywatch is not running (or keeps no history)
  virtual std::vector<history::Entry> ReadSince(std::uint32_t from, std::uint32_t& next) = 0;
  // Waits for a new entry or a short while; false when keywatch has ended.
  virtual bool Wait() = 0;
};

bool IsHistoryCommand(const std::vector<std::wstring>& args);
// Its words come from `texts`, as the other commands' do; the JSON stays English.
int RunHistoryCommand(const std::vector<std::wstring>& args, HistorySource& source, CliPlatform& platform,
                      const TextSource& texts);

}  // namespace orvo::settings
