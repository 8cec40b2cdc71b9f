// Soak run of the installed keywatch on the simulated machine: a flood from four sender
// processes, the faults of the bridge, the answer folder, the registry and the popup's files,
// and a long run with resource figures. Prints tab-separated lines for scripts/soak.sh:
//   row <section> <figure> <value>       check <name> held|FAILED <what was seen>
//   soak.exe run short|full       soak.exe send <sender> <count> <presses>  (one flood sender)
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"
#include "tests/soak/soak-measure.h"
#include "keywatch/control-codes.h"

namespace {

// keywatch's bound on one exchange: no exchange waits for its answer longer than this after
// its send. A window busier than this plus 100 ms is unresponsive.
constexpr double kExchangeBoundMs = kAnswerBoundMs;
// Used by the probe checks and by each fault's send-duration check. A figure equal to the limit
// still passes, since every comparison against it is "<=".
constexpr double kUnresponsiveLimitMs = kExchangeBoundMs + 100.0;
// keywatch.exe, adaptalert.exe and the Images folder are looked up under this folder, and it is
// also keywatch's working directory.
constexpr wchar_t kProductFolder[] = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck";
// Registry cache under HKEY_CURRENT_USER. ReadData snapshots it, the fault cases delete it, and
// SetAdapterState writes CommandType0f into it.
constexpr wchar_t kDataKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Data";
constexpr wchar_t kEventKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event";
// The one button whose values the Event-tree cases overwrite. It exists only after a press has
// written the default tree, which is why those cases send one first.
constexpr wchar_t kRotorButtonKey[] = L"Software\\Orvotek\\Orvo Jumpdeck\\Event\\Bezel Button\\8553";
// Given to fwbridge as the answer to code 132, low byte first, so that a hotkey press only writes
// the Event defaults and starts nothing.
constexpr std::uint32_t kHotkeyNumberWithoutAction = 0x3039;

// Every Check adds to g_checks, and g_failed decides RunSoak's exit code.
int g_checks = 0;
int g_failed = 0;

// One tab-separated row, flushed at once so a script reading the pipe sees rows in order even if
// the run hangs or is killed later.
void Row(const char* section, const std::string& name, const std::string& value) {
  std::printf("row\t%s\t%s\t%s\n", section, name.c_str(), value.c_str());
  std::fflush(stdout);
}

// Returns `held` so a caller can stop early on a failed precondition, as RunSoak and RunTime do.
bool Check(const std::string& name, bool held, const std::string& seen) {
  ++g_checks;
  if (!held) ++g_failed;
  std::printf("check\t%s\t%s\t%s\n", name.c_str(), held ? "held" : "FAILED", seen.c_str());
  std::fflush(stdout);
  return held;
}

std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f ms", ms);
  return text;
}

// Milliseconds from the performance counter. Only differences between two calls are used, so the
// counter's origin does not matter.
double NowMs() {
  LARGE_INTEGER frequency, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// --- the flood's messages ------------------------------------------------------------------

struct Message {
  std::uint32_t wparam;
  std::uint32_t lparam;
};

// What each kind of message asks of fwbridge with the scenario set in SetLoadScenario.
std::vector<std::uint32_t> CodesFor(const Message& m) {
  // Each mapping gives the codes fwbridge should receive under the SetLoadScenario answers. Any
  // other message, including the do-nothing entries of the mix, yields no code, so RunLoad expects
  // nothing from it.
  if (m.wparam == 1 && m.lparam == 3) return {145};
  if (m.wparam == 1 && m.lparam == 4) return {131};
  if (m.wparam == 1 && m.lparam == 5) return {134};
  if (m.wparam == 1 && m.lparam == 7) return {148, 201};  // CommandType32 answers 01: on
  // Both lparam forms of the same external hotkey lead to code 132.
  if (m.wparam == 255 && (m.lparam == 0x41010001 || m.lparam == 0xC1010001)) return {132};
  return {};
}

// Sender `sender`'s list: `presses` bezel presses spread evenly, the rest a fixed mix of
// external codes, firmware events 3, 5, 7 and messages that do nothing.
std::vector<Message> FloodList(int sender, int count, int presses) {
  // Entries are drawn pseudo-randomly from these 16. Repeated entries such as {1, 5} and {1, 3}
  // weight those messages more.
  static const Message kMix[] = {
      {255, 0x41010001}, {1, 3},          {1, 5},  {255, 0xC1010001}, {1, 7},          {0, 4},
      {1, 5},            {255, 0x12345678}, {1, 3}, {6, 1},           {1, 0x01250001}, {254, 7},
      {5, 2},            {1, 2},          {1, 7},  {4, 1},
  };
  std::vector<Message> list;
  // Spacing of the presses: with count 500 and presses 10, `every` is 50 and presses fall at i =
  // 25, 75, ..., 475. With no presses the condition below never uses `every`.
  const int every = presses > 0 ? count / presses : count + 1;
  // A fixed seed mixed with the sender number, so each sender gets its own list and the list is
  // the same on every run. RunLoad rebuilds the same lists to know the expected codes.
  std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(sender);
  for (int i = 0; i < count; ++i) {
    // The `i / every < presses` term stops extra presses when count is not a multiple of presses.
    // For example, count 505 with presses 10 still gives exactly ten.
    if (presses > 0 && i % every == every / 2 && i / every < presses) {
      list.push_back({1, 4});
      continue;
    }
    // A linear congruential step. It is skipped on press slots, so the sequence of mix entries
    // drawn is the same whatever the press count.
    state = state * 1664525u + 1013904223u;
    // The upper bits are used, because the low bits of such a generator repeat with short periods.
    list.push_back(kMix[(state >> 16) % std::size(kMix)]);
  }
  return list;
}

// Child-process entry for `soak send`. Its exit code is the number of failed sends, which RunLoad
// reads back.
int RunSender(int sender, int count, int presses) {
  const HWND window = orvosim::FindMessageWindow();
  // 255 means the window was not found. Capping failures at 254 below keeps that value distinct.
  if (!window) return 255;
  const UINT message = orvosim::KeywatchMessage();
  int failed = 0;
  for (const Message& m : FloodList(sender, count, presses)) {
    DWORD_PTR ignored = 0;
    // The lparam goes through int32 so that values with the top bit set, like 0xC1010001, are
    // sign-extended into LPARAM. Keywatch::Send does the same.
    if (!::SendMessageTimeoutW(window, message, m.wparam, static_cast<LPARAM>(static_cast<std::int32_t>(m.lparam)),
                               SMTO_NORMAL, 30000, &ignored))
      ++failed;
  }
  return std::min(failed, 254);
}

// --- keywatch and the machine --------------------------------------------------------------

class Keywatch {
public:
  // Starts keywatch from the install folder. It returns true only once the message window exists
  // and answers a WM_NULL within 200 ms, and gives up after 20 s.
  bool Start() {
    const std::wstring path = std::wstring(kProductFolder) + L"\\keywatch.exe";
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, kProductFolder,
                          &startup, &info))
      return false;
    // The thread handle is not needed; wrapping it closes it when Start returns.
    orvo::ScopedHandle thread(info.hThread);
    process_.reset(info.hProcess);
    pid_ = info.dwProcessId;
    // window_ is set inside the predicate, so on success it holds the window that answered.
    return orvosim::WaitFor(
        [&] {
          window_ = orvosim::FindMessageWindow();
          DWORD_PTR ignored = 0;
          return window_ && ::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 200, &ignored);
        },
        20000);
  }
  // Asks keywatch to exit through its window. nullopt means it did not end within 10 s and was
  // terminated with code 99.
  std::optional<DWORD> Exit() {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window_, WM_COMMAND, 105, 0, SMTO_NORMAL, 5000, &ignored);
    if (::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.get(), 99);
      return std::nullopt;
    }
    // Preset so that a failed GetExitCodeProcess does not read as exit code 0.
    DWORD code = 0xdeadbeef;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  // A zero-timeout wait on the process handle: WAIT_TIMEOUT means the handle is not yet signalled,
  // so the process is still running.
  bool Alive() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  // The same window as at start, and its loop answers within the bound.
  bool Serves(double* waitedMs = nullptr) const {
    // Also requires FindMessageWindow to still return the window found at start, so a replaced
    // window counts as not serving.
    DWORD_PTR ignored = 0;
    const double before = NowMs();
    const bool answered = orvosim::FindMessageWindow() == window_ &&
                          ::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
    // The wait is reported whether or not the send succeeded. A failed send with the 10 s timeout
    // shows up near 10000 ms.
    if (waitedMs) *waitedMs = NowMs() - before;
    return answered && Alive();
  }
  // A synchronous WM_KEYWATCH; its duration in ms, or a negative value when it failed.
  double Send(std::uint32_t wparam, std::uint32_t lparam) const {
    // The 30 s timeout lies far above the exchange bound, so a slow exchange is measured rather
    // than cut short. Callers compare the result against kUnresponsiveLimitMs.
    DWORD_PTR ignored = 0;
    const double before = NowMs();
    if (!::SendMessageTimeoutW(window_, orvosim::KeywatchMessage(), wparam,
                               static_cast<LPARAM>(static_cast<std::int32_t>(lparam)), SMTO_NORMAL, 30000, &ignored))
      return -1.0;
    return NowMs() - before;
  }
  HANDLE Process() const { return process_.get(); }
  DWORD Pid() const { return pid_; }
  HWND Window() const { return window_; }

