// Set-up of the action tests; see actions-e2e-fixture.h.
#include "tests/e2e/actions/actions-e2e-fixture.h"

#include <cwctype>

#include "common/registry-win.h"

namespace kwtest {

void ActionsTest::SetUp() {
  KeywatchTest::SetUp();
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
  if (const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, kSettingsKey, KEY_SET_VALUE)) {
    ::RegDeleteValueW(key.get(), L"ScreenRotate");
  }
}

void ActionsTest::TearDown() {
  // A keyboard that a failed test left open would outlive the test program, and ctest would
  // wait for it until its time-out.
  for (int i = 0; i < 3; ++i) {
    const HWND keyboard = ::FindWindowW(kKeyboardClass, nullptr);
    if (!keyboard) break;
    ::PostMessageW(keyboard, WM_CLOSE, 0, 0);
    orvosim::WaitFor([keyboard] { return !::IsWindow(keyboard); }, 3000);
  }
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
  if (const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, kSettingsKey, KEY_SET_VALUE)) {
    ::RegDeleteValueW(key.get(), L"ScreenRotate");
  }
  KeywatchTest::TearDown();
}

std::vector<orvosim::StartRecord> ActionsTest::Starts() {
  EXPECT_TRUE(keywatch.Settle());
  return NewStartRecords();
}

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace kwtest
