// A second ShowToasterPopUp made from a message that the popup's own loop dispatches: it
// must return at once without a window of its own, and the first popup must still fade out
// and return. The caller's thread owns a window of its own, as adaptalert's could.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/e2e/popup/popup-e2e-support.h"

namespace orvotest {
namespace {

constexpr UINT kCallAgain = WM_APP + 7;
constexpr wchar_t kCallerClass[] = L"Orvo nested caller";

// What the inner call saw, written on the popup's thread and read after it has ended.
struct InnerCall {
  ShowToasterPopUpFn show = nullptr;
  bool made = false;
  int result = -1;
  ULONGLONG elapsedMs = 0;
  int popupsAfter = -1;        // popup windows of the process right after the inner call
  bool outerStillUp = false;   // the outer popup still exists and is visible
};
InnerCall g_inner;

BOOL CALLBACK CountPopup(HWND window, LPARAM count) {
  wchar_t name[64] = {};
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == ::GetCurrentProcessId() && ::GetClassNameW(window, name, 64) && wcscmp(name, kPopupName) == 0) {
    ++*reinterpret_cast<int*>(count);
  }
  return TRUE;
}

int PopupsOfThisProcess() {
  int count = 0;
  ::EnumWindows(CountPopup, reinterpret_cast<LPARAM>(&count));
  return count;
}

LRESULT CALLBACK CallerWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kCallAgain) return ::DefWindowProcW(window, message, wparam, lparam);
  const HWND outer = ::FindWindowW(kPopupName, kPopupName);
  const ULONGLONG start = ::GetTickCount64();
  g_inner.result = g_inner.show(L"Inner", L"A call from inside the popup's loop", L"Images\\deckicon.ico",
                                L"C:\\nonexistent.exe");
  g_inner.elapsedMs = ::GetTickCount64() - start;
  g_inner.popupsAfter = PopupsOfThisProcess();
  g_inner.outerStillUp = outer && ::IsWindow(outer) && ::IsWindowVisible(outer);
  g_inner.made = true;
  return 0;
}

TEST(SlidecardNestedCall, InnerCallReturnsAtOnceAndOuterPopupStillCloses) {
  const HMODULE module = ::LoadLibraryW(ProductPath(L"slidecard.dll").c_str());
  ASSERT_NE(module, nullptr) << "slidecard.dll not installed, error " << ::GetLastError();
  g_inner.show =
      reinterpret_cast<ShowToasterPopUpFn>(reinterpret_cast<void*>(::GetProcAddress(module, MAKEINTRESOURCEA(1))));
  ASSERT_NE(g_inner.show, nullptr);
  wchar_t saved[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(kProductDir));
  MovePointer(5, 5);  // away from the popup, so its countdown runs
  ASSERT_EQ(::FindWindowW(kPopupName, kPopupName), nullptr) << "a popup is already up";

  std::atomic<bool> outerReturned{false};
  std::atomic<int> outerResult{-1};
  std::thread caller([&] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CallerWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kCallerClass;
    ::RegisterClassW(&wc);
    const HWND own = ::CreateWindowW(kCallerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Queued before the popup exists: its loop dispatches it once the fade-in is done.
    ::PostMessageW(own, kCallAgain, 0, 0);
    outerResult = g_inner.show(L"Outer", L"The first popup", L"Images\\deckicon.ico", L"C:\\nonexistent.exe");
    outerReturned = true;
    ::DestroyWindow(own);
  });

  const ULONGLONG end = ::GetTickCount64() + 60000;
  while (!outerReturned && ::GetTickCount64() < end) ::Sleep(20);
  ::SetCurrentDirectoryW(saved);
  if (!outerReturned) {
    // The outer popup is stuck: no clean end for its thread, so report and leave.
    std::printf("FAIL: the outer call has not returned after 60 s (inner call made: %d, %llu ms)\n",
                g_inner.made, g_inner.elapsedMs);
    std::fflush(stdout);
    ::ExitProcess(1);
  }
  caller.join();

  ASSERT_TRUE(g_inner.made) << "the popup's loop never dispatched the caller's message";
  EXPECT_EQ(g_inner.result, 0);
  EXPECT_LT(g_inner.elapsedMs, 1000u) << "the inner call blocked for " << g_inner.elapsedMs << " ms";
  EXPECT_EQ(g_inner.popupsAfter, 1) << "popup windows right after the inner call";
  EXPECT_TRUE(g_inner.outerStillUp) << "the inner call took the outer popup down";
  EXPECT_EQ(outerResult, 0);
  EXPECT_EQ(::FindWindowW(kPopupName, kPopupName), nullptr) << "the outer popup is still up after its call returned";
}

}  // namespace
}  // namespace orvotest