private:
  // Owns the process handle for the object's life; Exit and Alive wait on it.
  orvo::ScopedHandle process_;
  DWORD pid_ = 0;
  HWND window_ = nullptr;
};

using DataSnapshot = std::map<std::wstring, std::vector<std::uint8_t>>;

// Snapshot of every value under the Data key, by name. It is empty when the key is missing, which
// the Data-key fault relies on.
DataSnapshot ReadData() {
  DataSnapshot values;
  const auto key = orvo::OpenKey(HKEY_CURRENT_USER, kDataKey, KEY_READ);
  if (!key) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    // Enumeration stops at the first call that does not succeed, normally when the index passes
    // the last value.
    if (::RegEnumValueW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // A value that cannot be read as binary is stored as the single byte 0xEE, so it still shows
    // as a change against a readable one.
    values[name] = orvo::ReadBinaryValue(key.get(), name).value_or(std::vector<std::uint8_t>{0xEE});
  }
  return values;
}

// Two lowercase hex digits per byte with no separators: {0x41, 0x05} becomes "4105".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char two[4];
  for (auto b : bytes) {
    std::snprintf(two, sizeof(two), "%02x", b);
    text += two;
  }
  return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The values of `before` that `after` lost or changed, except those named in `refreshed`.
std::string DataChanges(const DataSnapshot& before, const DataSnapshot& after,
                        const std::vector<std::wstring>& refreshed = {}) {
  // Values present only in `after` are not reported. Only the loss or change of what `before` had
  // counts.
  std::string changes;
  for (const auto& [name, bytes] : before) {
    // Skips values the fault's own exchange rewrites, since their change is expected.
    if (std::find(refreshed.begin(), refreshed.end(), name) != refreshed.end()) continue;
    const auto it = after.find(name);
    if (it == after.end()) changes += Narrow(name) + " lost; ";
    else if (it->second != bytes) changes += Narrow(name) + " " + Hex(bytes) + "->" + Hex(it->second) + "; ";
  }
  return changes;
}

// Counts only entries from index `from` on, so codes received before a section started are left
// out.
std::map<std::uint32_t, int> CodeCounts(const std::vector<std::uint32_t>& codes, std::size_t from) {
  std::map<std::uint32_t, int> counts;
  for (std::size_t i = from; i < codes.size(); ++i) ++counts[codes[i]];
  return counts;
}

// Counts recorded program starts whose parent is `pid` and whose image path ends, ignoring case,
// in `imageTail`. The leading backslash in the tails passed keeps a longer file name with the same
// ending from matching.
int StartsBy(DWORD pid, const wchar_t* imageTail) {
  int n = 0;
  for (const auto& start : orvosim::StartedPrograms()) {
    const auto& image = start.image;
    const std::wstring tail(imageTail);
    if (start.parentPid == pid && image.size() >= tail.size() &&
        _wcsicmp(image.c_str() + image.size() - tail.size(), tail.c_str()) == 0)
      ++n;
  }
  return n;
}

// Starts from the reset scenario, then fixes the three answers that the flood's expected codes
// depend on.
void SetLoadScenario() {
  orvosim::ResetFwbridgeScenario();
  orvosim::SetAnswer(145, {0x00, 0x00, 0x00, 0x00});  // adapter fine: no popup during the flood
  orvosim::SetAnswer(148, {0x01, 0x00, 0x00, 0x00});  // switch on: event 7 ends in code 201
  // The hotkey number in two little-endian bytes, padded with zeros to four.
  orvosim::SetAnswer(132, {kHotkeyNumberWithoutAction & 0xff, kHotkeyNumberWithoutAction >> 8, 0, 0});
}

