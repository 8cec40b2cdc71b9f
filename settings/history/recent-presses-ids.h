// Control ids of the dialog's "Recent presses" column (see recent-presses-win.h). Included by
// the resource script.
#pragma once

#define IDC_RECENT_LABEL 1101
#define IDC_RECENT 1102
#define IDC_FIND 1103
#define IDC_FIND_STATUS 1104
