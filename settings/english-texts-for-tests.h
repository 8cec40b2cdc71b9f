// The strings table's English texts (resources/settings-strings.tsv, through the header the build
// generates from it) as a TextSource, for the unit tests of code that takes one: they check the
// words the program really shows in English.
#pragma once

#include <string>

#include "generated/settings-strings-expected.h"
#include "settings/text-source.h"

namespace orvo::settings {

inline std::wstring EnglishText(int id) {
  for (const auto& language : settings_strings::kLanguages) {
    if (language.languageId != 0x0409) continue;
    for (int row = 0; row < settings_strings::kRowCount; ++row) {
      if (settings_strings::kIds[row] == id) return language.texts[row];
    }
  }
  return L"<no row for string " + std::to_wstring(id) + L">";
}

}  // namespace orvo::settings
