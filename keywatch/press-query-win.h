// keywatch's answer to the settings program's preview query (buttonrules/press-query.h):
// what a press of the entry in the query would do here, worked out by the button rules against
// this process's own file-system view, current folder and environment, starting nothing.
#pragma once

#include <windows.h>

// WM_COPYDATA on the message window: TRUE when the query was answered. Any other copy-data
// message, a damaged query or a gone asker gets FALSE and changes nothing.
LRESULT OnPressQuery(HWND window, WPARAM asker, LPARAM copyData);
