// ShowToasterPopUp of the installed slidecard.dll under the real window manager of the test
// machine: the window's class, styles, size and place, its fades and countdown, the pointer
// and the button, the pictures, and screenshots of the popup in English and Russian.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <oleacc.h>

#include "common/com-owner-win.h"
#include "common/wine-version-win.h"
#include "generated/catalogue-expected.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"
#include "standins/sim-record.h"
#include "tests/e2e/popup/popup-e2e-support.h"

namespace orvotest {
namespace {

constexpr wchar_t kTitle[] = L"Orvo Smart Adapter";
constexpr POINT kAway{5, 5};

const wchar_t* CatalogueRow20(unsigned short language) {
  for (const auto& rows : orvo::catalogue::kLanguages) {
    if (rows.languageId == language) return rows.lowerCapacity;
  }
  return L"";
}

class SlidecardTest : public ::testing::Test {
protected:
  void SetUp() override {
    module_ = ::LoadLibraryW(ProductPath(L"slidecard.dll").c_str());
    ASSERT_NE(module_, nullptr) << "slidecard.dll not installed, error " << ::GetLastError();
    show_ = reinterpret_cast<ShowToasterPopUpFn>(reinterpret_cast<void*>(::GetProcAddress(module_, MAKEINTRESOURCEA(1))));
    ASSERT_NE(show_, nullptr) << "no ordinal 1";
    ::GetCurrentDirectoryW(MAX_PATH, savedDirectory_);
    ASSERT_TRUE(::SetCurrentDirectoryW(kProductDir));
    MovePointer(kAway.x, kAway.y);
    ASSERT_EQ(::FindWindowW(kPopupName, kPopupName), nullptr) << "a popup is already up";
  }
  void TearDown() override {
    MovePointer(kAway.x, kAway.y);
    ::SetCurrentDirectoryW(savedDirectory_);
    // The library stays loaded: its window class lives as long as the process.
  }

  std::unique_ptr<PopupCall> Show(const std::wstring& message, const std::wstring& program = L"") {
    return std::make_unique<PopupCall>(show_, kTitle, message, L"Images\\deckicon.ico",
                                       program.empty() ? ProductPath(L"powerguide.exe") : program);
  }