struct Percentiles {
  double worst = 0, p99 = 0;
  std::size_t count = 0;
};
// Takes the vector by value because it sorts it. p99 is the element at 0.99 × count, capped at the
// last: with 200 waits it is index 198, with one wait index 0. An empty list gives zeros and count
// 0, which the callers treat as a failure.
Percentiles Summarise(std::vector<double> waits) {
  Percentiles p;
  p.count = waits.size();
  if (waits.empty()) return p;
  std::sort(waits.begin(), waits.end());
  p.worst = waits.back();
  p.p99 = waits[std::min(waits.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(waits.size())))];
  return p;
}

// WM_NULL probes from their own thread while `running` holds.
class Prober {
public:
  // thread_ is declared last, so the thread starts only after window_, running_, waits_ and
  // unanswered_ are initialised.
  explicit Prober(HWND window) : window_(window), thread_([this] { Loop(); }) {}
  // Stop joins only a joinable thread, so destroying a Prober that was already stopped does
  // nothing more.
  ~Prober() { Stop(); }
  // The waits are copied out only after the join, when the probing thread no longer writes them.
  std::vector<double> Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return waits_;
  }
  // The callers read this after Stop, when the probe thread has ended.
  int Unanswered() const { return unanswered_; }

private:
  void Loop() {
    while (running_) {
      DWORD_PTR ignored = 0;
      const double before = NowMs();
      // A probe that times out after 10 s still records its wait. It therefore counts both in the
      // worst figure and in the unanswered count.
      if (!::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored)) ++unanswered_;
      waits_.push_back(NowMs() - before);
      ::Sleep(15);  // pacing only: the probe must not become part of the load
    }
  }
  HWND window_;
  // Atomic because Stop writes it from another thread while Loop reads it.
  std::atomic<bool> running_{true};
  std::vector<double> waits_;
  int unanswered_ = 0;
  std::thread thread_;
};

// --- load ----------------------------------------------------------------------------------

void RunLoad(Keywatch& kw, bool shortRun) {
  // Short run: 4 senders × 500 messages with 10 presses each. Full run: 4 × 5000 with 60 each.
  const int perSender = shortRun ? 500 : 5000;
  const int pressesPerSender = shortRun ? 10 : 60;
  constexpr int kSenders = 4;
  SetLoadScenario();
  // Baselines are taken before the flood so that only this section's codes, starts and CPU time
  // are counted.
  const std::size_t codesBefore = orvosim::ReceivedCodes().size();
  const int startsBefore = StartsBy(kw.Pid(), L"\\rotor.exe");
  const auto cpuBefore = soak::CpuMilliseconds(kw.Process());

  // The expected codes come from rebuilding each sender's deterministic list here, not from
  // anything the senders report.
  std::map<std::uint32_t, int> expected;
  int presses = 0;
  for (int s = 0; s < kSenders; ++s) {
    for (const Message& m : FloodList(s, perSender, pressesPerSender)) {
      for (std::uint32_t code : CodesFor(m)) ++expected[code];
      if (m.wparam == 1 && m.lparam == 4) ++presses;
    }
  }

  // The senders are this same program, started again in `send` mode.
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<orvo::ScopedHandle> senders;
  // Probing starts before the senders, so the window's answers are measured across the whole
  // flood.
  Prober prober(kw.Window());
  const double began = NowMs();
  for (int s = 0; s < kSenders; ++s) {
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" send " + std::to_wstring(s) + L" " +
                               std::to_wstring(perSender) + L" " + std::to_wstring(pressesPerSender);
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    // A sender that fails to start is simply missing from `senders`. The delivery check catches
    // this through their count.
    if (::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      orvo::ScopedHandle thread(info.hThread);
      senders.emplace_back(info.hProcess);
    }
  }
  int failedSends = 0;
  bool allEnded = true;
  for (auto& sender : senders) {
    // Each sender gets up to 5 minutes. A sender that has not ended adds nothing to failed sends
    // but fails the check through allEnded.
    if (::WaitForSingleObject(sender.get(), 300000) != WAIT_OBJECT_0) {
      allEnded = false;
      continue;
    }
    // Stays 255 if the exit code cannot be read, the same value a sender gives when it found no
    // window.
    DWORD code = 255;
    ::GetExitCodeProcess(sender.get(), &code);
    failedSends += static_cast<int>(code);
  }
  const double floodMs = NowMs() - began;
  const auto waits = prober.Stop();
  const auto cpuAfter = soak::CpuMilliseconds(kw.Process());
  const int messages = kSenders * perSender;

  Row("load", "messages sent (4 senders)", std::to_string(messages) + " in " + Ms(floodMs));
  Check("load: every sender ran and every send was delivered",
        senders.size() == kSenders && allEnded && failedSends == 0,
        std::to_string(senders.size()) + " senders, " + std::to_string(failedSends) + " failed sends");

  // Answers are written after the control code is recorded; the record is complete once the
  // last sender's send has returned, but allow the file system a moment to show it.
  std::map<std::uint32_t, int> got;
  // Waits up to 5 s for the counts to match. On a timeout, `got` keeps the last counts read, and
  // the lines below break them down.
  orvosim::WaitFor([&] { got = CodeCounts(orvosim::ReceivedCodes(), codesBefore); return got == expected; }, 5000);
  int lost = 0, twice = 0;
  std::string detail;
  // For each expected code, a shortfall counts as lost and an excess as sent twice. For example,
  // getting 9 of 10 adds 1 lost.
  for (const auto& [code, n] : expected) {
    const int g = got.count(code) ? got[code] : 0;
    if (g < n) lost += n - g;
    if (g > n) twice += g - n;
    detail += std::to_string(code) + ":" + std::to_string(g) + "/" + std::to_string(n) + " ";
  }
  // A code that was not expected at all counts wholly as surplus.
  for (const auto& [code, g] : got) {
    if (!expected.count(code)) {
      twice += g;
      detail += std::to_string(code) + ":" + std::to_string(g) + "/0 ";
    }
  }
  Row("load", "codes at fwbridge (got/expected)", detail);
  Check("load: no message lost (every code that should reach fwbridge did)", lost == 0,
        std::to_string(lost) + " missing");
  Check("load: no code sent twice", twice == 0, std::to_string(twice) + " surplus");

  int starts = 0;
  // Waits up to 60 s for at least one start per press. More starts than presses still fail the
  // equality check below.
  orvosim::WaitFor([&] { return (starts = StartsBy(kw.Pid(), L"\\rotor.exe") - startsBefore) >= presses; }, 60000);
  Row("load", "programs started / button presses", std::to_string(starts) + " / " + std::to_string(presses));
  Check("load: one program started per button press", starts == presses,
        std::to_string(starts) + " started for " + std::to_string(presses) + " presses");

  const Percentiles p = Summarise(waits);
  Row("load", "WM_NULL probe wait, worst", Ms(p.worst) + " (" + std::to_string(p.count) + " probes)");
  Row("load", "WM_NULL probe wait, p99", Ms(p.p99));
  // A single probe over the limit fails this check, and so does any probe that got no answer at
  // all.
  Check("load: window never unresponsive beyond the exchange bound + 100 ms",
        p.count > 0 && p.worst <= kUnresponsiveLimitMs && prober.Unanswered() == 0,
        "worst " + Ms(p.worst) + ", limit " + Ms(kUnresponsiveLimitMs) + ", unanswered " +
            std::to_string(prober.Unanswered()));
  if (cpuBefore && cpuAfter) {
    char text[64];
    // Per-message CPU time: 800 ms over 2000 messages prints 0.400 ms. Both figures must exist,
    // since the platform may give none for another process.
    std::snprintf(text, sizeof(text), "%.3f ms (%.0f ms over %d)", (*cpuAfter - *cpuBefore) / messages,
                  *cpuAfter - *cpuBefore, messages);
    Row("load", "keywatch CPU time per message", text);
  } else {
    Row("load", "keywatch CPU time per message", "n/a (GetProcessTimes gives no time for another process here)");
  }
}

