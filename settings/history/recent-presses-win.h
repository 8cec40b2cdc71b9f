// The dialog's "Recent presses" column: keywatch's press history, newest first, in plain
// words, refreshed while the dialog is open; and "Find a button": the next press of a bezel
// button or hotkey selects its entry, or offers to add one. The press itself is keywatch's
// business and does what it always does.
#pragma once

#include <windows.h>

#include <cstdint>

namespace orvo::settings {

// Selects the entry of kind/number in the dialog; when there is none, asks whether to add
// one. Implemented by the dialog.
using SelectPressedButton = void (*)(HWND dialog, int kind, std::uint32_t number);

void InitRecentPresses(HWND dialog, SelectPressedButton select);
// WM_TIMER with kRecentPressesTimer, IDC_FIND and IDC_RECENT's notifications. True when handled.
bool OnRecentPressesTimer(HWND dialog, UINT_PTR timer);
bool OnRecentPressesCommand(HWND dialog, WORD id, WORD code);
void CloseRecentPresses(HWND dialog);

}  // namespace orvo::settings
