// Sim tool: prints the display mode Windows reports for the calling thread's display, as
// "orientation <n> <width>x<height>", so that scripts can show what a mode change left behind.
//   displaymode            the mode in force
//   displaymode test <n>   asks the display driver, without changing anything (CDS_TEST),
//                          whether it takes the mode in force turned to orientation n
// Exit code 0, or 1 when EnumDisplaySettingsW fails.
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

namespace {

const wchar_t* ChangeResultName(LONG result) {
  switch (result) {
    case DISP_CHANGE_SUCCESSFUL: return L"accepted";
    case DISP_CHANGE_RESTART: return L"accepted after a restart";
    case DISP_CHANGE_BADMODE: return L"refused: mode not supported (DISP_CHANGE_BADMODE)";
    case DISP_CHANGE_FAILED: return L"refused: the driver failed (DISP_CHANGE_FAILED)";
    case DISP_CHANGE_BADPARAM: return L"refused: bad parameter (DISP_CHANGE_BADPARAM)";
    default: return L"refused";
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  if (!::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    std::fwprintf(stderr, L"displaymode: EnumDisplaySettingsW failed (%lu)\n", ::GetLastError());
    return 1;
  }
  if (argc == 3 && std::wstring(argv[1]) == L"test" && std::iswdigit(argv[2][0])) {
    const DWORD orientation = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) & 3;
    if ((orientation & 1) != (mode.dmDisplayOrientation & 1)) std::swap(mode.dmPelsWidth, mode.dmPelsHeight);
    mode.dmDisplayOrientation = orientation;
    const LONG result = ::ChangeDisplaySettingsW(&mode, CDS_TEST);
    std::wprintf(L"orientation %lu %lux%lu: %ls\n", mode.dmDisplayOrientation, mode.dmPelsWidth, mode.dmPelsHeight,
                 ChangeResultName(result));
    return 0;
  }
  std::wprintf(L"orientation %lu %lux%lu\n", mode.dmDisplayOrientation, mode.dmPelsWidth, mode.dmPelsHeight);
  return 0;
}