// --- faults --------------------------------------------------------------------------------

// The outcome every fault shares: the window kept and serving, a send that returned within the
// bound, and a later exchange that works once the bridge is back.
void CheckServesAfter(const char* fault, Keywatch& kw, double sendMs) {
  // Probes with WM_NULL after the fault, then judges the send duration the caller measured. A
  // negative duration means the send failed.
  double waited = 0;
  const bool serves = kw.Serves(&waited);
  Check(std::string(fault) + ": keywatch kept its window and serves", serves,
        serves ? "WM_NULL answered in " + Ms(waited) : "no answer, alive " + std::to_string(kw.Alive()));
  Check(std::string(fault) + ": the request returned within the exchange bound + 100 ms",
        sendMs >= 0 && sendMs <= kUnresponsiveLimitMs, sendMs < 0 ? "send failed" : Ms(sendMs));
}

// Firmware event 5 refreshes CommandType05 with a fresh marker answer; true when it arrived.
bool ExchangeWorks(Keywatch& kw, std::uint8_t marker, std::string* seen) {
  // Each call sets a new marker as the first answer byte, so an older CommandType05 cannot satisfy
  // the check.
  orvosim::SetAnswer(134, {marker, 0x05, 0x00, 0x00});
  // The registry is read as soon as the synchronous send returns, so the value must already be
  // stored by then.
  const double ms = kw.Send(1, 5);
  const auto data = ReadData();
  const auto it = data.find(L"CommandType05");
  const bool ok = it != data.end() && it->second == std::vector<std::uint8_t>{marker, 0x05, 0x00, 0x00};
  *seen = "CommandType05=" + (it == data.end() ? std::string("absent") : Hex(it->second)) + " after " + Ms(ms);
  return ok;
}

void CheckLaterExchange(const char* fault, Keywatch& kw, std::uint8_t marker) {
  std::string seen;
  Check(std::string(fault) + ": a later exchange works", ExchangeWorks(kw, marker, &seen), seen);
}

// Also fails when `before` is empty, so a fault run against an empty cache cannot pass unnoticed.
// RunLoad's flood fills the cache first.
void CheckDataSurvived(const char* fault, const DataSnapshot& before, const std::vector<std::wstring>& refreshed = {}) {
  const std::string changes = DataChanges(before, ReadData(), refreshed);
  Check(std::string(fault) + ": cached Data values survive", changes.empty() && !before.empty(),
        changes.empty() ? std::to_string(before.size()) + " values unchanged" : changes);
}

// A killed service may take a moment to reach SERVICE_STOPPED. The start is tried after up to 10
// s, whether or not that state was reached.
bool RestartFwbridge() {
  orvosim::WaitFor([] { return orvosim::FwbridgeState() == SERVICE_STOPPED; }, 10000);
  return orvosim::StartFwbridge();
}

// keywatch keeps a change notification on the answer folder for a moment after each exchange;
// a folder deleted meanwhile is pending deletion until keywatch lets go of it.
bool RemoveAnswerFolder() {
  // Succeeds only if the folder is actually gone within 3 s, not merely marked for deletion.
  return ::RemoveDirectoryW(orvosim::kAnswerFolder) &&
         orvosim::WaitFor([] { return ::GetFileAttributesW(orvosim::kAnswerFolder) == INVALID_FILE_ATTRIBUTES; },
                          3000);
}

