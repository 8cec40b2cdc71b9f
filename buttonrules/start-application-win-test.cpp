// Program starts through the real process creation: an unquoted path with blanks runs the
// configured program and never a planted shorter path, arguments and quotes reach the program
// unchanged, and overlong or unresolvable lines start nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buttonrules/start-application-cases.h"
#include "buttonrules/start-application-win.h"

namespace orvo {
namespace {

std::wstring ProbeImage() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"start_application_probe.exe";
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// "<temp>\orvo start <pid>\Orvo Jumpdeck\rotor.exe" is the configured program; copies of the
// probe are planted at every shorter path the platform would try first.
class PlantedPaths : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    parent_ = temp;
    if (parent_.back() != L'\\') parent_ += L'\\';
    folder_ = parent_ + L"orvo start " + std::to_wstring(::GetCurrentProcessId());
    program_ = folder_ + L"\\Orvo Jumpdeck\\rotor.exe";
    planted_ = {parent_ + L"orvo.exe", folder_.substr(0, folder_.find_last_of(L' ')) + L".exe",
                folder_ + L"\\Orvo.exe"};
    Cleanup();
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr)) << ::GetLastError();
    ASSERT_TRUE(::CreateDirectoryW((folder_ + L"\\Orvo Jumpdeck").c_str(), nullptr)) << ::GetLastError();
    ASSERT_TRUE(::CopyFileW(ProbeImage().c_str(), program_.c_str(), TRUE)) << Narrow(ProbeImage());
    for (const auto& path : planted_) {
      ASSERT_TRUE(::CopyFileW(ProbeImage().c_str(), path.c_str(), FALSE)) << Narrow(path);
    }
  }
  void TearDown() override { Cleanup(); }

  void Cleanup() {
    for (const auto& path : AllImages()) {
      ::DeleteFileW((path + L".ran").c_str());
      ::DeleteFileW(path.c_str());
    }
    ::RemoveDirectoryW((folder_ + L"\\Orvo Jumpdeck").c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }
  std::vector<std::wstring> AllImages() const {
    std::vector<std::wstring> all = planted_;
    all.push_back(program_);
    return all;
  }

public:
  static std::wstring WaitForRunOf(const std::wstring& image, DWORD timeoutMs) { return WaitForRun(image, timeoutMs); }

protected:
  // The command line the copy at `image` recorded, once it has run; empty if it never ran.
  static std::wstring WaitForRun(const std::wstring& image, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    const std::wstring record = image + L".ran";
    for (;;) {
      const HANDLE file = ::CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        std::wstring line(4096, L'\0');
        DWORD read = 0;
        ::ReadFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &read, nullptr);
        ::CloseHandle(file);
        if (read > 0) {
          line.resize(read / sizeof(wchar_t));
          return line;
        }
      }
      if (::GetTickCount64() >= end) return {};
      ::Sleep(20);
    }
  }

  // After the expected program has run, none of the planted copies did.
  void ExpectNothingPlantedRan() {
    for (const auto& path : planted_) {
      EXPECT_EQ(::GetFileAttributesW((path + L".ran").c_str()), INVALID_FILE_ATTRIBUTES) << "planted " << Narrow(path) << " ran";
    }
  }

  std::wstring parent_, folder_, program_;
  std::vector<std::wstring> planted_;
};

TEST_F(PlantedPaths, UnquotedLinesRunTheConfiguredProgramAsConfigured) {
  const std::wstring lines[] = {
      program_,
      program_ + L" -x \"a b\" c",
      L"\"" + program_ + L"\" /quoted",
  };
  for (const auto& line : lines) {
    ::DeleteFileW((program_ + L".ran").c_str());
    ASSERT_TRUE(StartApplication(line)) << Narrow(line) << " error " << ::GetLastError();
    EXPECT_EQ(Narrow(WaitForRun(program_, 10000)), Narrow(line));
    ExpectNothingPlantedRan();
  }
}

TEST_F(PlantedPaths, LinesThatCannotBeResolvedSafelyStartNothing) {
  const std::wstring lines[] = {
      folder_ + L"\\Orvo Jumpdeck\\missing.exe",            // a planted prefix would run
      folder_ + L"\\Orvo Jumpdeck\\missing.exe arg",
      program_ + L" " + std::wstring(40000, L'a'),           // longer than the platform takes
      L"\"" + program_,                                       // unclosed quote
      L"",
  };
  for (const auto& line : lines) {
    EXPECT_FALSE(StartApplication(line)) << Narrow(line.substr(0, 200));
  }
  ::Sleep(300);
  ExpectNothingPlantedRan();
  EXPECT_EQ(::GetFileAttributesW((program_ + L".ran").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Shows that the planted copies are a real threat here: handed over without a program name,
// the platform's own search tries the shorter paths first and runs the first of them.
TEST_F(PlantedPaths, ThePlatformsOwnSearchWouldRunAPlantedCopy) {
  std::wstring line = program_;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_FALSE(WaitForRun(planted_[0], 2000).empty()) << "the planted " << Narrow(planted_[0]) << " did not run";
  EXPECT_TRUE(WaitForRun(program_, 100).empty()) << "the configured program ran instead";
}

// The table shared with the rule's and the settings program's tests, through real process
// creation: each line creates a process exactly when the table says one runs, and that process
// is the table's program, started with the line unchanged.
TEST(StartCasesOnDisk, EachLineRunsTheProgramTheTableNames) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  std::wstring root = temp;
  if (root.back() != L'\\') root += L'\\';
  root += L"orvocases" + std::to_wstring(::GetCurrentProcessId());
  std::vector<std::wstring> images;
  for (const wchar_t* file : startcases::kFiles) images.push_back(startcases::WithRoot(file, root));
  const std::wstring folders[] = {root, root + L"\\Orvo Jumpdeck", root + L"\\Tools", root + L"\\Bin"};
  auto cleanup = [&] {
    for (const auto& image : images) {
      ::DeleteFileW((image + L".ran").c_str());
      ::DeleteFileW(image.c_str());
    }
    for (auto folder = std::rbegin(folders); folder != std::rend(folders); ++folder) ::RemoveDirectoryW(folder->c_str());
  };
  cleanup();
  for (const auto& folder : folders) ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << Narrow(folder);
  for (const auto& image : images) ASSERT_TRUE(::CopyFileW(ProbeImage().c_str(), image.c_str(), TRUE)) << Narrow(image);
  // A bare program name is searched along PATH; the table's search folder goes last.
  const DWORD pathLength = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring oldPath(pathLength, L'\0');
  oldPath.resize(::GetEnvironmentVariableW(L"PATH", oldPath.data(), pathLength));
  ::SetEnvironmentVariableW(L"PATH", (oldPath + L";" + startcases::WithRoot(startcases::kSearchFolder, root)).c_str());

  for (const auto& c : startcases::kCases) {
    const std::wstring line = startcases::WithRoot(c.line, root);
    for (const auto& image : images) ::DeleteFileW((image + L".ran").c_str());
    const bool started = StartApplication(line);
    EXPECT_EQ(started, c.runs != nullptr) << Narrow(line) << " error " << ::GetLastError();
    if (started && c.runs != nullptr) {
      EXPECT_EQ(Narrow(PlantedPaths::WaitForRunOf(startcases::WithRoot(c.runs, root), 10000)), Narrow(line));
    }
  }
  ::SetEnvironmentVariableW(L"PATH", oldPath.c_str());
  cleanup();
}

}  // namespace
}  // namespace orvo
