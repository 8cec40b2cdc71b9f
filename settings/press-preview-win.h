// What a press of an entry does, for the settings program: asked of the running keywatch
// through its preview query (buttonrules/press-query.h), so the answer is keywatch's own; when
// keywatch does not run or does not answer, worked out here over keywatch's machine view
// (its 32-bit file system and environment, the product folder as its current folder) and
// marked as such.
#pragma once

#include <optional>

#include "settings/event-entries.h"

namespace orvo::settings {

// keywatch's message window: class and title are both row 109 of its catalogue.
inline constexpr wchar_t kKeywatchWindow[] = L"Orvo Message Service";

// keywatch's answer; nullopt when no keywatch answered within the time-out.
std::optional<Consequence> AskKeywatch(const Entry& entry);
// keywatch's machine as the keywatch installed beside this program sees it.
PathProbe KeywatchWorld();
// AskKeywatch, else WhatAPressDoes over KeywatchWorld.
PreviewSource MachinePreview();

}  // namespace orvo::settings