void RunFaults(Keywatch& kw, bool shortRun) {
  // Sets the same answers as the flood, so codes and stored values follow the load section's
  // scenario.
  SetLoadScenario();
  // Raised before each later-exchange check, giving 0x41 to 0x46 across the cases, so no check can
  // pass on an earlier case's value.
  std::uint8_t marker = 0x40;

  {  // the bridge's process dies while keywatch waits for its answer
    const char* f = "fwbridge killed mid-answer";
    const auto before = ReadData();
    // The 1.5 s delay on code 145 keeps the answer pending long enough to kill the service between
    // request and answer.
    orvosim::SetAnswerDelay(145, 1500);
    const std::size_t codesBefore = orvosim::ReceivedCodes().size();
    double sendMs = -1;
    // The send blocks until keywatch returns, so it runs on its own thread while this one kills
    // the service.
    std::thread sender([&] { sendMs = kw.Send(1, 3); });
    // Growth of the received codes shows the request reached fwbridge, so its answer is now
    // pending.
    const bool pending = orvosim::WaitFor([&] { return orvosim::ReceivedCodes().size() > codesBefore; }, 5000);
    const bool killed = pending && orvosim::KillFwbridgeProcess();
    sender.join();
    Check(std::string(f) + ": the process was killed while the answer was pending", pending && killed,
          "pending " + std::to_string(pending) + ", killed " + std::to_string(killed));
    CheckServesAfter(f, kw, sendMs);
    CheckDataSurvived(f, before);
    // Cleared before the restart so later exchanges are answered without delay.
    orvosim::SetAnswerDelay(145, 0);
    const bool back = RestartFwbridge();
    Check(std::string(f) + ": the service starts again", back, "state " + std::to_string(orvosim::FwbridgeState()));
    CheckLaterExchange(f, kw, ++marker);
  }
  {  // removed and created again while keywatch runs
    const char* f = "fwbridge removed and re-created";
    const auto before = ReadData();
    const bool removed = orvosim::RemoveFwbridge();
    // One request while the service is absent; CheckServesAfter judges its duration.
    const double sendMs = kw.Send(1, 5);
    CheckServesAfter(f, kw, sendMs);
    CheckDataSurvived(f, before);
    // Each step runs only after the one before it succeeded.
    const bool back = removed && orvosim::InstallFwbridge() && orvosim::StartFwbridge();
    Check(std::string(f) + ": removed, then installed and running", back,
          "removed " + std::to_string(removed) + ", state " + std::to_string(orvosim::FwbridgeState()));
    CheckLaterExchange(f, kw, ++marker);
  }
  {  // stopped for a while: every request is refused quietly, none waits
    const char* f = "fwbridge stopped";
    const DWORD stopMs = shortRun ? 5000 : 60000;
    const auto before = ReadData();
    const std::size_t codesBefore = orvosim::ReceivedCodes().size();
    const bool stopped = orvosim::StopFwbridge();
    double worst = 0;
    int sends = 0, failed = 0;
    // The outage lasts 5 s on a short run and 60 s on a full one.
    const ULONGLONG end = ::GetTickCount64() + stopMs;
    // Cycles through requests that would all reach fwbridge, including a bezel press.
    static const Message kAsks[] = {{1, 3}, {1, 4}, {1, 5}, {1, 7}, {255, 0x41010001}};
    while (::GetTickCount64() < end) {
      const Message& m = kAsks[sends % std::size(kAsks)];
      const double ms = kw.Send(m.wparam, m.lparam);
      if (ms < 0) ++failed;
      // A failed send returns -1 and does not raise `worst`; it is counted in `failed` instead.
      worst = std::max(worst, ms);
      ++sends;
      ::Sleep(50);  // pacing of the requests during the outage
    }
    Row("faults", "requests while fwbridge was stopped", std::to_string(sends) + " over " + std::to_string(stopMs / 1000) +
                                                            " s, worst " + Ms(worst));
    Check(std::string(f) + ": stopped, and no code reached it meanwhile",
          stopped && orvosim::ReceivedCodes().size() == codesBefore,
          "stopped " + std::to_string(stopped) + ", codes received " +
              std::to_string(orvosim::ReceivedCodes().size() - codesBefore));
    // Any failed send is passed on as -1, so the check reports "send failed".
    CheckServesAfter(f, kw, failed ? -1.0 : worst);
    CheckDataSurvived(f, before);
    Check(std::string(f) + ": the service starts again", orvosim::StartFwbridge(),
          "state " + std::to_string(orvosim::FwbridgeState()));
    CheckLaterExchange(f, kw, ++marker);
  }
  {  // the answer folder deleted: the bridge makes it again
    const char* f = "Data folder deleted";
    const auto before = ReadData();
    ::DeleteFileW(orvosim::kAnswerFile);
    const bool gone = RemoveAnswerFolder();
    Check(std::string(f) + ": the folder is gone", gone, "error " + std::to_string(::GetLastError()));
    std::string seen;
    const double began = NowMs();
    const bool works = ExchangeWorks(kw, ++marker, &seen);
    CheckServesAfter(f, kw, NowMs() - began);
    Check(std::string(f) + ": the next exchange works", works, seen);
    // CommandType05 is excluded because this case's own exchange rewrites it.
    CheckDataSurvived(f, before, {L"CommandType05"});
  }
  {  // a file where the folder should be: no answer can be written, the exchange times out
    const char* f = "Data folder replaced by a file";
    const auto before = ReadData();
    ::DeleteFileW(orvosim::kAnswerFile);
    // Its result is not checked. If the folder stayed, the file creation below would fail, and the
    // planted check would report it.
    RemoveAnswerFolder();
    // Creates a plain file at the folder's path, so the bridge has nowhere to write answers.
    orvo::ScopedFile file(::CreateFileW(orvosim::kAnswerFolder, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    // Read before reset closes the handle, so no handle on the file stays open during the
    // exchange.
    const bool planted = static_cast<bool>(file);
    file.reset();
    Check(std::string(f) + ": the file is in place", planted, "error " + std::to_string(::GetLastError()));
    // The marker 0x99 is never expected later; this exchange should get no answer.
    orvosim::SetAnswer(134, {0x99, 0x05, 0x00, 0x00});
    const double sendMs = kw.Send(1, 5);
    CheckServesAfter(f, kw, sendMs);
    CheckDataSurvived(f, before);
    ::DeleteFileW(orvosim::kAnswerFolder);
    // That exchange got no answer: its code stays outstanding for kLateWindowMs, and an
    // exchange meanwhile waits for its late answer rather than send (none can come here).
    ::Sleep(kLateWindowMs);
    CheckLaterExchange(f, kw, ++marker);
  }
  {  // the cache key deleted under keywatch: the next store makes it again
    const char* f = "Data key deleted";
    // Deleted with no exchange in flight; the next exchange must create the key and its value
    // again.
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey);
    // ReadData returns an empty snapshot both for a missing key and for a key with no values.
    Check(std::string(f) + ": the key is gone", ReadData().empty(), std::to_string(ReadData().size()) + " values");
    std::string seen;
    const double began = NowMs();
    const bool works = ExchangeWorks(kw, ++marker, &seen);
    CheckServesAfter(f, kw, NowMs() - began);
    Check(std::string(f) + ": the next exchange creates it again", works, seen);
  }
  {  // Event-tree values of the wrong type, empty and 1 MB long, on the button fwbridge names
    orvosim::ResetFwbridgeScenario();  // 131 answers 8553: the rotor button
    kw.Send(255, 0x41010001);          // any press writes the default tree first
    struct Case {
      const char* name;
      DWORD type;
      std::vector<std::uint8_t> data;
      int expectedStarts;  // -1: any, as long as keywatch survives
    };
    // Two MiB of UTF-16. Every even byte is 'A' and every odd byte 0, and the last two bytes stay
    // 0 as the terminator, giving 1,048,575 characters.
    std::vector<std::uint8_t> huge((1u << 20) * 2, 0);
    for (std::size_t i = 0; i + 2 < huge.size(); i += 2) huge[i] = 'A';
    // A lone UTF-16 terminator: an empty REG_SZ string.
    const std::vector<std::uint8_t> empty = {0, 0};
    const Case cases[] = {
        {"ApplicationPath of type REG_DWORD", REG_DWORD, {7, 0, 0, 0}, 0},
        {"ApplicationPath empty", REG_SZ, empty, 0},
        {"ApplicationPath 1 MB long", REG_SZ, huge, 0},
        {"ActionName of type REG_DWORD", REG_DWORD, {7, 0, 0, 0}, 1},
        {"ActionName 1 MB long", REG_SZ, huge, 1},
    };
    for (const Case& c : cases) {
      const std::string f = std::string("Event tree: ") + c.name;
      // Each case starts from a freshly written default tree, so one case's planted value cannot
      // affect the next.
      orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
      kw.Send(255, 0x41010001);  // hotkey without action: only writes the defaults
      {
        auto key = orvo::OpenKey(HKEY_CURRENT_USER, kRotorButtonKey, KEY_SET_VALUE);
        // rfind at position 0 tests for the prefix, so both ActionName cases write ActionName and
        // the others write ApplicationPath.
        const wchar_t* value = std::string(c.name).rfind("ActionName", 0) == 0 ? L"ActionName" : L"ApplicationPath";
        // A missing key is reported as ERROR_FILE_NOT_FOUND through the same planted check.
        const LONG set = key ? ::RegSetValueExW(key.get(), value, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size()))
                             : ERROR_FILE_NOT_FOUND;
        Check(f + ": planted", set == ERROR_SUCCESS, "RegSetValueExW " + std::to_string(set));
      }
      const int startsBefore = StartsBy(kw.Pid(), L"\\rotor.exe");
      const double sendMs = kw.Send(1, 4);
      CheckServesAfter(f.c_str(), kw, sendMs);
      int starts = 0;
      // Where starts are expected, waits up to 15 s for them. Too many starts still fail the
      // equality check.
      if (c.expectedStarts > 0) {
        orvosim::WaitFor([&] { return (starts = StartsBy(kw.Pid(), L"\\rotor.exe") - startsBefore) >= c.expectedStarts; },
                         15000);
      } else {
        // A start shows up within a second or so; a control press of the hotkey, whose program
        // is known to start, marks the point by which a stray start would have shown too.
        orvosim::SetAnswer(132, {0x31, 0x01, 0x00, 0x00});
        const int controlBefore = StartsBy(kw.Pid(), L"\\specsheet.exe");
        kw.Send(255, 0x41010001);
        orvosim::WaitFor([&] { return StartsBy(kw.Pid(), L"\\specsheet.exe") > controlBefore; }, 15000);
        // Counted only after the control start appeared, or after 15 s if it never did.
        starts = StartsBy(kw.Pid(), L"\\rotor.exe") - startsBefore;
        // Restores the load scenario's answer, so later hotkey presses again start nothing.
        orvosim::SetAnswer(132, {kHotkeyNumberWithoutAction & 0xff, kHotkeyNumberWithoutAction >> 8, 0, 0});
      }
      Check(f + ": programs started as the value allows", starts == c.expectedStarts,
            std::to_string(starts) + " started, " + std::to_string(c.expectedStarts) + " expected");
    }
    // With the tree deleted, the press rewrites the defaults and must start the rotor program
    // again.
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
    const int startsBefore = StartsBy(kw.Pid(), L"\\rotor.exe");
    kw.Send(1, 4);
    const bool started =
        orvosim::WaitFor([&] { return StartsBy(kw.Pid(), L"\\rotor.exe") > startsBefore; }, 15000);
    Check("Event tree restored: the next press starts its program", started, std::to_string(started));
  }
}

