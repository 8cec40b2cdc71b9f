// The export file: a JSON document of the button entries with every value kept byte for byte
// (REG_SZ as text when it is one clean terminated string, REG_DWORD as a number, anything else
// as hex). Reading checks the whole document before anything is returned.
#pragma once

#include <string>
#include <vector>

#include "settings/event-entries.h"

namespace orvo::settings {

// `text` as a JSON string: ASCII, anything else as \u escapes of UTF-16 units.
void AppendJsonString(std::string& out, const std::wstring& text);

// ASCII JSON; text beyond ASCII as \u escapes of its UTF-16 units.
std::string EventsToJson(const std::vector<Entry>& entries);

struct ParsedEvents {
  bool ok = false;
  std::vector<Entry> entries;
  std::string error;  // one line, when !ok
};
// Strict UTF-8 input (no overlong sequences, no encoded surrogates), read with nlohmann-json.
// Any fault (syntax, bad UTF-8, a field named twice, nesting deeper than 16, a missing or
// unknown field, a bad number or kind, the same entry twice, a value named twice in any case)
// rejects the whole document.
ParsedEvents EventsFromJson(const std::string& text);

}  // namespace orvo::settings