  HMODULE module_ = nullptr;
  ShowToasterPopUpFn show_ = nullptr;
  wchar_t savedDirectory_[MAX_PATH] = {};
};

// The harness's display, measured once under Wine 8 on Xvfb: the screen is 1366 x 768; a
// maximized window is 1374 x 806 (the whole screen, which no taskbar takes room from, plus a
// 4-pixel frame each side); explorer keeps a hidden Shell_TrayWnd whose rectangle is empty at
// (0, 0). The expected origins below are worked out by hand for exactly this display.
constexpr RECT kScreen{0, 0, 1366, 768};
constexpr SIZE kMaximized{1374, 806};
constexpr RECT kWineTray{0, 0, 0, 0};

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Fails the test unless the display is the one the expected origins were worked out for.
void RequireHarnessDisplay(HWND tray) {
  RECT desktop{};
  ::GetClientRect(::GetDesktopWindow(), &desktop);
  ASSERT_TRUE(::EqualRect(&desktop, &kScreen)) << "screen " << Describe(desktop) << ": not the harness's 1366 x 768";
  ASSERT_EQ(::GetSystemMetrics(SM_CXMAXIMIZED), kMaximized.cx);
  ASSERT_EQ(::GetSystemMetrics(SM_CYMAXIMIZED), kMaximized.cy);
  ASSERT_NE(tray, nullptr) << "no Shell_TrayWnd";
  RECT t{};
  ::GetWindowRect(tray, &t);
  ASSERT_TRUE(::EqualRect(&t, &kWineTray)) << "Shell_TrayWnd at " << Describe(t) << ", not Wine's empty rectangle";
}

// Moves the (hidden) Shell_TrayWnd for a while, to stand for a taskbar along one edge, and
// puts it back to Wine's empty rectangle.
class MovedTray {
public:
  MovedTray(HWND tray, const RECT& r) : tray_(tray) { Move(r); }
  ~MovedTray() { Move(kWineTray); }
  MovedTray(const MovedTray&) = delete;
  MovedTray& operator=(const MovedTray&) = delete;

private:
  void Move(const RECT& r) {
    ::SetWindowPos(tray_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
  HWND tray_;
};

// Waits until the popup reaches `alpha`; returns the tick, or 0 on timeout.
ULONGLONG WaitForAlpha(HWND window, int alpha, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (::GetTickCount64() < end) {
    if (PopupAlpha(window) == alpha) return ::GetTickCount64();
    ::Sleep(5);
  }
  return 0;
}

// Waits until the popup starts fading out (alpha below 234) or is gone; the tick, 0 on timeout.
ULONGLONG WaitForFadeOut(HWND window, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (::GetTickCount64() < end) {
    if (!::IsWindow(window) || PopupAlpha(window) < 234) return ::GetTickCount64();
    ::Sleep(5);
  }
  return 0;
}

// The alpha values seen while the popup fades out, from its first value below 234 until the
// window is gone. The fade starts at 235, one above the faded-in 234, so that step is not
// among them.
struct FadeOutTrace {
  ULONGLONG began = 0;  // 0: no fade-out within the timeout
  ULONGLONG gone = 0;   // 0: the window outlived the trace
  std::vector<int> alphas;
};

FadeOutTrace TraceFadeOut(HWND window, DWORD startTimeoutMs, DWORD fadeTimeoutMs) {
  FadeOutTrace trace;
  trace.began = WaitForFadeOut(window, startTimeoutMs);
  if (trace.began == 0) return trace;
  while (::GetTickCount64() < trace.began + fadeTimeoutMs) {
    const int alpha = ::IsWindow(window) ? PopupAlpha(window) : -1;
    if (alpha < 0) {
      trace.gone = ::GetTickCount64();
      break;
    }
    if (trace.alphas.empty() || trace.alphas.back() != alpha) trace.alphas.push_back(alpha);
    ::Sleep(1);
  }
  return trace;
}

std::string Join(const std::vector<int>& values) {
  std::string out;
  for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

// The popup once it is up and fully faded in; null (with the reason reported) otherwise.
HWND WaitForFadedInPopup() {
  const HWND window = WaitForPopup(3000);
  if (!window) {
    ADD_FAILURE() << "no popup window appeared";
    return nullptr;
  }
  if (WaitForAlpha(window, 234, 4000) == 0) {
    ADD_FAILURE() << "the popup never reached alpha 234 (alpha " << PopupAlpha(window) << ")";
    return nullptr;
  }
  return window;
}

// Real pointer input onto the popup's centre, then time for the pointer-over picture.
void PointAtCentre(HWND window, DWORD settleMs) {
  RECT r{};
  ::GetWindowRect(window, &r);
  MovePointer((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::Sleep(settleMs);
}

// The picture the popup shows, told by the colour of a spot that no text covers.
enum class Picture { Normal, Over, Pressed, None };
const char* Name(Picture p) {
  switch (p) {
    case Picture::Normal: return "normal";
    case Picture::Over: return "pointer-over";
    case Picture::Pressed: return "pressed";
    case Picture::None: return "none (black)";
  }
  return "?";
}
constexpr POINT kPictureSpot{244, 4};

COLORREF PictureColour(const wchar_t* file) {
  const HBITMAP bitmap = static_cast<HBITMAP>(
      ::LoadImageW(nullptr, ProductPath(file).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bitmap) return CLR_INVALID;
  const HDC dc = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = ::SelectObject(dc, bitmap);
  const COLORREF colour = ::GetPixel(dc, kPictureSpot.x, kPictureSpot.y);
  ::SelectObject(dc, previous);
  ::DeleteDC(dc);
  ::DeleteObject(bitmap);
  return colour;
}

int Distance(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

Picture ShownPicture(HWND window) {
  const RECT client = ClientAreaOnScreen(window);
  const Capture c = CaptureScreen(client);
  const COLORREF seen = c.At(kPictureSpot.x, kPictureSpot.y);
  const std::pair<Picture, COLORREF> candidates[] = {
      {Picture::Normal, PictureColour(L"Images\\BackGround-N.bmp")},
      {Picture::Over, PictureColour(L"Images\\BackGround-M.bmp")},
      {Picture::Pressed, PictureColour(L"Images\\BackGround-D.bmp")},
      {Picture::None, RGB(0, 0, 0)},
  };
  Picture best = Picture::None;
  int bestDistance = 1 << 30;
  for (const auto& [picture, colour] : candidates) {
    if (Distance(seen, colour) < bestDistance) {
      bestDistance = Distance(seen, colour);
      best = picture;
    }
  }
  return best;
}

// Pixels of near-white text in a client rectangle of a capture of the client area.
int TextPixels(const Capture& c, RECT r) {
  int n = 0;
  for (int y = r.top; y < r.bottom && y < c.height; ++y) {
    for (int x = r.left; x < r.right && x < c.width; ++x) {
      const COLORREF p = c.At(x, y);
      if (GetRValue(p) > 170 && GetGValue(p) > 170 && GetBValue(p) > 170) ++n;
    }
  }
  return n;
}

TEST(SlidecardExports, OrdinalOneIsShowToasterPopUp) {
  const HMODULE module = ::LoadLibraryW(ProductPath(L"slidecard.dll").c_str());
  ASSERT_NE(module, nullptr) << ::GetLastError();
  const FARPROC byName = ::GetProcAddress(module, "ShowToasterPopUp");
  const FARPROC byOrdinal = ::GetProcAddress(module, MAKEINTRESOURCEA(1));
  EXPECT_NE(byName, nullptr);
  EXPECT_EQ(byName, byOrdinal);
  EXPECT_EQ(::GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
}

TEST_F(SlidecardTest, WindowFadesInBesideTheTaskbarAndClosesAfterFiveSeconds) {
  ASSERT_NO_FATAL_FAILURE(RequireHarnessDisplay(::FindWindowW(L"Shell_TrayWnd", nullptr)));
  // Taskbar (0,0)-(0,0): neither its left nor its top is past 0, and its bottom (0) is not the
  // screen's (768), so the top-edge rule applies: x = 1374 - 267, y = 768 - 113.
  const POINT expected{1107, 655};
  // Twice in one process: the second call reuses the registered class and shows a new popup.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "first call" : "second call");
    const auto call = Show(CatalogueRow20(0x0409));
    const HWND window = WaitForPopup(3000);
    const ULONGLONG created = ::GetTickCount64();
    ASSERT_NE(window, nullptr) << "no window \"Orvo slidecard\"";

    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    EXPECT_STREQ(className, L"Orvo slidecard");
    const LONG_PTR exStyle = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR wantEx = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOPMOST;
    EXPECT_EQ(exStyle & wantEx, wantEx) << std::hex << "extended style 0x" << exStyle;
    EXPECT_EQ(exStyle & (WS_EX_APPWINDOW | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW), 0) << std::hex << exStyle;
    EXPECT_EQ(style & (WS_POPUP | WS_BORDER | WS_SYSMENU), WS_POPUP | WS_BORDER | WS_SYSMENU) << std::hex << style;
    EXPECT_EQ(style & (WS_CHILD | WS_DLGFRAME | WS_THICKFRAME), 0) << std::hex << "style 0x" << style;
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 250);
    EXPECT_EQ(r.bottom - r.top, 96);
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);

    // Alpha only rises during the fade-in and settles at 234.
    int last = -1;
    bool monotonic = true;
    ULONGLONG fadedIn = 0;
    while (::GetTickCount64() < created + 4000) {
      const int alpha = PopupAlpha(window);
      if (alpha < last) monotonic = false;
      last = alpha;
      if (alpha == 234) {
        fadedIn = ::GetTickCount64();
        break;
      }
      ::Sleep(2);
    }
    ASSERT_NE(fadedIn, 0u) << "alpha " << last << " after 4 s";
    EXPECT_TRUE(monotonic);
    EXPECT_TRUE(::IsWindowVisible(window));
    std::printf("fade-in seen done %llu ms after the window appeared\n", fadedIn - created);

    // Alpha only falls during the fade-out, through values between the two ends, until the
    // window goes.
    const FadeOutTrace trace = TraceFadeOut(window, 9000, 5000);
    const ULONGLONG fadeOut = trace.began;
    ASSERT_NE(fadeOut, 0u) << "no fade-out 9 s after creation";
    EXPECT_GE(fadeOut - created, 4700u);
    EXPECT_LE(fadeOut - created, 5900u);
    const ULONGLONG gone = trace.gone;
    EXPECT_NE(gone, 0u) << "the window outlived its fade-out by 5 s";
    ASSERT_FALSE(trace.alphas.empty());
    EXPECT_TRUE(std::is_sorted(trace.alphas.rbegin(), trace.alphas.rend()))
        << "alpha rose while fading out: " << Join(trace.alphas);
    EXPECT_GE(std::count_if(trace.alphas.begin(), trace.alphas.end(), [](int a) { return a > 0 && a < 234; }), 2)
        << "no falling values seen: " << Join(trace.alphas);
    std::printf("fade-out: %zu alpha values seen, %s\n", trace.alphas.size(), Join(trace.alphas).c_str());
    ASSERT_TRUE(call->WaitFinished(5000)) << "the call did not return after the fade-out";
    EXPECT_EQ(call->Result(), 0);
    std::printf("fade-out began %llu ms after creation, the window was gone %llu ms later, the call returned "
                "%llu ms after creation\n",
                fadeOut - created, gone - fadeOut, call->EndTick() - created);
  }
}

struct EdgeCase {
  const char* edge;
  RECT tray;
  POINT expected;
};

TEST_F(SlidecardTest, PlacedBesideATaskbarOnEachEdge) {
  const HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  ASSERT_NO_FATAL_FAILURE(RequireHarnessDisplay(tray));
  // Screen 1366 x 768 and maximized window 1374 x 806 in every row: moving the tray window
  // does not change the work area.
  const EdgeCase cases[] = {
      // Its top (728) is past 0: x = 1374 - 267, y = 806 - 113.
      {"bottom", {0, 728, 1366, 768}, {1107, 693}},
      // Its left (1306) is past 0: the same as at the bottom.
      {"right", {1306, 0, 1366, 768}, {1107, 693}},
      // At (0, 0), reaching the screen's bottom (768): x = 1366 - 267, y = 806 - 113.
      {"left", {0, 0, 60, 768}, {1099, 693}},
      // At (0, 0), its bottom (40) short of the screen's: x = 1374 - 267, y = 768 - 113.
      {"top", {0, 0, 1366, 40}, {1107, 655}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    const MovedTray moved(tray, c.tray);
    RECT t{};
    ::GetWindowRect(tray, &t);
    ASSERT_TRUE(::EqualRect(&t, &c.tray)) << "Shell_TrayWnd stayed at " << Describe(t);
    const auto call = Show(CatalogueRow20(0x0409));
    const HWND window = WaitForPopup(3000);
    ASSERT_NE(window, nullptr) << "no popup";
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.left, c.expected.x);
    EXPECT_EQ(r.top, c.expected.y);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(call->WaitFinished(8000)) << "the popup did not close";
  }
}

TEST_F(SlidecardTest, PointerStopsTheCountdownAndLeavingRestartsIt) {
  const auto call = Show(CatalogueRow20(0x0409));
  const HWND window = WaitForPopup(3000);
  ASSERT_NE(window, nullptr);
  const ULONGLONG created = ::GetTickCount64();
  ASSERT_NE(WaitForAlpha(window, 234, 4000), 0u);
  EXPECT_EQ(ShownPicture(window), Picture::Normal) << Name(ShownPicture(window));

  PointAtCentre(window, 400);
  EXPECT_EQ(ShownPicture(window), Picture::Over) << Name(ShownPicture(window));
  // Well past the original 5 s: still up, still opaque.
  while (::GetTickCount64() < created + 7500) ::Sleep(50);
  ASSERT_TRUE(::IsWindow(window)) << "closed while the pointer rested on it";
  EXPECT_EQ(PopupAlpha(window), 234);
  EXPECT_FALSE(call->Finished());

  MovePointer(kAway.x, kAway.y);
  const ULONGLONG left = ::GetTickCount64();
  // Wine notices the leave by polling the pointer, a few hundred milliseconds late.
  EXPECT_TRUE(orvosim::WaitFor([&] { return ShownPicture(window) == Picture::Normal; }, 2000))
      << Name(ShownPicture(window));
  const ULONGLONG fadeOut = WaitForFadeOut(window, 9000);
  ASSERT_NE(fadeOut, 0u) << "no fade-out after the pointer left";
  EXPECT_GE(fadeOut - left, 4500u);
  EXPECT_LE(fadeOut - left, 6000u);
  ASSERT_TRUE(call->WaitFinished(5000));
  EXPECT_EQ(call->Result(), 0);
}

TEST_F(SlidecardTest, ButtonUpStartsTheHelpProgramOnceAndThePopupStays) {
  orvosim::ClearRecord(orvosim::kStartedLog);
  const auto call = Show(CatalogueRow20(0x0409));
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  PointAtCentre(window, 300);
  LeftButton(true);
  ::Sleep(300);
  EXPECT_EQ(ShownPicture(window), Picture::Pressed) << Name(ShownPicture(window));
  EXPECT_TRUE(orvosim::StartedPrograms().empty()) << "started on button down";
  LeftButton(false);
  EXPECT_TRUE(orvosim::WaitFor([] { return !orvosim::StartedPrograms().empty(); }, 5000))
      << "the help program was not started";
  ::Sleep(1000);
  const auto started = orvosim::StartedPrograms();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].image.find(L"powerguide.exe"), std::wstring::npos);
  EXPECT_EQ(ShownPicture(window), Picture::Over) << Name(ShownPicture(window));
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_EQ(PopupAlpha(window), 234);
  EXPECT_FALSE(call->Finished());
  MovePointer(kAway.x, kAway.y);
  ASSERT_TRUE(call->WaitFinished(9000));
  EXPECT_EQ(call->Result(), 0);
}

TEST_F(SlidecardTest, WithoutPicturesTheCardIsBlackWithIconAndTexts) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring empty = std::wstring(temp) + L"orvo-popup-no-pictures";
  ::CreateDirectoryW(empty.c_str(), nullptr);
  ASSERT_TRUE(::SetCurrentDirectoryW(empty.c_str()));
  const auto call = std::make_unique<PopupCall>(show_, kTitle, CatalogueRow20(0x0409),
                                                ProductPath(L"Images\\deckicon.ico"), ProductPath(L"powerguide.exe"));
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  ::Sleep(100);
  const Capture c = CaptureScreen(ClientAreaOnScreen(window));
  EXPECT_EQ(ShownPicture(window), Picture::None) << Name(ShownPicture(window));
  EXPECT_GT(TextPixels(c, {60, 10, 240, 35}), 40) << "no title";
  EXPECT_GT(TextPixels(c, {60, 35, 235, 91}), 150) << "no message";
  int iconPixels = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 10; x < 42; ++x) iconPixels += c.At(x, y) != RGB(0, 0, 0);
  EXPECT_GT(iconPixels, 200) << "no icon";
  // A timer other than the countdown changes nothing.
  ::PostMessageW(window, WM_TIMER, 7, 0);
  ::Sleep(500);
  EXPECT_TRUE(::IsWindow(window));
  EXPECT_EQ(PopupAlpha(window), 234);
  RECT w{};
  ::GetWindowRect(window, &w);
  EXPECT_TRUE(SavePng(std::wstring(savedDirectory_) + L"\\screenshots\\popup-no-pictures.png", CaptureScreen(w)));
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(call->WaitFinished(5000));
  EXPECT_EQ(call->Result(), 0);
}

TEST_F(SlidecardTest, ArgumentsLongerThanAHundredCharactersAreHeldWhole) {
  // A help program whose path is far past 99 characters, and a 4096-character message.
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"orvo-popup-a-folder-whose-name-alone-is-longer-than-the-hundred-character-buffers";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = folder + L"\\adapter-help-program-with-a-long-name.exe";
  ASSERT_GT(program.size(), 120u);
  ASSERT_TRUE(::CopyFileW(ProductPath(L"powerguide.exe").c_str(), program.c_str(), FALSE)) << ::GetLastError();
  std::wstring message;
  while (message.size() < 4096) message += L"word ";
  message.resize(4096);
  orvosim::ClearRecord(orvosim::kStartedLog);

  const auto call = std::make_unique<PopupCall>(show_, message, message, L"Images\\deckicon.ico", program);
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  PointAtCentre(window, 300);
  LeftButton(true);
  LeftButton(false);
  ASSERT_TRUE(orvosim::WaitFor([] { return !orvosim::StartedPrograms().empty(); }, 5000))
      << "the long program path was not started";
  const auto started = orvosim::StartedPrograms();
  EXPECT_EQ(orvosim::ToUtf8(started[0].image), orvosim::ToUtf8(program));
  MovePointer(kAway.x, kAway.y);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(call->WaitFinished(5000));
  EXPECT_EQ(call->Result(), 0);
}

struct ScreenshotCase {
  const char* name;
  unsigned short language;
  const wchar_t* file;
  bool fitsWhole;
};

// The warning in each script of the catalogue, drawn with the fonts the harness installs, saved
// for people to read. English and Russian, the longest message, are known to fit their
// rectangle whole.
TEST_F(SlidecardTest, ScreenshotsOfTheWarningInEachScript) {
  const ScreenshotCase cases[] = {
      {"English", 0x0409, L"screenshots\\popup-en.png", true},
      {"Russian", 0x0419, L"screenshots\\popup-ru.png", true},
      {"Japanese", 0x0411, L"screenshots\\popup-ja.png", false},
      {"Chinese (PRC)", 0x0804, L"screenshots\\popup-zh-CN.png", false},
      {"Korean", 0x0412, L"screenshots\\popup-ko.png", false},
      {"Arabic", 0x0401, L"screenshots\\popup-ar.png", false},
      {"Hebrew", 0x040D, L"screenshots\\popup-he.png", false},
      {"Thai", 0x041E, L"screenshots\\popup-th.png", false},
      {"Greek", 0x0408, L"screenshots\\popup-el.png", false},
  };
  wchar_t cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = Show(CatalogueRow20(c.language));
    const HWND window = WaitForFadedInPopup();
    ASSERT_NE(window, nullptr);
    ::Sleep(100);
    const Capture client = CaptureScreen(ClientAreaOnScreen(window));
    EXPECT_GT(TextPixels(client, {60, 35, 235, 91}), 150) << "no message drawn";
    // The last lines of a message that fits reach into the bottom third of its rectangle
    // but not past it: nothing of it is cut off below.
    if (c.fitsWhole) {
      EXPECT_GT(TextPixels(client, {60, 72, 235, 91}), 10) << "message ends high: clipped or too small";
    }
    RECT w{};
    ::GetWindowRect(window, &w);
    const std::wstring path = std::wstring(savedDirectory_) + L"\\" + c.file;
    EXPECT_TRUE(SavePng(path, CaptureScreen(w))) << "cannot write the screenshot";
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(call->WaitFinished(5000));
  }
}

// A window of the test as the one the user types in: top level, activated, with the focus.
class TypingWindow {
public:
  TypingWindow() {
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Orvo popup test typing window";
    ::RegisterClassExW(&wc);
    window_ = ::CreateWindowExW(0, wc.lpszClassName, L"typing", WS_OVERLAPPEDWINDOW, 200, 200, 400, 300, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
    Pump(300);
  }
  ~TypingWindow() { ::DestroyWindow(window_); }
  TypingWindow(const TypingWindow&) = delete;
  TypingWindow& operator=(const TypingWindow&) = delete;
  HWND get() const { return window_; }

  // This thread's messages for `ms`: activation changes reach the window.
  static void Pump(DWORD ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    MSG msg;
    while (::GetTickCount64() < end) {
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      ::Sleep(10);
    }
  }

private:
  HWND window_ = nullptr;
};

TEST_F(SlidecardTest, ClickLeavesTheForegroundWindowAsItWas) {
  const TypingWindow typing;
  ASSERT_EQ(::GetForegroundWindow(), typing.get()) << "the test's window did not come to the foreground";
  const auto call = Show(CatalogueRow20(0x0409));
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  TypingWindow::Pump(200);
  EXPECT_EQ(::GetForegroundWindow(), typing.get()) << "the popup took the foreground as it appeared";
  // Wine already leaves a WS_EX_NOACTIVATE window inactive on a click; Windows asks the window.
  EXPECT_EQ(::SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(typing.get()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);
  RECT r{};
  ::GetWindowRect(window, &r);
  MovePointer((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  TypingWindow::Pump(300);
  LeftButton(true);
  TypingWindow::Pump(200);
  EXPECT_EQ(::GetForegroundWindow(), typing.get()) << "the button press activated another window";
  LeftButton(false);
  TypingWindow::Pump(800);
  EXPECT_EQ(::GetForegroundWindow(), typing.get()) << "the click activated another window";
  EXPECT_EQ(::GetFocus(), typing.get()) << "the typing window lost the keyboard focus";
  EXPECT_NE(::GetForegroundWindow(), window);
  MovePointer(kAway.x, kAway.y);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(call->WaitFinished(5000));
}

// A screen reader's view: the popup's window, asked through MSAA from another apartment.
TEST_F(SlidecardTest, AccessibleObjectIsNamedByTheTitleWithTheMessageAsValue) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const std::wstring message = CatalogueRow20(0x0419);
  const auto call = Show(message);
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  {
    orvo::ComOwner<IAccessible> object;
    const HRESULT hr = ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                    reinterpret_cast<void**>(object.put()));
    ASSERT_EQ(hr, S_OK) << std::hex << "AccessibleObjectFromWindow: 0x" << hr;
    ASSERT_TRUE(object);
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    ASSERT_EQ(object->get_accName(self, &name), S_OK);
    EXPECT_EQ(std::wstring(name, ::SysStringLen(name)), kTitle);
    ::SysFreeString(name);
    BSTR value = nullptr;
    ASSERT_EQ(object->get_accValue(self, &value), S_OK);
    EXPECT_EQ(std::wstring(value, ::SysStringLen(value)), message) << orvosim::ToUtf8(value);
    ::SysFreeString(value);
    VARIANT role;
    role.vt = VT_EMPTY;
    ASSERT_EQ(object->get_accRole(self, &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_ALERT);
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(call->WaitFinished(5000));
  ::CoUninitialize();
}

// Turns high contrast on for the desktop while it lives, and off again.
class HighContrast {
public:
  HighContrast() {
    HIGHCONTRASTW contrast = {sizeof(contrast)};
    contrast.dwFlags = HCF_HIGHCONTRASTON;
    ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, SPIF_SENDCHANGE);
  }
  ~HighContrast() {
    HIGHCONTRASTW contrast = {sizeof(contrast)};
    ::SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, SPIF_SENDCHANGE);
  }
  HighContrast(const HighContrast&) = delete;
  HighContrast& operator=(const HighContrast&) = delete;
  static bool On() {
    HIGHCONTRASTW contrast = {sizeof(contrast)};
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
  }
};

// Points one function that `module` imports from `dll` at `replacement` while it lives.
class ImportPatch {
public:
  ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
      if (::lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0 || !d->OriginalFirstThunk) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::string(reinterpret_cast<const char*>(byName->Name)) != function) continue;
        slot_ = &slots->u1.Function;
        saved_ = *slot_;
        Write(reinterpret_cast<ULONG_PTR>(replacement));
        return;
      }
    }
  }
  ~ImportPatch() {
    if (slot_) Write(saved_);
  }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  bool Patched() const { return slot_ != nullptr; }

private:
  void Write(ULONG_PTR value) {
    DWORD protection = 0;
    ::VirtualProtect(slot_, sizeof(*slot_), PAGE_READWRITE, &protection);
    *slot_ = value;
    ::VirtualProtect(slot_, sizeof(*slot_), protection, &protection);
  }
  decltype(IMAGE_THUNK_DATA::u1.Function)* slot_ = nullptr;
  decltype(IMAGE_THUNK_DATA::u1.Function) saved_ = 0;
};

