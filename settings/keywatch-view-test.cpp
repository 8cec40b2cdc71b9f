// keywatch's 32-bit machine view as the 64-bit settings program works it out: which real file a
// 32-bit path names, and the environment a 32-bit process gets.
#include "settings/keywatch-view.h"

#include <gtest/gtest.h>

#include <map>

namespace orvo::settings {
namespace {

// Each wide character is cut to a char. That is enough for the ASCII texts compared here and keeps
// failure messages readable.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(KeywatchView, ThirtyTwoBitPathsNameTheFilesWindowsRedirectsThemTo) {
  // Matching ignores case and gives the real folder spelled from the windows folder. Sysnative
  // maps back to System32. The excluded folders drivers\\etc and spool stay put. "system32x" is
  // not System32, and another drive or a bare file name is left unchanged.
  const struct {
    const wchar_t* path;
    const wchar_t* real;
  } rows[] = {
      {L"C:\\windows\\system32\\notepad.exe", L"C:\\windows\\SysWOW64\\notepad.exe"},
      {L"c:\\WINDOWS\\SYSTEM32\\notepad.exe", L"C:\\windows\\SysWOW64\\notepad.exe"},
      {L"C:\\windows\\system32", L"C:\\windows\\SysWOW64"},
      {L"C:\\windows\\Sysnative\\notepad.exe", L"C:\\windows\\System32\\notepad.exe"},
      {L"C:\\windows\\system32\\drivers\\etc\\hosts", L"C:\\windows\\system32\\drivers\\etc\\hosts"},
      {L"C:\\windows\\system32\\spool\\x.exe", L"C:\\windows\\system32\\spool\\x.exe"},
      {L"C:\\windows\\system32x\\a.exe", L"C:\\windows\\system32x\\a.exe"},
      {L"C:\\windows\\notepad.exe", L"C:\\windows\\notepad.exe"},
      {L"D:\\windows\\system32\\a.exe", L"D:\\windows\\system32\\a.exe"},
      {L"notepad.exe", L"notepad.exe"},
  };
  for (const auto& row : rows) {
    // The windows folder is passed with a trailing backslash, which the function trims. The
    // streamed path names the failing row.
    EXPECT_EQ(Narrow(PathSeenByThirtyTwoBit(row.path, L"C:\\windows\\")), Narrow(row.real)) << Narrow(row.path);
  }
}

TEST(KeywatchView, ThirtyTwoBitEnvironmentIsWhatWindowsGivesA32BitProcess) {
  const std::map<std::wstring, std::wstring> own = {
      {L"ProgramFiles", L"C:\\Program Files"},
      {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
      {L"CommonProgramFiles", L"C:\\Program Files\\Common Files"},
      {L"CommonProgramFiles(x86)", L"C:\\Program Files (x86)\\Common Files"},
      {L"PROCESSOR_ARCHITECTURE", L"AMD64"},
      {L"SystemRoot", L"C:\\windows"}};
  const EnvironmentLookup lookup =
      ThirtyTwoBitEnvironment([&](const std::wstring& name) -> std::optional<std::wstring> {
        const auto found = own.find(name);
        return found == own.end() ? std::nullopt : std::optional<std::wstring>(found->second);
      });
  // A lower-case name still matches and returns the (x86) value.
  EXPECT_EQ(Narrow(lookup(L"programfiles").value_or(L"-")), "C:\\Program Files (x86)");
  EXPECT_EQ(Narrow(lookup(L"CommonProgramFiles").value_or(L"-")), "C:\\Program Files (x86)\\Common Files");
  // PROCESSOR_ARCHITECTURE always reads x86, and PROCESSOR_ARCHITEW6432 carries the own value.
  EXPECT_EQ(Narrow(lookup(L"PROCESSOR_ARCHITECTURE").value_or(L"-")), "x86");
  EXPECT_EQ(Narrow(lookup(L"PROCESSOR_ARCHITEW6432").value_or(L"-")), "AMD64");
  EXPECT_EQ(Narrow(lookup(L"SystemRoot").value_or(L"-")), "C:\\windows");
  // Names the fake does not know stay absent.
  EXPECT_FALSE(lookup(L"Nothing").has_value());
  EXPECT_TRUE(IsThirtyTwoBitImage(0x014C));
  EXPECT_FALSE(IsThirtyTwoBitImage(0x8664));
}

}  // namespace
}  // namespace orvo::settings
