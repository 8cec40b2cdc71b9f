// The press history as JSON, one object per entry (the fields of --history --json and
// --watch --json; the README lists them). Portable.
#pragma once

#include <cstdint>
#include <string>

#include "keywatch/history/press-history.h"

namespace orvo::settings {

// One entry as a JSON object on one line, without a line break.
std::string HistoryEntryJson(const history::Entry& entry);
// "2026-12-13T05:09:25.123Z" for milliseconds since 1970-01-01 UTC.
std::string UtcTimeText(std::uint64_t ms);

}  // namespace orvo::settings
