// The press history in plain words: one line per entry, as "Recent presses" and --history
// show it ("Bezel button 8553: started rotor.exe"). Every word of it is a row of the strings
// table (resources/settings-strings.tsv), read through the program's TextSource. Portable.
#pragma once

#include <string>

#include "keywatch/history/press-history.h"
#include "settings/text-source.h"

namespace orvo::settings {

// "Bezel button 8553: started rotor.exe". With `offerAdd`, an entry-less button ends in
// " (Add…)", which the dialog acts on.
std::wstring HistoryLine(const history::Entry& entry, bool offerAdd, const TextSource& texts);
// The line with its time and the exchanges made: for --history and --watch.
std::wstring HistoryConsoleLine(const history::Entry& entry, const TextSource& texts);
// The other texts of the press history, in the same table.
enum class HistoryText {
  KeywatchNotRunning,  // --history/--watch without keywatch
  KeywatchEnded,       // --watch when keywatch ends
  BadArguments,        // %1: what is wrong
  RecentPresses,       // the dialog's list title
  FindButton,          // the dialog's button
  FindWaiting,         // after "Find a button" was clicked
  FindNoEntry,         // %1: "Bezel button 8610"; asks whether to add it
  FindFound,           // %1: "Bezel button 8553"
  NoHistory,           // the list when keywatch is not running
};
std::wstring HistoryTextOf(HistoryText id, const TextSource& texts);
// "Bezel button 8553" / "Hotkey 305".
std::wstring ButtonWords(history::ButtonKind kind, std::uint32_t number, const TextSource& texts);

// UTF-8 from the record as wide text.
std::wstring Wide(std::string_view utf8);

}  // namespace orvo::settings
