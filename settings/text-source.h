// Where the portable code gets its words: a string of the table (resources/settings-strings.tsv)
// by its IDS_ id, in the user's language. The Windows shell passes LoadText; the unit tests an
// English table. Portable.
#pragma once

#include <functional>
#include <string>

namespace orvo::settings {

// A string of the table by id; "%1".."%9" in it are filled in by FillIn (settings-cli.h).
using TextSource = std::function<std::wstring(int id)>;

}  // namespace orvo::settings
