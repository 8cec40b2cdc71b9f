// The settings dialog's Windows side. Every decision (what a press does, what a change writes)
// is the portable code's; this file moves text between the controls and those decisions.
#include "settings/settings-dialog-win.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "buttonrules/button-actions-rules.h"
#include "buttonrules/start-application-win.h"
#include "common/scoped-handle.h"
#include "settings/press-preview-win.h"
#include "settings/history/history-words.h"
#include "settings/history/recent-presses-win.h"
#include "settings/registry-event-store-win.h"
#include "settings/settings-accessible-win.h"
#include "settings/settings-cli.h"
#include "settings/settings-console-win.h"
#include "settings/settings-ids.h"

namespace orvo::settings {

namespace {

constexpr wchar_t kInstanceMutex[] = L"Local\\OrvoJumpdeckButtonSettings";
constexpr UINT kTryTimeoutMs = 5000;

// The words of the dialog's own controls, set when it opens in the user's language.
struct ControlText {
  int control;
  int text;
};
constexpr ControlText kControlTexts[] = {
    {IDC_ENTRIES_LABEL, IDS_DLG_ENTRIES_LABEL},
    {IDC_ACTION_GROUP, IDS_DLG_SELECTED_GROUP},
    {IDC_NAME_LABEL, IDS_DLG_NAME_LABEL},
    {IDC_RENAME, IDS_DLG_RENAME},
    {IDC_PROGRAM_CHOICE, IDS_DLG_PROGRAM_CHOICE},
    {IDC_KEYBOARD_CHOICE, IDS_DLG_KEYBOARD_CHOICE},
    {IDC_PROGRAM_LABEL, IDS_DLG_PROGRAM_LABEL},
    {IDC_BROWSE, IDS_DLG_BROWSE},
    {IDC_ARGUMENTS_LABEL, IDS_DLG_ARGUMENTS_LABEL},
    {IDC_NEW_LABEL, IDS_DLG_NEW_LABEL},
    {IDC_NUMBER_LABEL, IDS_DLG_NUMBER_LABEL},
    {IDC_ADD, IDS_DLG_ADD},
    {IDC_SAVE, IDS_DLG_SAVE},
    {IDC_TRY, IDS_DLG_TRY},
    {IDC_REMOVE, IDS_DLG_REMOVE},
    {IDC_DEFAULTS, IDS_DLG_DEFAULTS},
    {IDCANCEL, IDS_DLG_CLOSE},
};

// Arabic and Hebrew read right to left: the table's language says so.
bool RightToLeft() { return LoadText(IDS_LAYOUT) == L"rtl"; }

// The mirrored process lays a message box out from the right already; its text reads right
// to left too.
UINT ReadingOrder() { return RightToLeft() ? MB_RTLREADING : 0; }

struct DialogState {
  RegistryEventStore registry;
  PressView store{registry};
  PreviewSource preview = MachinePreview();
  std::vector<Entry> entries;
  int selected = -1;
  bool loading = false;
  // The fields differ from the saved entry: the label then previews the fields.
  bool edited = false;
};

// COM for this thread, as long as the dialog runs.
class ScopedComApartment {
 public:
  ScopedComApartment() : initialised_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ScopedComApartment(const ScopedComApartment&) = delete;
  ScopedComApartment& operator=(const ScopedComApartment&) = delete;
  ~ScopedComApartment() {
    if (SUCCEEDED(initialised_)) ::CoUninitialize();
  }

 private:
  HRESULT initialised_;
};

DialogState* State(HWND dialog) { return reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER)); }