// --- the adapter warning -------------------------------------------------------------------

struct Popup {
  bool seen = false;
  bool windowShown = false;
  // nullopt when the popup did not end within 30 s.
  std::optional<DWORD> exitCode;
  // Measured from opening the process to its end, or to the 30 s limit.
  double lifeMs = 0;
  // Taken only once the window is visible; otherwise it keeps its default.
  soak::ResourceSample sample;
};

// Returns the first process in a Toolhelp snapshot that has parent `parent`, the given file name
// (case ignored) and a pid not in `known`, or 0 if none matches. Skipping known pids keeps an
// earlier popup from being taken for the new one.
DWORD FindChild(DWORD parent, const wchar_t* image, const std::vector<DWORD>& known) {
  orvo::ScopedFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, image) == 0 &&
        std::find(known.begin(), known.end(), entry.th32ProcessID) == known.end())
      return entry.th32ProcessID;
  }
  return 0;
}

struct WindowSearch {
  DWORD pid;
  bool found;
};

// Returning FALSE stops EnumWindows at the first visible window of the pid.
BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->pid && ::IsWindowVisible(window)) search->found = true;
  return !search->found;
}

bool HasVisibleWindow(DWORD pid) {
  WindowSearch search = {pid, false};
  ::EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Asks keywatch for one adapter warning and follows the adaptalert it starts to its end.
Popup OnePopup(Keywatch& kw, std::vector<DWORD>& known, double* sendMs) {
  Popup popup;
  *sendMs = kw.Send(4, 2);
  DWORD pid = 0;
  // Polls for up to 10 s. If no new adaptalert appeared, pid stays 0 and the popup is reported as
  // not seen.
  orvosim::WaitFor([&] { return (pid = FindChild(kw.Pid(), L"adaptalert.exe", known)) != 0; }, 10000);
  if (!pid) return popup;
  // Recorded even if opening the process fails, so later searches skip this pid.
  known.push_back(pid);
  // Query rights are for the resource sample; SYNCHRONIZE is for the wait on the process's end.
  orvo::ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!process) return popup;
  popup.seen = true;
  const double began = NowMs();
  popup.windowShown = orvosim::WaitFor([&] { return HasVisibleWindow(pid); }, 10000);
  // ownsWindow is true because a visible window was just seen, so a GUI count of 0 reads as no
  // figure rather than a real 0.
  if (popup.windowShown) popup.sample = soak::SampleResources(process.get(), true);
  if (::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0) {
    DWORD code = 0xdeadbeef;
    ::GetExitCodeProcess(process.get(), &code);
    popup.exitCode = code;
  }
  popup.lifeMs = NowMs() - began;
  return popup;
}

// Writes the first byte of CommandType0f, creating the key if needed. Both popup sections set
// state 2 before asking for warnings.
void SetAdapterState(std::uint8_t state) {
  auto key = orvo::CreateKey(HKEY_CURRENT_USER, kDataKey);
  const std::uint8_t bytes[4] = {state, 0, 0, 0};
  orvo::WriteBinaryValue(key.get(), L"CommandType0f", bytes, 4);
}