// SystemParametersInfoW as a system with high contrast on answers it.
BOOL WINAPI HighContrastAnswers(UINT action, UINT param, void* data, UINT flags) {
  if (action == SPI_GETHIGHCONTRAST && data && param == sizeof(HIGHCONTRASTW)) {
    auto* contrast = static_cast<HIGHCONTRASTW*>(data);
    contrast->dwFlags = HCF_HIGHCONTRASTON | HCF_AVAILABLE;
    contrast->lpszDefaultScheme = nullptr;
    return TRUE;
  }
  return ::SystemParametersInfoW(action, param, data, flags);
}

TEST_F(SlidecardTest, HighContrastPaintsWithTheSystemColoursAndKeepsTheIcon) {
  ASSERT_FALSE(HighContrast::On()) << "high contrast was on before the test";
  const HighContrast contrast;
  std::unique_ptr<ImportPatch> answer;
  if (!HighContrast::On()) {
    // Wine 8 cannot turn it on (SPI_SETHIGHCONTRAST is a stub, SPI_GETHIGHCONTRAST always says
    // off): the library's own question is answered as a system with high contrast would.
    std::printf(
        "Wine difference: SPI_SETHIGHCONTRAST did not turn high contrast on; the library's "
        "SPI_GETHIGHCONTRAST is answered \"on\" through its import instead\n");
    answer = std::make_unique<ImportPatch>(module_, "user32.dll", "SystemParametersInfoW",
                                           reinterpret_cast<void*>(&HighContrastAnswers));
    ASSERT_TRUE(answer->Patched()) << "slidecard.dll does not import SystemParametersInfoW from user32.dll";
  }
  const auto call = Show(CatalogueRow20(0x0409));
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  ::Sleep(100);
  const Capture c = CaptureScreen(ClientAreaOnScreen(window));
  const COLORREF background = ::GetSysColor(COLOR_WINDOW);
  const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(c.At(kPictureSpot.x, kPictureSpot.y), background)
      << std::hex << "background 0x" << c.At(kPictureSpot.x, kPictureSpot.y) << ", window colour 0x" << background;
  EXPECT_EQ(c.At(5, 90), background) << "the picture shows in a corner";
  int textPixels = 0;
  for (int y = 35; y < 91; ++y)
    for (int x = 60; x < 235; ++x) textPixels += Distance(c.At(x, y), text) < Distance(c.At(x, y), background);
  EXPECT_GT(textPixels, 150) << "no message in the window-text colour";
  int iconPixels = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 10; x < 42; ++x) iconPixels += c.At(x, y) != background;
  EXPECT_GT(iconPixels, 200) << "no icon";
  RECT w{};
  ::GetWindowRect(window, &w);
  EXPECT_TRUE(SavePng(std::wstring(savedDirectory_) + L"\\screenshots\\popup-high-contrast.png", CaptureScreen(w)));
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(call->WaitFinished(5000));
}