std::wstring ControlText(HWND dialog, int id) {
  const HWND control = ::GetDlgItem(dialog, id);
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring Trimmed(std::wstring text) {
  const std::size_t begin = text.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return {};
  return text.substr(begin, text.find_last_not_of(L" \t") - begin + 1);
}

int Ask(HWND dialog, const std::wstring& text, UINT flags) {
  return ::MessageBoxW(dialog, text.c_str(), LoadText(IDS_TITLE).c_str(), flags | ReadingOrder());
}

bool KeyboardChosen(HWND dialog) { return ::IsDlgButtonChecked(dialog, IDC_KEYBOARD_CHOICE) == BST_CHECKED; }

// The command line the program and arguments fields make: a program path with blanks is
// quoted, so the line names it without any guessing.
std::wstring ComposedLine(HWND dialog) {
  std::wstring program = Trimmed(ControlText(dialog, IDC_PROGRAM));
  const std::wstring arguments = Trimmed(ControlText(dialog, IDC_ARGUMENTS));
  if (program.find_first_of(L" \t") != std::wstring::npos && program.front() != L'"') program = L"\"" + program + L"\"";
  return arguments.empty() ? program : program + L" " + arguments;
}

// The selected entry as it would be saved from the fields.
Entry PendingEntry(HWND dialog, const DialogState& state) {
  const Entry& entry = state.entries[static_cast<std::size_t>(state.selected)];
  if (KeyboardChosen(dialog)) return WithKeyboard(entry);
  const std::wstring name = Trimmed(ControlText(dialog, IDC_NAME));
  return WithProgram(entry, ComposedLine(dialog), name.empty() ? std::nullopt : std::optional<std::wstring>(name));
}

// The words of the list's action column and of the label: one description for both.
std::wstring Described(const Consequence& consequence) { return DescribeConsequence(consequence, LoadText); }

void ShowConsequence(HWND dialog) {
  const DialogState* state = State(dialog);
  if (!state || state->loading) return;
  std::wstring text;
  if (state->selected >= 0) {
    const Entry entry =
        state->edited ? PendingEntry(dialog, *state) : state->entries[static_cast<std::size_t>(state->selected)];
    const Consequence consequence = state->preview(entry);
    text = FillIn(LoadText(IDS_WILL_START), {Described(consequence)});
    if (!consequence.byKeywatch) text += L" " + LoadText(IDS_WORKED_OUT_HERE);
  }
  ::SetDlgItemTextW(dialog, IDC_CONSEQUENCE, text.c_str());
}

void EnableFields(HWND dialog) {
  const DialogState* state = State(dialog);
  const bool any = state && state->selected >= 0;
  const bool program = any && !KeyboardChosen(dialog);
  for (const int id : {IDC_NAME, IDC_RENAME, IDC_PROGRAM_CHOICE, IDC_KEYBOARD_CHOICE, IDC_SAVE, IDC_REMOVE, IDC_TRY}) {
    ::EnableWindow(::GetDlgItem(dialog, id), any);
  }
  for (const int id : {IDC_PROGRAM, IDC_BROWSE, IDC_ARGUMENTS, IDC_PROGRAM_LABEL, IDC_ARGUMENTS_LABEL}) {
    ::EnableWindow(::GetDlgItem(dialog, id), program);
  }
}

// The fields show the selected entry: its name, and its line split into program and
// arguments where the start rule finds the program.
void LoadSelected(HWND dialog) {
  DialogState* state = State(dialog);
  state->loading = true;
  std::wstring name, program, arguments;
  bool keyboard = false;
  if (state->selected >= 0) {
    const Entry& entry = state->entries[static_cast<std::size_t>(state->selected)];
    name = StringOf(entry, kActionNameValue).value_or(L"");
    keyboard = name == kVirtualKeyboardAction;
    const std::wstring line = StringOf(entry, kApplicationPathValue).value_or(L"");
    const Consequence consequence =
        state->preview({entry.kind, entry.number, {StringValue(kApplicationPathValue, line)}});
    if (consequence.what == Consequence::What::StartsProgram) {
      program = consequence.program;
      arguments = consequence.arguments;
    } else {
      program = Trimmed(line);
    }
  }
  ::SetDlgItemTextW(dialog, IDC_NAME, name.c_str());
  ::SetDlgItemTextW(dialog, IDC_PROGRAM, program.c_str());
  ::SetDlgItemTextW(dialog, IDC_ARGUMENTS, arguments.c_str());
  ::CheckRadioButton(dialog, IDC_PROGRAM_CHOICE, IDC_KEYBOARD_CHOICE,
                     keyboard ? IDC_KEYBOARD_CHOICE : IDC_PROGRAM_CHOICE);
  state->loading = false;
  state->edited = false;
  EnableFields(dialog);
  ShowConsequence(dialog);
}

// The number, kind and name columns as wide as their header or widest cell, whichever is wider;
// the action's column takes the rest of the list, at least its header: only its cells may end
// in "...".
void FitColumns(HWND dialog, HWND list) {
  constexpr int kTitles[] = {IDS_COLUMN_NUMBER, IDS_COLUMN_KIND, IDS_COLUMN_NAME, IDS_COLUMN_ACTION};
  constexpr int kColumns = static_cast<int>(std::size(kTitles));
  // A header's text with the margins the header control draws around it.
  RECT padding = {0, 0, 12, 0};
  ::MapDialogRect(dialog, &padding);
  auto header = [&](int column) {
    const std::wstring title = LoadText(kTitles[column]);
    return static_cast<int>(ListView_GetStringWidth(list, title.c_str()) + padding.right);
  };
  int used = 0;
  for (int column = 0; column < kColumns - 1; ++column) {
    ListView_SetColumnWidth(list, column, LVSCW_AUTOSIZE);
    const int width = std::max(header(column), ListView_GetColumnWidth(list, column));
    ListView_SetColumnWidth(list, column, width);
    used += width;
  }
  RECT client = {};
  ::GetClientRect(list, &client);
  ListView_SetColumnWidth(list, kColumns - 1, std::max(header(kColumns - 1), static_cast<int>(client.right) - used));
}

// Re-reads the tree (anything may have changed it) and selects kind/number when present.
void Reload(HWND dialog, int kind, std::uint32_t number) {
  DialogState* state = State(dialog);
  const HWND list = ::GetDlgItem(dialog, IDC_ENTRIES);
  state->loading = true;
  state->entries = state->store.ReadEntries();
  state->selected = -1;
  ListView_DeleteAllItems(list);
  for (std::size_t i = 0; i < state->entries.size(); ++i) {
    const Entry& entry = state->entries[i];
    std::wstring cells[] = {ButtonKeyName(entry.number),
                            LoadText(entry.kind == kHotKey ? IDS_KIND_HOTKEY : IDS_KIND_BEZEL),
                            StringOf(entry, kActionNameValue).value_or(L""), Described(state->preview(entry))};
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = cells[0].data();
    ListView_InsertItem(list, &item);
    for (int column = 1; column < 4; ++column)
      ListView_SetItemText(list, static_cast<int>(i), column, cells[column].data());
    if (entry.kind == kind && entry.number == number) state->selected = static_cast<int>(i);
  }
  if (state->selected < 0 && !state->entries.empty()) state->selected = 0;
  if (state->selected >= 0) {
    ListView_SetItemState(list, state->selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, state->selected, FALSE);
  }
  FitColumns(dialog, list);
  state->loading = false;
  LoadSelected(dialog);
}

void ReloadSelected(HWND dialog) {
  const DialogState* state = State(dialog);
  if (state->selected < 0) {
    Reload(dialog, 0, 0);
    return;
  }
  const Entry& entry = state->entries[static_cast<std::size_t>(state->selected)];
  Reload(dialog, entry.kind, entry.number);
}

void ReportChange(HWND dialog, ChangeResult result) {
  switch (result) {
    case ChangeResult::Done:
      return;
    case ChangeResult::KeyboardNameFixed:
      Ask(dialog, LoadText(IDS_KEYBOARD_NAME_FIXED), MB_OK | MB_ICONINFORMATION);
      return;
    case ChangeResult::NameSelectsKeyboard:
      Ask(dialog, LoadText(IDS_NAME_SELECTS_KEYBOARD), MB_OK | MB_ICONINFORMATION);
      return;
    case ChangeResult::NoSuchEntry:
    case ChangeResult::WriteFailed:
      Ask(dialog, LoadText(IDS_WRITE_FAILED), MB_OK | MB_ICONERROR);
      return;
  }
}

// "Find a button" and "Recent presses": the pressed button's entry, or the offer to add one.
void SelectPressedButton(HWND dialog, int kind, std::uint32_t number) {
  DialogState* state = State(dialog);
  bool exists = false;
  for (const auto& entry : state->store.ReadEntries())
    exists = exists || (entry.kind == kind && entry.number == number);
  if (!exists) {
    const auto words =
        ButtonWords(kind == kHotKey ? history::ButtonKind::Hotkey : history::ButtonKind::Bezel, number, LoadText);
    if (Ask(dialog, FillIn(HistoryTextOf(HistoryText::FindNoEntry, LoadText), {words}), MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
      return;
    }
    if (!state->store.CreateEntry(kind, number)) {
      ReportChange(dialog, ChangeResult::WriteFailed);
      return;
    }
  }
  Reload(dialog, kind, number);
}

BOOL OnInitDialog(HWND dialog, LPARAM param) {
  ::SetWindowLongPtrW(dialog, DWLP_USER, param);
  const HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_SETTINGS),
                                                     IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  ::SetWindowTextW(dialog, LoadText(IDS_TITLE).c_str());
  for (const auto& [control, text] : kControlTexts) ::SetDlgItemTextW(dialog, control, LoadText(text).c_str());
  // A path and its arguments read left to right in every language: mirrored, a path's
  // separators would be reordered around its names.
  if (RightToLeft()) {
    for (const int id : {IDC_PROGRAM, IDC_ARGUMENTS}) {
      const HWND edit = ::GetDlgItem(dialog, id);
      const LONG_PTR style = ::GetWindowLongPtrW(edit, GWL_EXSTYLE);
      ::SetWindowLongPtrW(edit, GWL_EXSTYLE, style & ~(WS_EX_LAYOUTRTL | WS_EX_RTLREADING | WS_EX_RIGHT));
    }
  }
  const HWND list = ::GetDlgItem(dialog, IDC_ENTRIES);
  // The list and the kind box are named by the labels before them; a row reads whole.
  GiveAccessibleName(list, LoadText(IDS_DLG_ENTRIES_LABEL), LoadText(IDS_ROW_NAME));
  GiveAccessibleName(::GetDlgItem(dialog, IDC_ADD_KIND), LoadText(IDS_DLG_NEW_LABEL));
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  // Column widths in dialog units, so they follow the font and the DPI like the controls.
  const int widths[] = {34, 50, 76, 232};
  const int titles[] = {IDS_COLUMN_NUMBER, IDS_COLUMN_KIND, IDS_COLUMN_NAME, IDS_COLUMN_ACTION};
  for (int column = 0; column < 4; ++column) {
    RECT r = {0, 0, widths[column], 0};
    ::MapDialogRect(dialog, &r);
    std::wstring title = LoadText(titles[column]);
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = r.right;
    c.pszText = title.data();
    ListView_InsertColumn(list, column, &c);
  }
  const HWND kinds = ::GetDlgItem(dialog, IDC_ADD_KIND);
  ::SendMessageW(kinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(IDS_KIND_BEZEL).c_str()));
  ::SendMessageW(kinds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(IDS_KIND_HOTKEY).c_str()));
  ::SendMessageW(kinds, CB_SETCURSEL, 0, 0);
  ::SendDlgItemMessageW(dialog, IDC_NAME, EM_LIMITTEXT, 256, 0);
  ::SendDlgItemMessageW(dialog, IDC_ADD_NUMBER, EM_LIMITTEXT, 5, 0);
  Reload(dialog, 0, 0);
  InitRecentPresses(dialog, SelectPressedButton);
  ::SetFocus(list);
  return FALSE;  // the focus is set
}

