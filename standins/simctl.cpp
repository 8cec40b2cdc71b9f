// Command-line control of the simulated machine, for the harness and for people:
//   simctl fwbridge install|remove|start|stop|state|kill  (kill: ends its process, as a crash)
//   simctl answer <code> <hex bytes, or "" for empty> | noanswer <code> | delay <code> <ms>
//   simctl repeat <code> <times> | hold <code> <ms> | failcontrol <code> <error, 0 = none> | reset
//   simctl received | started | padlink | tabtip | clear
//   simctl padlink-record on|off
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "standins/sim-client.h"
#include "standins/sim-paths.h"

namespace {

// Keeps only hex digits and pairs them, so "0a 1B-ff" gives 0A 1B FF. An odd last digit is dropped
// ("abc" gives AB), and "" gives no bytes.
std::vector<std::uint8_t> ParseHex(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  std::wstring digits;
  for (wchar_t c : text) {
    if (std::iswxdigit(c)) digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::wcstoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

int PrintLines(const wchar_t* path) {
  for (const auto& line : orvosim::ReadRecordLines(path)) std::wprintf(L"%ls\n", line.c_str());
  return 0;
}

int Usage() {
  std::fwprintf(stderr, L"usage: see the comment at the top of simctl.cpp\n");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Exits with 1 when the verb is missing or unknown.
  if (argc < 2) return Usage();
  const std::wstring verb = argv[1];
  const std::wstring arg1 = argc > 2 ? argv[2] : L"";
  // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal: "0x80" is 128 and "010" is 8.
  // Text that is not a number gives 0. The code is parsed for every verb but used only by the
  // scenario verbs.
  const auto code = static_cast<std::uint32_t>(std::wcstoul(arg1.c_str(), nullptr, 0));
  // The third argument as a number, with the same bases; 0 when it is absent.
  const auto number = argc > 3 ? static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 0)) : 0;

  if (verb == L"fwbridge") {
    bool ok = false;
    // Each fwbridge subcommand maps to one helper; state prints the raw SCM state number, which is
    // 0 when the service is not installed.
    if (arg1 == L"install") ok = orvosim::InstallFwbridge();
    else if (arg1 == L"remove") ok = orvosim::RemoveFwbridge();
    else if (arg1 == L"start") ok = orvosim::StartFwbridge();
    else if (arg1 == L"stop") ok = orvosim::StopFwbridge();
    else if (arg1 == L"kill") ok = orvosim::KillFwbridgeProcess();
    else if (arg1 == L"state") { std::wprintf(L"%lu\n", orvosim::FwbridgeState()); return 0; }
    else return Usage();
    if (!ok) std::fwprintf(stderr, L"simctl: fwbridge %ls failed (%lu)\n", arg1.c_str(), ::GetLastError());
    return ok ? 0 : 1;
  }
  // Each scenario verb needs its exact argument count; a wrong count falls through to Usage.
  if (verb == L"answer" && argc == 4) { orvosim::SetAnswer(code, ParseHex(argv[3])); return 0; }
  if (verb == L"noanswer" && argc == 3) { orvosim::SetNoAnswer(code); return 0; }
  if (verb == L"delay" && argc == 4) { orvosim::SetAnswerDelay(code, number); return 0; }
  if (verb == L"repeat" && argc == 4) { orvosim::SetAnswerRepeat(code, number); return 0; }
  if (verb == L"hold" && argc == 4) { orvosim::SetAnswerHold(code, number); return 0; }
  if (verb == L"failcontrol" && argc == 4) { orvosim::SetControlError(code, number); return 0; }
  if (verb == L"reset") { orvosim::ResetFwbridgeScenario(); return 0; }
  if (verb == L"received") return PrintLines(orvosim::kReceivedLog);
  if (verb == L"started") return PrintLines(orvosim::kStartedLog);
  if (verb == L"padlink") return PrintLines(orvosim::kPadlinkLog);
  if (verb == L"tabtip") return PrintLines(orvosim::kTabtipLog);
  // Deletes all four record files, ignoring the result, so missing files are not an error.
  if (verb == L"clear") {
    for (const wchar_t* path : {orvosim::kReceivedLog, orvosim::kStartedLog, orvosim::kPadlinkLog, orvosim::kTabtipLog})
      orvosim::ClearRecord(path);
    return 0;
  }
  // Any word other than "on" turns recording off.
  if (verb == L"padlink-record" && argc == 3) { orvosim::SetPadlinkRecording(arg1 == L"on"); return 0; }
  return Usage();
}