void RunPopupFaults(Keywatch& kw) {
  std::vector<DWORD> known;
  SetAdapterState(2);
  const std::wstring images = std::wstring(kProductFolder) + L"\\Images";
  const std::wstring hidden = images + L".away";
  {
    const char* f = "pictures folder missing";
    // Moves Images aside. It is moved back right after the popup and before any check, so later
    // popups find it.
    const bool moved = ::MoveFileW(images.c_str(), hidden.c_str());
    double sendMs = -1;
    const Popup p = OnePopup(kw, known, &sendMs);
    ::MoveFileW(hidden.c_str(), images.c_str());
    Check(std::string(f) + ": folder moved away", moved, "error " + std::to_string(::GetLastError()));
    CheckServesAfter(f, kw, sendMs);
    Check(std::string(f) + ": adaptalert started and ended by itself, exit code 0",
          p.seen && p.exitCode && *p.exitCode == 0,
          "seen " + std::to_string(p.seen) + ", exit " + (p.exitCode ? std::to_string(*p.exitCode) : "none") +
              " after " + Ms(p.lifeMs));
  }
  {
    const char* f = "adaptalert.exe missing";
    const std::wstring program = std::wstring(kProductFolder) + L"\\adaptalert.exe";
    const std::wstring away = program + L".away";
    const bool moved = ::MoveFileW(program.c_str(), away.c_str());
    const double sendMs = kw.Send(4, 2);
    // Searched for right after the synchronous send, with no wait.
    const DWORD stray = FindChild(kw.Pid(), L"adaptalert.exe", known);
    ::MoveFileW(away.c_str(), program.c_str());
    Check(std::string(f) + ": program moved away, nothing started", moved && stray == 0,
          "moved " + std::to_string(moved) + ", started pid " + std::to_string(stray));
    CheckServesAfter(f, kw, sendMs);
    // 0x7e differs from every marker RunFaults used.
    CheckLaterExchange(f, kw, 0x7e);
  }
}

// --- time ----------------------------------------------------------------------------------

std::string SampleText(const soak::ResourceSample& s) {
  // A trailing "*" marks a figure read from the process list, as the setup row explains.
  const char* why = "Wine gives no figure";
  return "handles " + soak::Figure(s.handles, why) + (s.handlesFromList ? "*" : "") + ", private bytes " +
         soak::Figure(s.privateBytes, why) + (s.bytesFromList ? "*" : "") +
         ", GDI " + soak::Figure(s.gdiObjects, "GetGuiResources answers 0 under Wine") + ", USER " +
         soak::Figure(s.userObjects, "GetGuiResources answers 0 under Wine");
}

// End against warm-up: within 5 % or 20 (whichever is larger) for counts, 5 % for bytes. A
// handle figure read from the process list is the size of the handle table, which doubles: one
// doubling is within that measure's resolution (a handful of handles can cross a boundary), so
// it is allowed too; a leak still shows as the table doubling again and again.
void CheckFlat(const std::string& who, const soak::ResourceSample& warm, const soak::ResourceSample& end) {
  // Prints a row instead of a check when either figure is missing, so a platform without the
  // figure neither passes nor fails.
  const auto flat = [&](const char* what, const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b,
                        bool bytes, bool tableSize) {
    if (!a || !b) {
      Row("time", who + " " + what + " end vs warm-up", "not measurable here (the platform gives no figure)");
      return;
    }
    // For counts, 100 handles allow growth of 20 (5 % would be 5) and 1000 allow 50. For bytes,
    // 40,000,000 allow 2,000,000.
    double allowed = bytes ? 0.05 * static_cast<double>(*a) : std::max(20.0, 0.05 * static_cast<double>(*a));
    // For table sizes, growth up to the warm-up value is allowed: 256 may become 512 but not 1024.
    if (tableSize) allowed = std::max(allowed, static_cast<double>(*a));
    const double growth = static_cast<double>(*b) - static_cast<double>(*a);
    Check(who + ": " + what + " at the end within limits of warm-up", growth <= allowed,
          std::to_string(*a) + " -> " + std::to_string(*b) + " (allowed growth " + std::to_string(static_cast<long long>(allowed)) + ")");
  };
  // The doubling allowance applies only when both samples came from the process list.
  flat("handles", warm.handles, end.handles, false, warm.handlesFromList && end.handlesFromList);
  flat("private bytes", warm.privateBytes, end.privateBytes, true, false);
  flat("GDI objects", warm.gdiObjects, end.gdiObjects, false, false);
  flat("USER objects", warm.userObjects, end.userObjects, false, false);
}

