// The settings dialog: the Event tree's entries, what a press of each does, and the controls to
// change them. Modal; returns when the user closes it.
#pragma once

#include <windows.h>

namespace orvo::settings {

// Runs the dialog; refuses politely (and brings the open one forward) when one is already open
// in this session. Returns the process exit code.
int RunSettingsDialog(HINSTANCE instance);

}  // namespace orvo::settings
