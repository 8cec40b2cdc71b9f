// Shared pieces of the popup's end-to-end tests; see popup-e2e-support.h.
#include "tests/e2e/popup/popup-e2e-support.h"

#include "common/scoped-handle.h"
#include "slidecard/gdi-owners-win.h"
#include "tests/e2e/popup/png-writer.h"

namespace orvotest {

// Plain concatenation with one backslash; `relative` may itself contain subfolders.
std::wstring ProductPath(const wchar_t* relative) { return std::wstring(kProductDir) + L"\\" + relative; }

std::wstring BesideThisProgram(const wchar_t* relative) {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring image(self, n);
  // Keeps the running image's folder together with its trailing backslash. With no backslash, npos
  // plus one wraps to 0 and `relative` is returned alone.
  return image.substr(0, image.find_last_of(L'\\') + 1) + relative;
}

PopupCall::PopupCall(ShowToasterPopUpFn show, std::wstring title, std::wstring message, std::wstring iconPath,
                     std::wstring programPath)
    : title_(std::move(title)),
      message_(std::move(message)),
      iconPath_(std::move(iconPath)),
      programPath_(std::move(programPath)) {
  // Strings are moved into members before the thread starts, so their c_str pointers stay valid
  // for the whole call. The start tick is taken just before the call begins.
  startTick_ = ::GetTickCount64();
  thread_ = std::thread([this, show] {
    result_ = show(title_.c_str(), message_.c_str(), iconPath_.c_str(), programPath_.c_str());
    endTick_ = ::GetTickCount64();
    // Set after the result and end tick are stored.
    finished_ = true;
  });
}

// While the call still runs, moves the pointer to the corner and posts WM_CLOSE to the popup every
// 100 ms, up to 100 times (about 10 s). The thread captures `this`, so it must be joined or
// detached before the object goes away.
PopupCall::~PopupCall() {
  if (!finished_) {
    MovePointer(0, 0);
    for (int i = 0; i < 100 && !finished_; ++i) {
      if (const HWND w = ::FindWindowW(kPopupName, kPopupName)) ::PostMessageW(w, WM_CLOSE, 0, 0);
      ::Sleep(100);
    }
  }
  if (thread_.joinable()) {
    if (finished_) {
      thread_.join();
    } else {
      thread_.detach();  // a popup that ignores WM_CLOSE; the test has already failed
    }
  }
}

// Polls every 10 ms and returns the final state, so a call that ends just at the deadline still
// counts as finished.
bool PopupCall::WaitFinished(DWORD timeoutMs) const {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (!finished_ && ::GetTickCount64() < end) ::Sleep(10);
  return finished_;
}

HWND WaitForPopup(DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // The popup is looked up by both class and title equal to kPopupName. It is checked before the
    // deadline, so a timeout of 0 still looks once.
    if (const HWND w = ::FindWindowW(kPopupName, kPopupName)) return w;
    if (::GetTickCount64() >= end) return nullptr;
    ::Sleep(5);
  }
}

int PopupAlpha(HWND window) {
  BYTE alpha = 0;
  DWORD flags = 0;
  COLORREF key = 0;
  // Gives -1 when the attributes cannot be read, for example for a window that is not layered;
  // otherwise a constant alpha of 0 to 255.
  if (!::GetLayeredWindowAttributes(window, &key, &alpha, &flags)) return -1;
  return alpha;
}

void MovePointer(int x, int y) {
  const int vx = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int vy = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int vw = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int vh = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // Absolute input runs from 0 to 65535 across the virtual desktop, rounded to the nearest step.
  // On a 1920-wide desktop at 0, x 960 gives (960*65535 + 959) / 1919 = 32785, and x 1919 gives
  // 65535. The LL suffix keeps the product from overflowing int.
  input.mi.dx = static_cast<LONG>(((x - vx) * 65535LL + (vw - 1) / 2) / (vw - 1));
  input.mi.dy = static_cast<LONG>(((y - vy) * 65535LL + (vh - 1) / 2) / (vh - 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  ::SendInput(1, &input, sizeof(input));
}

void LeftButton(bool down) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // Carries no move flag, so the press or release happens wherever the pointer already is.
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &input, sizeof(input));
}

COLORREF Capture::At(int x, int y) const {
  // rgb is packed three bytes per pixel, row by row with no padding. The indices are not
  // bounds-checked.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
}

namespace {

// A 32-bit top-down device-independent format of the given size.
BITMAPINFO TopDownFormat(int width, int height) {
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  return format;
}

Capture FromBgra(const std::uint8_t* bgra, int width, int height) {
  Capture capture;
  capture.width = width;
  capture.height = height;
  capture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  // Swaps BGRA to RGB and drops alpha. A null source leaves a black capture of the requested size.
  for (std::size_t p = 0; bgra && p < static_cast<std::size_t>(width) * height; ++p) {
    capture.rgb[p * 3] = bgra[p * 4 + 2];
    capture.rgb[p * 3 + 1] = bgra[p * 4 + 1];
    capture.rgb[p * 3 + 2] = bgra[p * 4];
  }
  return capture;
}

}  // namespace

// CAPTUREBLT makes the copy include layered windows such as the popup. If the DIB section cannot
// be made, bits stays null and the result is black.
Capture CaptureScreen(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const HDC screen = ::GetDC(nullptr);
  orvo::ScopedMemoryDc memory(::CreateCompatibleDC(screen));
  const BITMAPINFO format = TopDownFormat(width, height);
  void* bits = nullptr;
  orvo::ScopedBitmap bitmap(::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
  {
    // The selection ends before the bitmap is destroyed. GdiFlush runs inside it so that the
    // pixels are complete before they are read.
    orvo::ScopedSelection selection(memory.get(), bitmap.get());
    ::BitBlt(memory.get(), 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    ::GdiFlush();
  }
  ::ReleaseDC(nullptr, screen);
  return FromBgra(static_cast<const std::uint8_t*>(bits), width, height);
}

Capture LoadBitmapFile(const std::wstring& path) {
  const orvo::ScopedBitmap bitmap(static_cast<HBITMAP>(
      ::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  BITMAP info{};
  // Any failure, including reading fewer rows than the bitmap has, gives an empty Capture.
  if (!bitmap || !::GetObjectW(bitmap.get(), sizeof(info), &info)) return {};
  BITMAPINFO format = TopDownFormat(info.bmWidth, info.bmHeight);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(info.bmWidth) * info.bmHeight * 4);
  const HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, bitmap.get(), 0, info.bmHeight, bgra.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  if (rows != info.bmHeight) return {};
  return FromBgra(bgra.data(), info.bmWidth, info.bmHeight);
}

bool SavePng(const std::wstring& path, const Capture& capture) {
  const std::size_t slash = path.find_last_of(L"\\/");
  // Creates only the last folder of the path. Failure because it already exists is ignored.
  if (slash != std::wstring::npos) ::CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  const std::vector<std::uint8_t> png = EncodePng(capture.width, capture.height, capture.rgb);
  const orvo::ScopedFile file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // Succeeds only when every byte of the encoded file has been written.
  return ::WriteFile(file.get(), png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
         written == png.size();
}

RECT ClientAreaOnScreen(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  // The client rectangle moved to screen coordinates, in the form CaptureScreen takes.
  return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

}  // namespace orvotest