void RunTime(bool shortRun) {
  const int exchanges = shortRun ? 1000 : 10000;
  const int presses = shortRun ? 100 : 1000;
  const int popups = shortRun ? 4 : 40;
  Keywatch kw;
  // RunTime uses its own keywatch, so the time figures start from a fresh process.
  if (!Check("time: a fresh keywatch starts", kw.Start(), "")) return;
  SetLoadScenario();
  // This sample is only printed; the flatness check compares the end with the warm-up sample
  // instead.
  const auto startSample = soak::SampleResources(kw.Process(), true);
  Row("time", "keywatch at start", SampleText(startSample));

  // Popups run beside the exchanges on their own thread, one at a time, as a user would see them.
  std::vector<Popup> shown;
  int popupSendFailures = 0;
  double popupWorstSend = 0;
  // This thread pushes into `shown` and updates the counters; they are read only after the join
  // below.
  std::thread popupThread([&] {
    std::vector<DWORD> known;
    for (int i = 0; i < popups; ++i) {
      double sendMs = -1;
      shown.push_back(OnePopup(kw, known, &sendMs));
      if (sendMs < 0) ++popupSendFailures;
      // A failed send returns -1 and does not raise the worst.
      popupWorstSend = std::max(popupWorstSend, sendMs);
    }
  });

  static const Message kWork[] = {{1, 5}, {1, 7}, {255, 0x41010001}, {1, 5}, {255, 0xC1010001}};
  Prober prober(kw.Window());
  // Baseline, so rotor starts from earlier sections are not counted.
  const int startsBase = StartsBy(kw.Pid(), L"\\rotor.exe");
  int sent = 0, pressed = 0, failed = 0;
  // A start that never comes must end in a verdict, not in the run's time limit: after one
  // wait has run out, the samples are taken without waiting and the count check says so.
  const DWORD catchUpMs = shortRun ? 20000 : 120000;
  // Once this is set, no later call of `work` waits again.
  bool startsLagged = false;
  // Sends exchanges and presses up to the given running totals, mixing the presses in
  // proportionally. For example, with 1000 exchanges and 100 presses, a press goes out when
  // sent×100 ≥ pressed×1000, that is after exchanges 1, 10, 20, and so on.
  const auto work = [&](int untilExchanges, int untilPresses) {
    while (sent < untilExchanges || pressed < untilPresses) {
      if (sent < untilExchanges) {
        const Message& m = kWork[sent % std::size(kWork)];
        if (kw.Send(m.wparam, m.lparam) < 0) ++failed;
        ++sent;
      }
      // Once the exchanges have reached their total, the remaining presses go out back to back.
      if (pressed < untilPresses &&
          (sent >= untilExchanges || sent * static_cast<long long>(presses) >= pressed * static_cast<long long>(exchanges))) {
        if (kw.Send(1, 4) < 0) ++failed;
        ++pressed;
      }
    }
    // Let the started programs catch up before a sample, so their handles are not counted.
    if (!startsLagged) {
      // WaitFor returns false when catchUpMs pass without enough starts.
      startsLagged =
          !orvosim::WaitFor([&] { return StartsBy(kw.Pid(), L"\\rotor.exe") - startsBase >= pressed; }, catchUpMs);
    }
  };
  // Adapter state for the popups: CommandType0f is not refreshed by any of the work above.
  SetAdapterState(2);
  // One twentieth of each, e.g. 50 exchanges and 5 presses on a short run.
  const int warmExchanges = exchanges / 20, warmPresses = presses / 20;
  work(warmExchanges, warmPresses);
  const auto warm = soak::SampleResources(kw.Process(), true);
  Row("time", "keywatch after warm-up", SampleText(warm));
  for (int q = 1; q <= 4; ++q) {
    // Running totals per quarter. On a short run, quarter 1 ends at 50 + 950·1/4 = 287 exchanges
    // and 5 + 95·1/4 = 28 presses; quarter 4 ends at 1000 and 100.
    work(warmExchanges + (exchanges - warmExchanges) * q / 4, warmPresses + (presses - warmPresses) * q / 4);
    Row("time", "keywatch after quarter " + std::to_string(q), SampleText(soak::SampleResources(kw.Process(), true)));
  }
  // The popups must be finished before the end sample and the popup checks.
  popupThread.join();
  const auto waits = prober.Stop();
  const auto end = soak::SampleResources(kw.Process(), true);
  Row("time", "keywatch at the end", SampleText(end));
  const int starts = StartsBy(kw.Pid(), L"\\rotor.exe") - startsBase;
  Check("time: every exchange and press delivered", failed == 0 && sent == exchanges && pressed == presses,
        std::to_string(sent) + " exchanges, " + std::to_string(pressed) + " presses, " + std::to_string(failed) + " failed");
  Check("time: one program started per press", starts == presses,
        std::to_string(starts) + " started for " + std::to_string(presses) +
            (startsLagged ? ", and a sample waited " + Ms(catchUpMs) + " for them in vain" : std::string()));
  const Percentiles p = Summarise(waits);
  Row("time", "WM_NULL probe wait, worst / p99", Ms(p.worst) + " / " + Ms(p.p99) + " (" + std::to_string(p.count) + " probes)");
  Check("time: window never unresponsive beyond the exchange bound + 100 ms",
        p.count > 0 && p.worst <= kUnresponsiveLimitMs && prober.Unanswered() == 0, "worst " + Ms(p.worst));
  CheckFlat("time: keywatch", warm, end);

  int good = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Popup& pop = shown[i];
    if (pop.seen && pop.windowShown && pop.exitCode && *pop.exitCode == 0) ++good;
    // Prints the first, the last and every quarter's popup. With 40 popups that is numbers 1, 10,
    // 20, 30 and 40; with 4 it is all of them.
    if (i == 0 || i + 1 == shown.size() || (i + 1) % std::max<std::size_t>(1, shown.size() / 4) == 0)
      Row("time", "adaptalert popup " + std::to_string(i + 1), SampleText(pop.sample) + ", life " + Ms(pop.lifeMs));
  }
  Check("time: every adapter warning showed its popup and ended with exit code 0",
        good == popups && popupSendFailures == 0 && popupWorstSend <= kUnresponsiveLimitMs,
        std::to_string(good) + " of " + std::to_string(popups) + ", worst send " + Ms(popupWorstSend));
  // Needs two samples taken while the window was shown; otherwise there is nothing to compare.
  if (shown.size() >= 2 && shown.front().windowShown && shown.back().windowShown)
    CheckFlat("time: adaptalert (first popup vs last)", shown.front().sample, shown.back().sample);
  const auto exitCode = kw.Exit();
  Check("time: keywatch ends on the exit command with exit code 0", exitCode && *exitCode == 0,
        exitCode ? std::to_string(*exitCode) : "did not end");
}

int RunSoak(bool shortRun) {
  Row("setup", "platform", soak::RunningOnWine() ? "Wine" : "Windows");
  Row("setup", "resource measures",
      "GetProcessHandleCount, GetProcessMemoryInfo(PrivateUsage), GetGuiResources(GDI, USER), GetProcessTimes; "
      "* = from NtQuerySystemInformation(SystemProcessInformation): HandleCount (under Wine the size of the process handle table, which grows by doubling), PrivatePageCount or PagefileUsage, "
      "where the direct call gives nothing");
  // The install result is not checked here; the start check below covers it.
  orvosim::InstallFwbridge();
  orvosim::ResetFwbridgeScenario();
  if (!Check("setup: fwbridge runs", orvosim::StartFwbridge(), "")) return 1;
  orvosim::SetPadlinkRecording(false);
  // Starts from empty Data and Event trees. The flood then fills Data, which CheckDataSurvived
  // requires to be non-empty.
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, kDataKey);
  orvo::DeleteKeyTree(HKEY_CURRENT_USER, kEventKey);
  {
    // Kept in its own block so this keywatch's process handle is closed before RunTime starts
    // another.
    Keywatch kw;
    if (!Check("setup: keywatch starts and serves", kw.Start(), "")) return 1;
    Row("setup", "keywatch at start", SampleText(soak::SampleResources(kw.Process(), true)));
    RunLoad(kw, shortRun);
    Row("load", "keywatch after the flood", SampleText(soak::SampleResources(kw.Process(), true)));
    RunFaults(kw, shortRun);
    RunPopupFaults(kw);
    Row("faults", "keywatch after the faults", SampleText(soak::SampleResources(kw.Process(), true)));
    const auto code = kw.Exit();
    Check("faults: keywatch ends on the exit command with exit code 0", code && *code == 0,
          code ? std::to_string(*code) : "did not end");
  }
  // Runs even when earlier checks failed; only setup failures end the run early.
  RunTime(shortRun);
  // Returns 1 if any check failed.
  return g_failed == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  // _wtoi yields 0 for text that is not a number, so a bad count or press argument gives an empty
  // or press-free list rather than an error.
  if (mode == L"send" && argc == 5) return RunSender(_wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]));
  if (mode == L"run" && argc == 3) return RunSoak(std::wstring(argv[2]) == L"short");
  // Any other arguments end the program with exit code 2.
  std::fprintf(stderr, "usage: soak run short|full | soak send <sender> <count> <presses>\n");
  return 2;
}
