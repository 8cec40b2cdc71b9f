// What jumpdeck-settings says a press does against what a press through the running keywatch
// does, for one button in many registry states: read as keywatch reads the tree (names without
// regard to case, REG_EXPAND_SZ expanded in keywatch's environment), searched as keywatch
// searches (its file-system view, its folders), refused as process creation refuses. Once
// worked out by the settings program alone (keywatch not running), once answered by keywatch;
// both must be what the press does.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwctype>
#include <thread>

#include "buttonrules/press-query.h"

#include "common/registry-win.h"
#include "standins/sim-paths.h"
#include "tests/e2e/actions/actions-e2e-fixture.h"
#include "tests/e2e/settings/settings-e2e.h"

namespace settingstest {
namespace {

const std::wstring kProduct = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\";
const std::wstring kRotor = kProduct + L"rotor.exe";
constexpr wchar_t kButtonKey[] = L"Bezel Button\\0042";
constexpr wchar_t kSystemProgram[] = L"orvo-preview-sys.exe";
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegMultiSz = 7;

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  ::GetSystemDirectoryW(folder, MAX_PATH);  // this 64-bit test's: the real System32
  return folder;
}
std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  ::GetWindowsDirectoryW(folder, MAX_PATH);
  return folder;
}

std::string Lower(const std::string& text) {
  std::string out;
  for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string FileName(const std::string& path) { return Lower(path.substr(path.find_last_of("\\/") + 1)); }

struct Value {
  const wchar_t* name;
  DWORD type;
  std::vector<BYTE> data;
};
Value Sz(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) { return {name, type, SzBytes(text)}; }
Value Word(const wchar_t* name, DWORD value) {
  return {name, REG_DWORD, {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)}};
}

struct State {
  const char* row;
  std::vector<Value> values;
};

std::vector<State> States() {
  const std::wstring sys = SystemFolder() + L"\\" + kSystemProgram;
  const std::wstring windows = WindowsFolder();
  return {
      {"program by its path", {Sz(L"ActionName", L"Rotate"), Sz(L"ApplicationPath", kRotor)}},
      {"unquoted path with blanks and arguments", {Sz(L"ApplicationPath", kRotor + L" -x \"a b\"")}},
      {"lower-case value names select the keyboard",
       {Sz(L"actionname", L"Virtual Keyboard"), Word(L"show", 0), Sz(L"applicationpath", kRotor)}},
      {"the name's text is case-sensitive", {Sz(L"ActionName", L"virtual keyboard"), Sz(L"ApplicationPath", kRotor)}},
      {"keyboard with a 2-byte binary Show", {Sz(L"ActionName", L"Virtual Keyboard"), {L"Show", kRegBinary, {1, 0}}}},
      {"keyboard with an unreadable Show",
       {Sz(L"ActionName", L"Virtual Keyboard"), {L"Show", kRegBinary, std::vector<BYTE>(8)}}},
      {"REG_EXPAND_SZ under SystemRoot",
       {Sz(L"ApplicationPath", L"%SystemRoot%\\system32\\" + std::wstring(kSystemProgram) + L" -e", REG_EXPAND_SZ)}},
      {"REG_EXPAND_SZ under ProgramFiles",
       {Sz(L"ApplicationPath", L"%ProgramFiles%\\Orvotek\\Orvo Jumpdeck\\rotor.exe", REG_EXPAND_SZ)}},
      {"REG_MULTI_SZ is no string", {{L"ApplicationPath", kRegMultiSz, SzBytes(kRotor + std::wstring(1, L'\0'))}}},
      {"blank before a quoted path", {Sz(L"ApplicationPath", L" \"" + kRotor + L"\" -x")}},
      {"a file that is no program", {Sz(L"ApplicationPath", windows + L"\\win.ini")}},
      {"a quoted missing program", {Sz(L"ApplicationPath", L"\"" + kProduct + L"missing.exe\" -x")}},
      {"bare name", {Sz(L"ApplicationPath", L"rotor")}},
      {"bare name with arguments", {Sz(L"ApplicationPath", L"rotor -x")}},
      {"System32 as keywatch sees it", {Sz(L"ApplicationPath", windows + L"\\system32\\" + kSystemProgram)}},
      {"Sysnative as keywatch sees it", {Sz(L"ApplicationPath", windows + L"\\Sysnative\\" + kSystemProgram)}},
      {"name alone", {Sz(L"ActionName", L"Nothing set")}},
  };
}