// The popup without high contrast, pixel for pixel as the library drew it before it learnt high
// contrast (reference/popup-en.bmp: the whole window on the harness's display, with the fonts
// that scripts/setup.sh installs; Wine draws the popup's Japanese-charset font with FreeSerif,
// which scripts/harness.sh substitutes for it so that every catalogue script has its letters).
TEST_F(SlidecardTest, WithoutHighContrastTheLookIsUnchanged) {
  if (!orvo::RunsOnWine())
    GTEST_SKIP() << "the reference picture is Wine's drawing with the harness's fonts; Windows draws the same popup "
                    "with its own fonts and smoothing";
  ASSERT_FALSE(HighContrast::On()) << "high contrast is on";
  const std::wstring referencePath = BesideThisProgram(L"reference\\popup-en.bmp");
  const Capture reference = LoadBitmapFile(referencePath);
  ASSERT_EQ(reference.width, 250) << "cannot read " << orvosim::ToUtf8(referencePath);
  ASSERT_EQ(reference.height, 96);
  const auto call = Show(CatalogueRow20(0x0409));
  const HWND window = WaitForFadedInPopup();
  ASSERT_NE(window, nullptr);
  ::Sleep(100);
  RECT w{};
  ::GetWindowRect(window, &w);
  const Capture seen = CaptureScreen(w);
  int differing = 0;
  std::string first;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 250; ++x) {
      if (seen.At(x, y) == reference.At(x, y)) continue;
      if (differing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  EXPECT_EQ(differing, 0) << "pixels unlike the reference, the first at " << first;
  if (differing) SavePng(std::wstring(savedDirectory_) + L"\\screenshots\\popup-en-unlike-reference.png", seen);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(call->WaitFinished(5000));
}

}  // namespace
}  // namespace orvotest
