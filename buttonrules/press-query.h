// The preview query between the settings program and keywatch: "what would a press of this
// entry do?", carried in WM_COPYDATA both ways. The asker sends the entry's raw values to
// keywatch's message window with its own window as wparam; keywatch works the press out
// against its own machine view and sends the answer back to that window before its send
// returns. Both directions are checked in full: a damaged message decodes to nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "buttonrules/press-preview.h"

namespace orvo {

// COPYDATASTRUCT dwData of a query and of its answer.
inline constexpr std::uint32_t kPressQueryTag = 0x4F505131;   // "OPQ1"
inline constexpr std::uint32_t kPressAnswerTag = 0x4F505141;  // "OPQA"
// No entry that the registry can hold comes near this; a larger message is refused unread.
inline constexpr std::size_t kMaxPressMessageBytes = 4 * 1024 * 1024;

std::vector<std::uint8_t> EncodePressQuery(const Entry& entry);
std::optional<Entry> DecodePressQuery(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> EncodePressAnswer(const Consequence& consequence);
// byKeywatch is set in what comes back.
std::optional<Consequence> DecodePressAnswer(const std::uint8_t* data, std::size_t size);

}  // namespace orvo
