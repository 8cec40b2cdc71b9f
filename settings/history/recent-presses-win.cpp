// See recent-presses-win.h. The column's state lives in a window property of the dialog from
// WM_INITDIALOG to WM_DESTROY. A timer reads the ring: reading never makes keywatch wait.
#include "settings/history/recent-presses-win.h"

#include <memory>
#include <vector>

#include "buttonrules/button-actions-rules.h"
#include "settings/history/history-source-win.h"
#include "settings/history/history-words.h"
#include "settings/history/recent-presses-ids.h"
#include "settings/settings-console-win.h"

namespace orvo::settings {

namespace {

// The name of the window property where the dialog holds its RecentPresses between
// InitRecentPresses and CloseRecentPresses.
constexpr wchar_t kProperty[] = L"OrvoRecentPresses";
// OnRecentPressesTimer acts only on this timer id and leaves the dialog's other timers to it.
constexpr UINT_PTR kRecentPressesTimer = 0x5250;
constexpr UINT kRefreshMs = 250;
// The list never holds more entries than the ring has slots.
constexpr std::size_t kShownAtMost = history::kHistorySlots;

// Holds the state for one dialog. open records whether the source has been opened. next is the
// ordinal that the next read starts from. finding and findFrom drive "Find a button". select is
// the dialog's callback.
struct RecentPresses {
  RingHistorySource source;
  bool open = false;
  std::uint32_t next = 0;
  std::vector<history::Entry> shown;  // newest first, as the list shows them
  bool finding = false;
  std::uint32_t findFrom = 0;  // the first ordinal that counts for "Find a button"
  SelectPressedButton select = nullptr;
};

// Returns null when SetPropW failed in InitRecentPresses, or after CloseRecentPresses.
RecentPresses* Of(HWND dialog) { return static_cast<RecentPresses*>(::GetPropW(dialog, kProperty)); }

int KindOf(const history::Entry& entry) {
  // Any kind other than Hotkey maps to the dialog's bezel constant. Callers pass only entries that
  // have a button.
  return entry.buttonKind == history::ButtonKind::Hotkey ? kHotKey : kBezelButton;
}

void SetStatus(HWND dialog, const std::wstring& text) { ::SetDlgItemTextW(dialog, IDC_FIND_STATUS, text.c_str()); }

// Redraw is turned off while the list is rebuilt, so lines are not painted one by one. Each line
// is measured in the list's own font, and the widest plus 8 becomes the horizontal extent so that
// long lines can be scrolled.
void Refill(HWND dialog, const RecentPresses& recent) {
  const HWND list = ::GetDlgItem(dialog, IDC_RECENT);
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  int widest = 0;
  const HDC dc = ::GetDC(list);
  const HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0)));
  for (const auto& entry : recent.shown) {
    const std::wstring line = HistoryLine(entry, true, LoadText);
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SIZE size = {};
    ::GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  ::SelectObject(dc, oldFont);
  ::ReleaseDC(list, dc);
  ::SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

// Reads what is new; returns the new entries, oldest first.
std::vector<history::Entry> Refresh(HWND dialog, RecentPresses& recent) {
  // Opening is tried again on every refresh until it works, and until then nothing is read.
  if (!recent.open) {
    recent.open = recent.source.Open();
    if (!recent.open) return {};
  }
  auto fresh = recent.source.ReadSince(recent.next, recent.next);
  if (fresh.empty()) return fresh;
  // Inserting each entry at the front turns oldest-first into newest-first. New entries a, b, c
  // end up as c, b, a ahead of the older ones.
  for (const auto& entry : fresh) recent.shown.insert(recent.shown.begin(), entry);
  // The oldest entries beyond kShownAtMost are dropped.
  if (recent.shown.size() > kShownAtMost) recent.shown.resize(kShownAtMost);
  // The list is rebuilt only when something new arrived.
  Refill(dialog, recent);
  return fresh;
}

void Found(HWND dialog, RecentPresses& recent, const history::Entry& entry) {
  recent.finding = false;
  ::EnableWindow(::GetDlgItem(dialog, IDC_FIND), TRUE);
  SetStatus(dialog, FillIn(HistoryTextOf(HistoryText::FindFound, LoadText),
                           {ButtonWords(entry.buttonKind, entry.buttonNumber, LoadText)}));
  recent.select(dialog, KindOf(entry), entry.buttonNumber);
}

// The first new entry that has a button and an ordinal of at least findFrom ends the search. New
// entries are checked oldest first.
void OnTick(HWND dialog, RecentPresses& recent) {
  const auto fresh = Refresh(dialog, recent);
  if (!recent.finding) return;
  for (const auto& entry : fresh) {
    if (entry.ordinal >= recent.findFrom && entry.buttonKind != history::ButtonKind::None) {
      Found(dialog, recent, entry);
      return;
    }
  }
}

}  // namespace

