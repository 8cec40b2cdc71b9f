// The press history in plain words: one line per entry, as "Recent presses" and --history
// show it ("Bezel button 8553: started rotor.exe"). Every word of it sits in the table of
// history-words.cpp, ready for translation. Portable.
#pragma once

#include <string>

#include "keywatch/press-history.h"

namespace orvo::settings {

// "Bezel button 8553: started rotor.exe". With `offerAdd`, an entry-less button ends in
// " (Add…)", which the dialog acts on.
std::wstring HistoryLine(const history::Entry& entry, bool offerAdd);
// The line with its time and the exchanges made: for --history and --watch.
std::wstring HistoryConsoleLine(const history::Entry& entry);
// UTF-8 from the record as wide text.
std::wstring Wide(std::string_view utf8);

}  // namespace orvo::settings
