// See settings-accessible-win.h. The wrapper forwards every call it does not answer itself
// to the standard object, so roles, states and actions stay the platform's.
#include "settings/settings-accessible-win.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/com-owner-win.h"
#include "settings/settings-cli.h"

namespace orvo::settings {

namespace {

constexpr UINT_PTR kSubclassId = 0x4F41;  // one subclass of ours per control
constexpr int kListColumns = 4;
// mingw's import library turns IID_IAccessible into a reference to oleacc's code, not the
// interface's ID: the compiler's own ID of the interface is the right one.

struct Naming {
  std::wstring name;
  std::wstring rowPattern;  // empty: not a list of rows
};

HRESULT Text(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

class LabelledAccessible final : public IAccessible {
 public:
  LabelledAccessible(HWND control, const Naming& naming, IAccessible* standard)
      : control_(control), naming_(naming), standard_(standard) {
    standard_->AddRef();
  }
  LabelledAccessible(const LabelledAccessible&) = delete;
  LabelledAccessible& operator=(const LabelledAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) {
      standard_->Release();
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return standard_->GetTypeInfo(index, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return standard_->GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argument) override {
    return standard_->Invoke(id, iid, lcid, flags, params, result, exception, argument);
  }

  // IAccessible: the names, and the rows as list items.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (IsSelf(child)) return Text(naming_.name, name);
    if (const int row = Row(child); row >= 0) return Text(RowName(row), name);
    return standard_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!Rows()) return standard_->get_accChildCount(count);
    if (!count) return E_POINTER;
    *count = RowCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override {
    if (Row(child) < 0) return standard_->get_accChild(child, dispatch);
    if (!dispatch) return E_POINTER;
    *dispatch = nullptr;
    return S_FALSE;  // a row is a simple element of the list
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (Row(child) < 0) return standard_->get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_LISTITEM;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const int row = Row(child);
    if (row < 0) return standard_->get_accState(child, state);
    if (!state) return E_POINTER;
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
    if (row < 0) return standard_->accLocation(left, top, width, height, child);
    if (!left || !top || !width || !height) return E_POINTER;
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
    if (!Rows()) return standard_->get_accFocus(focus);
    if (!focus) return E_POINTER;
    return ItemWith(LVNI_FOCUSED, ::GetFocus() == control_, focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (!Rows()) return standard_->get_accSelection(selection);
    if (!selection) return E_POINTER;
    return ItemWith(LVNI_SELECTED, true, selection);
  }

  // IAccessible: the standard object's.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return standard_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return standard_->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return standard_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return standard_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return standard_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return standard_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return standard_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  ~LabelledAccessible() = default;

  static bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }
  bool Rows() const { return !naming_.rowPattern.empty(); }
  long RowCount() const { return static_cast<long>(::SendMessageW(control_, LVM_GETITEMCOUNT, 0, 0)); }
  // The zero-based row of a child id, or -1 when it names none.
  int Row(const VARIANT& child) const {
    if (!Rows() || child.vt != VT_I4 || child.lVal < 1 || child.lVal > RowCount()) return -1;
    return static_cast<int>(child.lVal - 1);
  }
  std::wstring RowName(int row) const {
    std::vector<std::wstring> cells;
    for (int column = 0; column < kListColumns; ++column) {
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
    const LRESULT row = wanted ? ::SendMessageW(control_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), flag) : -1;
    if (row < 0) {
      out->vt = VT_EMPTY;
      return S_FALSE;
    }
    out->vt = VT_I4;
    out->lVal = static_cast<long>(row + 1);
    return S_OK;
  }

  LONG references_ = 1;
  HWND control_;
  Naming naming_;
  IAccessible* standard_;
};

LRESULT AnswerGetObject(HWND control, WPARAM wparam, LPARAM lparam, const Naming& naming) {
  ComOwner<IAccessible> standard;
  if (FAILED(::CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(standard.put())))) {
    standard.Forget();
    return ::DefSubclassProc(control, WM_GETOBJECT, wparam, lparam);
  }
  auto* wrapper = new LabelledAccessible(control, naming, standard.get());
  const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), wparam, wrapper);
  wrapper->Release();  // the result holds its own reference
  return result;
}

LRESULT CALLBACK NamedControlProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* naming = reinterpret_cast<Naming*>(data);
  switch (message) {
    case WM_GETOBJECT:
      if (static_cast<LONG>(lparam) == static_cast<LONG>(OBJID_CLIENT)) {
        return AnswerGetObject(control, wparam, lparam, *naming);
      }
      return ::DefSubclassProc(control, message, wparam, lparam);
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(control, NamedControlProc, kSubclassId);
      delete naming;
      return ::DefSubclassProc(control, message, wparam, lparam);
    default:
      return ::DefSubclassProc(control, message, wparam, lparam);
  }
}

}  // namespace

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

void GiveAccessibleName(HWND control, const std::wstring& label, const std::wstring& rowPattern) {
  auto* naming = new Naming{WithoutAccessKey(label), rowPattern};
  if (!::SetWindowSubclass(control, NamedControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(naming))) {
    delete naming;
  }
}

}  // namespace orvo::settings
