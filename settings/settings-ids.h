// Resource ids of the settings program: its dialog, controls and strings. Shared by the
// resource script, the Windows shell and the portable code that picks the words.
#pragma once

#define IDD_SETTINGS 100
#define IDI_SETTINGS 101

#define IDC_ENTRIES 1001
#define IDC_NAME 1002
#define IDC_PROGRAM_CHOICE 1003
#define IDC_KEYBOARD_CHOICE 1004
#define IDC_PROGRAM 1005
#define IDC_BROWSE 1006
#define IDC_ARGUMENTS 1007
#define IDC_CONSEQUENCE 1008
#define IDC_SAVE 1009
#define IDC_RENAME 1010
#define IDC_REMOVE 1011
#define IDC_TRY 1012
#define IDC_DEFAULTS 1013
#define IDC_ADD_KIND 1014
#define IDC_ADD_NUMBER 1015
#define IDC_ADD 1016
#define IDC_NAME_LABEL 1017
#define IDC_PROGRAM_LABEL 1018
#define IDC_ARGUMENTS_LABEL 1019
#define IDC_NEW_LABEL 1020
#define IDC_NUMBER_LABEL 1021
#define IDC_ACTION_GROUP 1022
#define IDC_ENTRIES_LABEL 1023

// Strings. %1, %2... are filled in by FillIn. Every IDS_ name has its row, in all the
// catalogue's languages, in resources/settings-strings.tsv: a new string is a define here and
// one row there (the build refuses a name without its row).
#define IDS_TITLE 1
#define IDS_STARTS_WITH 2
#define IDS_STARTS 3
#define IDS_TOGGLES 4
#define IDS_NOTHING_NOT_FOUND 5
#define IDS_NOTHING_NO_PROGRAM 6
#define IDS_NOTHING_NO_SHOW 7
#define IDS_KIND_BEZEL 8
#define IDS_KIND_HOTKEY 9
#define IDS_COLUMN_NUMBER 10
#define IDS_COLUMN_KIND 11
#define IDS_COLUMN_NAME 12
#define IDS_COLUMN_ACTION 13
#define IDS_CONFIRM_NOTHING 14
#define IDS_ALREADY_OPEN 15
#define IDS_NOT_RUNNING 16
#define IDS_BAD_NUMBER 19
#define IDS_WRITE_FAILED 20
#define IDS_KEYBOARD_NAME_FIXED 21
#define IDS_NAME_SELECTS_KEYBOARD 22
#define IDS_PROGRAM_FILTER 23
#define IDS_START_DIRECTLY 25
#define IDS_WILL_START 26
#define IDS_NOTHING_NOT_A_PROGRAM 27
#define IDS_WORKED_OUT_HERE 28

#define IDS_CLI_USAGE 40
#define IDS_CLI_LIST_LINE 41
#define IDS_CLI_REMOVED 43
#define IDS_CLI_DEFAULTS_DONE 44
#define IDS_CLI_EXPORTED 45
#define IDS_CLI_IMPORTED 46
#define IDS_CLI_BAD_ARGUMENTS 47
#define IDS_CLI_NO_SUCH_ENTRY 48
#define IDS_CLI_IMPORT_UNREADABLE 49
#define IDS_CLI_IMPORT_INVALID 50
#define IDS_CLI_WRITE_FAILED 51
#define IDS_CLI_STARTS_NOTHING 52
#define IDS_CLI_EXPORT_FAILED 53
#define IDS_CLI_KEYBOARD_NAME_FIXED 54
#define IDS_CLI_NAME_SELECTS_KEYBOARD 55
#define IDS_CLI_WORKED_OUT_HERE 56
#define IDS_CLI_IMPORT_MISSING 57
#define IDS_CLI_IMPORT_TOO_LARGE 58

// Why the arguments make no command: filled into IDS_CLI_BAD_ARGUMENTS.
#define IDS_CLI_FAULT_TWO_COMMANDS 120
#define IDS_CLI_FAULT_NEEDS_VALUE 121
#define IDS_CLI_FAULT_BAD_NUMBER 122
#define IDS_CLI_FAULT_KIND_TWICE 123
#define IDS_CLI_FAULT_UNKNOWN 124
#define IDS_CLI_FAULT_NO_COMMAND 125
#define IDS_CLI_FAULT_SET_NEEDS_LINE 126
#define IDS_CLI_FAULT_ONLY_WITH 127
#define IDS_CLI_FAULT_KIND_ONLY_WITH 128

// "ltr" or "rtl": how the language lays out the dialog and its message boxes.
#define IDS_LAYOUT 140
// A row of the list as a screen reader reads it: number, kind, name, what a press does.
#define IDS_ROW_NAME 141

// The dialog's own texts, set when it opens.
#define IDS_DLG_ENTRIES_LABEL 150
#define IDS_DLG_SELECTED_GROUP 151
#define IDS_DLG_NAME_LABEL 152
#define IDS_DLG_RENAME 153
#define IDS_DLG_PROGRAM_CHOICE 154
#define IDS_DLG_KEYBOARD_CHOICE 155
#define IDS_DLG_PROGRAM_LABEL 156
#define IDS_DLG_BROWSE 157
#define IDS_DLG_ARGUMENTS_LABEL 158
#define IDS_DLG_NEW_LABEL 159
#define IDS_DLG_NUMBER_LABEL 160
#define IDS_DLG_ADD 161
#define IDS_DLG_SAVE 162
#define IDS_DLG_TRY 163
#define IDS_DLG_REMOVE 164
#define IDS_DLG_DEFAULTS 165
#define IDS_DLG_CLOSE 166