void InitRecentPresses(HWND dialog, SelectPressedButton select) {
  auto recent = std::make_unique<RecentPresses>();
  recent->select = select;
  ::SetDlgItemTextW(dialog, IDC_RECENT_LABEL, HistoryTextOf(HistoryText::RecentPresses, LoadText).c_str());
  ::SetDlgItemTextW(dialog, IDC_FIND, HistoryTextOf(HistoryText::FindButton, LoadText).c_str());
  // If the property cannot be set, the unique_ptr frees the state and no timer starts. The
  // handlers then find no state: the command handler returns false and the timer handler does
  // nothing.
  if (!::SetPropW(dialog, kProperty, recent.get())) return;
  // Ownership passes to the window property, and CloseRecentPresses takes it back.
  RecentPresses& r = *recent.release();
  Refresh(dialog, r);
  // The timer below starts even when the ring could not be opened, so that each tick tries to open
  // it again.
  if (!r.open) {
    SetStatus(dialog, HistoryTextOf(HistoryText::NoHistory, LoadText));
  }
  ::SetTimer(dialog, kRecentPressesTimer, kRefreshMs, nullptr);
}

bool OnRecentPressesTimer(HWND dialog, UINT_PTR timer) {
  if (timer != kRecentPressesTimer) return false;
  if (RecentPresses* recent = Of(dialog)) OnTick(dialog, *recent);
  return true;
}

bool OnRecentPressesCommand(HWND dialog, WORD id, WORD code) {
  RecentPresses* recent = Of(dialog);
  if (!recent) return false;
  switch (id) {
    case IDC_FIND:
      if (code != BN_CLICKED) return true;
      // Refreshing first moves next past the presses already in the ring, so findFrom is taken
      // after them.
      Refresh(dialog, *recent);
      if (!recent->open) {
        SetStatus(dialog, HistoryTextOf(HistoryText::NoHistory, LoadText));
        return true;
      }
      // Only a press from now on counts.
      recent->finding = true;
      recent->findFrom = recent->next;
      SetStatus(dialog, HistoryTextOf(HistoryText::FindWaiting, LoadText));
      return true;
    case IDC_RECENT: {
      if (code != LBN_DBLCLK) return true;
      // LB_GETCURSEL gives a negative value when no row is selected. The row is used as an index
      // into shown, the order in which Refill added the lines.
      const auto row = ::SendDlgItemMessageW(dialog, IDC_RECENT, LB_GETCURSEL, 0, 0);
      if (row < 0 || static_cast<std::size_t>(row) >= recent->shown.size()) return true;
      const history::Entry& entry = recent->shown[static_cast<std::size_t>(row)];
      // A row without a button, such as a trigger entry, selects nothing.
      if (entry.buttonKind != history::ButtonKind::None) recent->select(dialog, KindOf(entry), entry.buttonNumber);
      return true;
    }
    default:
      return false;
  }
}

void CloseRecentPresses(HWND dialog) {
  ::KillTimer(dialog, kRecentPressesTimer);
  // The unique_ptr deletes the state when it goes out of scope. If there was no property, the null
  // pointer deletes nothing.
  std::unique_ptr<RecentPresses> owned(static_cast<RecentPresses*>(::RemovePropW(dialog, kProperty)));
}

}  // namespace orvo::settings
