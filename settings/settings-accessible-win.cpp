// See settings-accessible-win.h. The wrapper forwards every call it does not answer itself
// to the standard object, so roles, states and actions stay the platform's.
#include "settings/settings-accessible-win.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/forwarding-accessible-win.h"
#include "settings/settings-cli.h"

namespace orvo::settings {

namespace {

// The id is passed both to SetWindowSubclass and to RemoveWindowSubclass, so the id identifies
// this subclass on each control.
constexpr UINT_PTR kSubclassId = 0x4F41;  // one subclass of ours per control
// RowName reads this many columns, so a row pattern can fill %1 through %4.
constexpr int kListColumns = 4;

// Heap-owned by the control's subclass and deleted on WM_NCDESTROY.
struct Naming {
  std::wstring name;
  std::wstring rowPattern;  // empty: not a list of rows
};

// Answers the control's own name. When a row pattern is set, it also answers for child ids 1
// through RowCount as list items. Every other question goes to the standard object.
class LabelledAccessible final : public ForwardingAccessible {
 public:
  LabelledAccessible(IAccessible* standard, HWND control, const Naming& naming)
      : ForwardingAccessible(standard), control_(control), naming_(naming) {}

  // IAccessible: the names, and the rows as list items.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (IsSelf(child)) return ReturnText(naming_.name, name);
    if (const int row = Row(child); row >= 0) return ReturnText(RowName(row), name);
    return ForwardingAccessible::get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    // Without a row pattern the children are the standard object's.
    if (!Rows()) return ForwardingAccessible::get_accChildCount(count);
    if (!count) return E_POINTER;
    *count = RowCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override {
    if (Row(child) < 0) return ForwardingAccessible::get_accChild(child, dispatch);
    if (!dispatch) return E_POINTER;
    *dispatch = nullptr;
    // A null dispatch with S_FALSE tells clients that the row has no object of its own and is
    // addressed by its child id.
    return S_FALSE;  // a row is a simple element of the list
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (Row(child) < 0) return ForwardingAccessible::get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_LISTITEM;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const int row = Row(child);
    if (row < 0) return ForwardingAccessible::get_accState(child, state);
    if (!state) return E_POINTER;
    // The list view can keep a focused item while another control has focus. So FOCUSED is
    // reported only when the list view itself has keyboard focus.
    const UINT item = static_cast<UINT>(
        ::SendMessageW(control_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED | LVIS_FOCUSED));
    state->vt = VT_I4;
    state->lVal = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
    if (item & LVIS_SELECTED) state->lVal |= STATE_SYSTEM_SELECTED;
    if ((item & LVIS_FOCUSED) && ::GetFocus() == control_) state->lVal |= STATE_SYSTEM_FOCUSED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    const int row = Row(child);
    if (row < 0) return ForwardingAccessible::accLocation(left, top, width, height, child);
    if (!left || !top || !width || !height) return E_POINTER;
    // LVM_GETITEMRECT reads which rectangle to measure from `left`, so LVIR_BOUNDS goes there.
    RECT r = {LVIR_BOUNDS, 0, 0, 0};
    if (!::SendMessageW(control_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
      return E_FAIL;
    }
    ::MapWindowPoints(control_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    // A mirrored window maps its right edge to the smaller screen x.
    *left = std::min(r.left, r.right);
    *top = r.top;
    *width = std::abs(r.right - r.left);
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!Rows()) return ForwardingAccessible::get_accFocus(focus);
    if (!focus) return E_POINTER;
    // When the list view lacks keyboard focus, no row is reported: VT_EMPTY with S_FALSE.
    return ItemWith(LVNI_FOCUSED, ::GetFocus() == control_, focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (!Rows()) return ForwardingAccessible::get_accSelection(selection);
    if (!selection) return E_POINTER;
    return ItemWith(LVNI_SELECTED, true, selection);
  }

 private:
  bool Rows() const { return !naming_.rowPattern.empty(); }
  long RowCount() const { return static_cast<long>(::SendMessageW(control_, LVM_GETITEMCOUNT, 0, 0)); }
  // The zero-based row of a child id, or -1 when it names none.
  int Row(const VARIANT& child) const {
    // Child id 0 means the control itself and rows start at id 1: child 3 gives row 2. Ids above
    // the current item count give -1, as do ids of any type other than VT_I4.
    if (!Rows() || child.vt != VT_I4 || child.lVal < 1 || child.lVal > RowCount()) return -1;
    return static_cast<int>(child.lVal - 1);
  }
  std::wstring RowName(int row) const {
    std::vector<std::wstring> cells;
    for (int column = 0; column < kListColumns; ++column) {
      // Up to 1024 characters per cell. LVM_GETITEMTEXTW returns the length copied, which trims
      // the buffer.
      std::wstring cell(1024, L'\0');
      LVITEMW item = {};
      item.iSubItem = column;
      item.pszText = cell.data();
      item.cchTextMax = static_cast<int>(cell.size());
      const LRESULT length =
          ::SendMessageW(control_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      cell.resize(static_cast<std::size_t>(length));
      cells.push_back(cell);
    }
    return FillIn(naming_.rowPattern, cells);
  }
  HRESULT ItemWith(UINT flag, bool wanted, VARIANT* out) const {
    // Searching from -1 starts at the first item. A result of -1 (no such item) becomes VT_EMPTY.
    // A found row becomes child id row + 1.
    const LRESULT row = wanted ? ::SendMessageW(control_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), flag) : -1;
    if (row < 0) {
      out->vt = VT_EMPTY;
      return S_FALSE;
    }
    out->vt = VT_I4;
    out->lVal = static_cast<long>(row + 1);
    return S_OK;
  }

  HWND control_;
  Naming naming_;
};

// Only a WM_GETOBJECT asking for OBJID_CLIENT can be answered with the wrapper. When
// AnswerClientObject gives no answer, the default processing runs as it does for every other
// message.
LRESULT CALLBACK NamedControlProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* naming = reinterpret_cast<Naming*>(data);
  switch (message) {
    case WM_GETOBJECT:
      // The object id arrives in an LPARAM, so both sides are compared as 32-bit LONG values.
      if (static_cast<LONG>(lparam) == static_cast<LONG>(OBJID_CLIENT)) {
        if (const auto answer = AnswerClientObject<LabelledAccessible>(control, wparam, control, *naming))
          return *answer;
      }
      return ::DefSubclassProc(control, message, wparam, lparam);
    // The last message the control gets: the subclass is removed and its Naming freed before
    // default processing.
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(control, NamedControlProc, kSubclassId);
      delete naming;
      return ::DefSubclassProc(control, message, wparam, lparam);
    default:
      return ::DefSubclassProc(control, message, wparam, lparam);
  }
}

}  // namespace

// A doubled '&' becomes one '&'. Only the first single '&' is dropped, and a trailing '&' stays.
// For example, "Save && &Quit" gives "Save & Quit".
std::wstring WithoutAccessKey(const std::wstring& label) {
  std::wstring out;
  bool marked = false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == L'&' && i + 1 < label.size()) {
      if (label[i + 1] == L'&') {
        out += L'&';
        ++i;
        continue;
      }
      if (!marked) {
        marked = true;
        continue;
      }
    }
    out += label[i];
  }
  return out;
}

// The Naming belongs to the subclass from here on. If SetWindowSubclass fails, it is freed at
// once.
void GiveAccessibleName(HWND control, const std::wstring& label, const std::wstring& rowPattern) {
  auto* naming = new Naming{WithoutAccessKey(label), rowPattern};
  if (!::SetWindowSubclass(control, NamedControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(naming))) {
    delete naming;
  }
}

}  // namespace orvo::settings