void OnSave(HWND dialog) {
  DialogState* state = State(dialog);
  if (state->selected < 0) return;
  const Entry pending = PendingEntry(dialog, *state);
  const Consequence consequence = state->preview(pending);
  if (StartsNothing(consequence) && Ask(dialog, FillIn(LoadText(IDS_CONFIRM_NOTHING), {Described(consequence)}),
                                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  // What is written is the entry just previewed, name included.
  const ChangeResult result = KeyboardChosen(dialog)
                                  ? SetKeyboard(state->store, pending.kind, pending.number)
                                  : SetProgram(state->store, pending.kind, pending.number, ComposedLine(dialog),
                                               StringOf(pending, kActionNameValue));
  ReportChange(dialog, result);
  ReloadSelected(dialog);
}

void OnRename(HWND dialog) {
  DialogState* state = State(dialog);
  if (state->selected < 0) return;
  const Entry& entry = state->entries[static_cast<std::size_t>(state->selected)];
  ReportChange(dialog, Rename(state->store, entry.kind, entry.number, Trimmed(ControlText(dialog, IDC_NAME))));
  ReloadSelected(dialog);
}

void OnRemove(HWND dialog) {
  DialogState* state = State(dialog);
  if (state->selected < 0) return;
  const Entry& entry = state->entries[static_cast<std::size_t>(state->selected)];
  ReportChange(dialog, Remove(state->store, entry.kind, entry.number));
  Reload(dialog, 0, 0);
}

void OnDefaults(HWND dialog) {
  DialogState* state = State(dialog);
  ReportChange(dialog, RestoreDefaults(state->store));
  ReloadSelected(dialog);
}

// Selects the entry of the kind and number given, creating an empty key when there is none.
void OnAdd(HWND dialog) {
  DialogState* state = State(dialog);
  const int kind = ::SendDlgItemMessageW(dialog, IDC_ADD_KIND, CB_GETCURSEL, 0, 0) == 1 ? kHotKey : kBezelButton;
  const std::wstring digits = Trimmed(ControlText(dialog, IDC_ADD_NUMBER));
  std::uint32_t number = 0;
  bool valid = !digits.empty() && digits.size() <= 5;
  for (const wchar_t c : digits) {
    valid = valid && c >= L'0' && c <= L'9';
    if (valid) number = number * 10 + static_cast<std::uint32_t>(c - L'0');
  }
  if (!valid || number > 65535) {
    Ask(dialog, LoadText(IDS_BAD_NUMBER), MB_OK | MB_ICONINFORMATION);
    return;
  }
  bool exists = false;
  for (const auto& entry : state->entries) exists = exists || (entry.kind == kind && entry.number == number);
  if (!exists && !state->store.CreateEntry(kind, number)) ReportChange(dialog, ChangeResult::WriteFailed);
  Reload(dialog, kind, number);
  ::SetFocus(::GetDlgItem(dialog, IDC_NAME));
}

void OnBrowse(HWND dialog) {
  wchar_t file[MAX_PATH * 4] = {};
  const std::wstring current = Trimmed(ControlText(dialog, IDC_PROGRAM));
  if (current.size() < std::size(file)) current.copy(file, current.size());
  // The filter's parts are separated by '|' in the string table.
  std::wstring filter = LoadText(IDS_PROGRAM_FILTER) + L"||";
  for (auto& c : filter)
    if (c == L'|') c = L'\0';
  OPENFILENAMEW ofn = {sizeof(ofn)};
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = static_cast<DWORD>(std::size(file));
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (::GetOpenFileNameW(&ofn)) {
    State(dialog)->edited = true;
    ::SetDlgItemTextW(dialog, IDC_PROGRAM, file);
    ShowConsequence(dialog);
  }
}

// Runs the saved entry exactly as a press does: keywatch itself gets the press.
void OnTry(HWND dialog) {
  DialogState* state = State(dialog);
  if (state->selected < 0) return;
  const Entry& entry = state->entries[static_cast<std::size_t>(state->selected)];
  const HWND keywatch = ::FindWindowW(kKeywatchWindow, kKeywatchWindow);
  if (keywatch) {
    const UINT message = ::RegisterWindowMessageW(L"WM_KEYWATCH");
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(keywatch, message, entry.kind == kHotKey ? 3 : 2, static_cast<LPARAM>(entry.number),
                          SMTO_ABORTIFHUNG, kTryTimeoutMs, &result);
    return;
  }
  const Consequence consequence = state->preview(entry);
  if (consequence.what != Consequence::What::StartsProgram) {
    Ask(dialog, LoadText(IDS_NOT_RUNNING), MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (Ask(dialog, FillIn(LoadText(IDS_START_DIRECTLY), {consequence.program}), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    StartApplication(consequence.commandLine);
  }
}

// Edits made while the fields are filled from the entry are not the user's.
void MarkEdited(HWND dialog) {
  DialogState* state = State(dialog);
  if (state && !state->loading) state->edited = true;
}

void OnChoice(HWND dialog) {
  MarkEdited(dialog);
  EnableFields(dialog);
  ShowConsequence(dialog);
}

void OnFieldEdited(HWND dialog, WORD code) {
  if (code != EN_CHANGE) return;
  MarkEdited(dialog);
  ShowConsequence(dialog);
}

void OnCommand(HWND dialog, WORD id, WORD code) {
  switch (id) {
    case IDC_SAVE:
      OnSave(dialog);
      return;
    case IDC_RENAME:
      OnRename(dialog);
      return;
    case IDC_REMOVE:
      OnRemove(dialog);
      return;
    case IDC_DEFAULTS:
      OnDefaults(dialog);
      return;
    case IDC_ADD:
      OnAdd(dialog);
      return;
    case IDC_BROWSE:
      OnBrowse(dialog);
      return;
    case IDC_TRY:
      OnTry(dialog);
      return;
    case IDC_PROGRAM_CHOICE:
    case IDC_KEYBOARD_CHOICE:
      OnChoice(dialog);
      return;
    case IDC_NAME:
    case IDC_PROGRAM:
    case IDC_ARGUMENTS:
      OnFieldEdited(dialog, code);
      return;
    case IDCANCEL:
      ::EndDialog(dialog, 0);
      return;
    default:
      OnRecentPressesCommand(dialog, id, code);
      return;
  }
}

void OnNotify(HWND dialog, const NMHDR* header) {
  if (header->idFrom != IDC_ENTRIES || header->code != LVN_ITEMCHANGED) return;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  DialogState* state = State(dialog);
  if (state->loading || !(change->uNewState & LVIS_SELECTED) || (change->uOldState & LVIS_SELECTED)) return;
  state->selected = change->iItem;
  LoadSelected(dialog);
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, lparam);
    case WM_COMMAND:
      OnCommand(dialog, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_NOTIFY:
      OnNotify(dialog, reinterpret_cast<const NMHDR*>(lparam));
      return TRUE;
    case WM_TIMER:
      return OnRecentPressesTimer(dialog, wparam);
    case WM_DESTROY:
      CloseRecentPresses(dialog);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int RunSettingsDialog(HINSTANCE instance) {
  // Mirrors every window of the program, the dialog and its message boxes alike.
  if (RightToLeft()) ::SetProcessDefaultLayout(LAYOUT_RTL);
  const ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, kInstanceMutex));
  if (mutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    const std::wstring title = LoadText(IDS_TITLE);
    if (const HWND open = ::FindWindowW(L"#32770", title.c_str())) ::SetForegroundWindow(open);
    ::MessageBoxW(nullptr, LoadText(IDS_ALREADY_OPEN).c_str(), title.c_str(),
                  MB_OK | MB_ICONINFORMATION | ReadingOrder());
    return 1;
  }
  // Screen readers reach the controls' accessible objects through COM.
  const ScopedComApartment com;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  DialogState state;
  return static_cast<int>(::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTINGS), nullptr, SettingsDialogProc,
                                            reinterpret_cast<LPARAM>(&state)));
}

}  // namespace orvo::settings
