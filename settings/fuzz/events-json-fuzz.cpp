// libFuzzer target for the settings program's import: any bytes either are refused with a
// one-line reason or give entries that export and import again to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/events-json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const orvo::settings::ParsedEvents parsed = orvo::settings::EventsFromJson(text);
  if (!parsed.ok) {
    if (parsed.error.empty() || parsed.error.find('\n') != std::string::npos || !parsed.entries.empty()) std::abort();
    return 0;
  }
  const orvo::settings::ParsedEvents again =
      orvo::settings::EventsFromJson(orvo::settings::EventsToJson(parsed.entries));
  if (!again.ok || again.entries != parsed.entries) std::abort();
  return 0;
}