void WriteState(const State& state) {
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\" + kButtonKey);
  orvo::CreateKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\" + kButtonKey);
  for (const auto& value : state.values) PutValue(kButtonKey, value.name, value.type, value.data);
}

// A string field of one --list --json line, unescaped; empty when absent.
std::string JsonField(const std::string& line, const std::string& name) {
  const std::string mark = "\"" + name + "\": \"";
  const std::size_t at = line.find(mark);
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + mark.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    out += line[i];
  }
  return out;
}

struct Said {
  std::string action;   // program, keyboard, nothing
  std::string program;  // file name, lower case
  std::string by;
  std::string line;
};

Said Preview() {
  const ProgramRun run = RunSettings({L"--list", L"--json"});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::size_t at = run.out.find("\"kind\": \"bezel\", \"number\": 42,");
  if (at == std::string::npos) return {"(not listed)", "", "", run.out};
  const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
  const std::string program = JsonField(line, "program");
  return {JsonField(line, "action"), program.empty() ? "" : FileName(program), JsonField(line, "by"), line};
}

std::vector<BYTE> RawShow() {
  const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\" + kButtonKey, KEY_READ);
  std::vector<BYTE> data(64);
  DWORD size = static_cast<DWORD>(data.size());
  if (!key || ::RegQueryValueExW(key.get(), L"Show", nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return {};
  data.resize(size);
  return data;
}

class SettingsPreviewTest : public kwtest::ActionsTest {
 protected:
  void SetUp() override {
    kwtest::ActionsTest::SetUp();
    systemCopy_ = SystemFolder() + L"\\" + kSystemProgram;
    if (!::CopyFileW(kRotor.c_str(), systemCopy_.c_str(), FALSE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ACCESS_DENIED) GTEST_SKIP() << "a program in System32 needs an administrator's rights";
      FAIL() << "copy to System32: " << error;
    }
  }
  void TearDown() override {
    ::DeleteFileW(systemCopy_.c_str());
    kwtest::ActionsTest::TearDown();
  }

  // What a press of button 42 through the running keywatch did.
  Said Press() {
    Starts();
    const auto showBefore = RawShow();
    kwtest::SendKeywatch(2, 42);
    const auto starts = Starts();
    if (starts.size() > 1) ADD_FAILURE() << starts.size() << " programs started";
    if (!starts.empty()) return {"program", FileName(kwtest::Narrow(starts[0].image)), "", ""};
    if (RawShow() != showBefore) return {"keyboard", "", "", ""};
    return {"nothing", "", "", ""};
  }

  std::wstring systemCopy_;
};

TEST_F(SettingsPreviewTest, WhatTheSettingsSayIsWhatAPressDoes) {
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  const auto states = States();
  ASSERT_EQ(orvosim::FindMessageWindow(), nullptr) << "keywatch runs";
  std::vector<Said> local;
  for (const auto& state : states) {
    WriteState(state);
    local.push_back(Preview());
    EXPECT_EQ(local.back().by, "settings") << state.row << ": " << local.back().line;
  }

  StartReady();
  int programs = 0, keyboards = 0, nothings = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const State& state = states[i];
    WriteState(state);
    const Said answered = Preview();
    EXPECT_EQ(answered.by, "keywatch") << state.row << ": " << answered.line;
    const Said pressed = Press();
    EXPECT_EQ(answered.action, pressed.action) << state.row << " (keywatch's answer): " << answered.line;
    EXPECT_EQ(answered.program, pressed.program) << state.row << " (keywatch's answer): " << answered.line;
    EXPECT_EQ(local[i].action, pressed.action) << state.row << " (worked out here): " << local[i].line;
    EXPECT_EQ(local[i].program, pressed.program) << state.row << " (worked out here): " << local[i].line;
    programs += pressed.action == "program";
    keyboards += pressed.action == "keyboard";
    nothings += pressed.action == "nothing";
  }
  // The table covers all three outcomes, so agreement cannot come from one outcome alone.
  EXPECT_GE(programs, 4);
  EXPECT_GE(keyboards, 2);
  EXPECT_GE(nothings, 4);
}

// A setting whose press would start nothing is never saved silently: --set refuses it (exit 5)
// exactly when a press of it starts nothing, whatever the reason.
TEST_F(SettingsPreviewTest, SetRefusesExactlyWhatAPressWouldNotStart) {
  ASSERT_EQ(RunSettings({L"--defaults"}).exitCode, 0u);
  StartReady();
  const std::wstring windows = WindowsFolder();
  const std::wstring lines[] = {
      kRotor + L" -x",
      L" \"" + kRotor + L"\" -x",
      windows + L"\\win.ini",
      windows + L"\\Sysnative\\" + kSystemProgram,
      windows + L"\\system32\\" + kSystemProgram,
      L"rotor -q",
  };
  int refused = 0;
  for (const auto& line : lines) {
    WriteState({"line", {Sz(L"ApplicationPath", L"x")}});
    const ProgramRun run = RunSettings({L"--set", L"42", L"--bezel", line});
    const Said pressed = Press();
    const bool startsNothing = pressed.action == "nothing";
    EXPECT_EQ(run.exitCode, startsNothing ? 5u : 0u) << kwtest::Narrow(line) << "\n" << run.out << run.err;
    if (startsNothing) {
      refused += 1;
      EXPECT_NE(run.err.find("not saved"), std::string::npos) << run.err;
    }
  }
  EXPECT_GE(refused, 2);
}

// The preview query comes from any desktop program: a damaged query, or an asker that does
// not take its answer, costs keywatch's window no more than its answer time-out, and the
// window goes on serving.
TEST_F(SettingsPreviewTest, ADamagedQueryOrAHungAskerNeverHoldsKeywatch) {
  StartReady();
  const HWND keywatchWindow = orvosim::FindMessageWindow();
  ASSERT_NE(keywatchWindow, nullptr);
  const auto send = [&](HWND asker, std::vector<std::uint8_t> bytes, double& ms) {
    COPYDATASTRUCT copy = {orvo::kPressQueryTag, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR result = 0xdeadbeef;
    const auto begin = std::chrono::steady_clock::now();
    const LRESULT sent = ::SendMessageTimeoutW(keywatchWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(asker),
                                               reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 30000, &result);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    return sent ? result : DWORD_PTR{0xdeadbeef};
  };

  // An asker whose thread never takes a message again.
  std::atomic<HWND> hung{nullptr};
  std::atomic<bool> release{false};
  std::thread asker([&] {
    hung = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    while (!release) ::Sleep(50);  // no message is served here
    ::DestroyWindow(hung);
  });
  ASSERT_TRUE(orvosim::WaitFor([&] { return hung.load() != nullptr; }, 5000));

  const orvo::Entry entry{1, 8553, {orvo::StringValue(L"ApplicationPath", kRotor)}};
  double ms = 0;
  EXPECT_EQ(send(hung, orvo::EncodePressQuery(entry), ms), DWORD_PTR{FALSE});
  // The answer's time-out is 1 s; far more would mean the window waited for the asker.
  EXPECT_LT(ms, 10000.0) << "keywatch waited for a hung asker";
  release = true;
  asker.join();

  auto damaged = orvo::EncodePressQuery(entry);
  damaged.resize(damaged.size() - 3);
  EXPECT_EQ(send(hung, damaged, ms), DWORD_PTR{FALSE});
  EXPECT_EQ(send(hung, {}, ms), DWORD_PTR{FALSE});
  EXPECT_EQ(send(nullptr, orvo::EncodePressQuery(entry), ms), DWORD_PTR{FALSE});

  // Still serving: a press works as before.
  Starts();
  kwtest::SendKeywatch(2, 8553);
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(FileName(kwtest::Narrow(starts[0].image)), "rotor.exe");
}

}  // namespace
}  // namespace settingstest
