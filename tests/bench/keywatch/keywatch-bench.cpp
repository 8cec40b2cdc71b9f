// Benchmark of keywatch under Wine with the fwbridge stand-in answering at once. Prints:
// one exchange seen from outside (firmware event 5) against a bare program making the same
// platform calls and busy-waiting for the answer file, the two taking turns at going first;
// how much of the exchange is the bare message round trip; the startup duration, with the
// stand-in answering and with it answering nothing; the window's worst stall with no answer and
// with fwbridge stopped; idle CPU time over 10 s.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "keywatch/control-codes.h"
#include "standins/sim-client.h"
#include "tests/bench/bench-timing.h"
#include "tests/bench/keywatch/keywatch-process.h"
#include "standins/sim-paths.h"

namespace {

constexpr int kRounds = 200;

using bench::NowMs;
using bench::Percentile;

// The same platform calls as one keywatch exchange, with a busy-wait in place of its wait.
void BareExchange(std::uint32_t code) {
  ::DeleteFileW(orvosim::kAnswerFile);
  {
    orvo::ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, GENERIC_READ));
    orvo::ScopedServiceHandle service(::OpenServiceW(
        manager.get(), L"fwbridge", SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL));
    SERVICE_STATUS status = {};
    if (::QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING) {
      ::ControlService(service.get(), code, &status);
    }
  }
  orvo::ScopedFile file;
  const double end = NowMs() + 2000;
  while (!file && NowMs() < end) {
    WIN32_FIND_DATAW found;
    orvo::ScopedFind find(::FindFirstFileW(orvosim::kAnswerFile, &found));
    if (find) {
      file.reset(::CreateFileW(orvosim::kAnswerFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  }
  std::uint8_t bytes[16];
  DWORD got = 0;
  if (file) ::ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr);
  {
    const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, L"Software\\Orvotek\\Orvo Jumpdeck\\Data");
    orvo::WriteBinaryValue(key.get(), L"CommandType05", bytes, got);
  }
  file.reset();
  ::DeleteFileW(orvosim::kAnswerFile);
}

double TimedBareExchange(std::uint32_t code) {
  const double start = NowMs();
  BareExchange(code);
  return NowMs() - start;
}

double TimedSend(UINT message, WPARAM wparam, LPARAM lparam) {
  const double start = NowMs();
  orvosim::SendToMessageWindow(message, wparam, lparam);
  return NowMs() - start;
}


}  // namespace

int wmain() {
  if (!bench::FreshMachine()) return 1;

  bench::Keywatch keywatch;
  const double startAt = NowMs();
  if (!keywatch.Start() || !keywatch.WaitReady()) {
    std::fprintf(stderr, "keywatch did not start\n");
    return 1;
  }
  const double startupMs = NowMs() - startAt;

  // Interleave the two so both see the same machine load, and swap their order every round:
  // whichever runs second finds the stand-in, the file system and the caches warmed up by the
  // first. wparam 0 is a WM_KEYWATCH that keywatch acts on as nothing: its round trip is the
  // cost of reaching the window, which the exchange pays and the bare program does not.
  std::vector<double> bare, exchange, roundTrip;
  const UINT keywatchMessage = orvosim::KeywatchMessage();
  for (int i = 0; i < 5; ++i) {  // warm-up
    BareExchange(134);
    TimedSend(keywatchMessage, 1, 5);
  }
  const double cpuAtExchanges = keywatch.CpuMs();
  for (int round = 1; round <= kRounds; ++round) {
    const bool baselineFirst = round % 2 == 1;
    if (baselineFirst) bare.push_back(TimedBareExchange(134));
    exchange.push_back(TimedSend(keywatchMessage, 1, 5));
    if (!baselineFirst) bare.push_back(TimedBareExchange(134));
    roundTrip.push_back(TimedSend(keywatchMessage, 0, 0));
  }

  const double exchangeCpuMs = keywatch.CpuMs() - cpuAtExchanges;
  orvosim::SetNoAnswer(134);
  double noAnswerWorst = 0;
  for (int i = 0; i < 3; ++i) noAnswerWorst = std::max(noAnswerWorst, TimedSend(keywatchMessage, 1, 5));
  orvosim::ResetFwbridgeScenario();

  orvosim::StopFwbridge();
  std::vector<double> stopped;
  for (int i = 0; i < 50; ++i) {
    stopped.push_back(TimedSend(keywatchMessage, 1, 5));
    stopped.push_back(TimedSend(keywatchMessage, 1, 4));
    stopped.push_back(TimedSend(WM_POWERBROADCAST, 18, 0));
  }
  orvosim::StartFwbridge();

  const double cpuBefore = keywatch.CpuMs();
  ::Sleep(10000);
  const double idleCpuMs = keywatch.CpuMs() - cpuBefore;
  keywatch.Exit();

  // Logon with a bridge that runs but answers nothing: how long until the window is served.
  for (std::uint32_t code : {131u, 132u, 134u, 135u, 136u, 137u, 138u, 139u, 140u, 141u, 142u, 143u, 144u, 145u,
                             147u, 148u}) {
    orvosim::SetNoAnswer(code);
  }
  bench::Keywatch silent;
  const double silentAt = NowMs();
  const bool silentReady = silent.Start() && silent.WaitReady();
  const double silentStartupMs = NowMs() - silentAt;
  if (silentReady) silent.Exit();
  orvosim::ResetFwbridgeScenario();

  const double bareP50 = Percentile(bare, 0.5), bareP99 = Percentile(bare, 0.99);
  const double exP50 = Percentile(exchange, 0.5), exP99 = Percentile(exchange, 0.99);
  const double roundTripP50 = Percentile(roundTrip, 0.5);
  const double stoppedWorst = *std::max_element(stopped.begin(), stopped.end());
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf(
      "keywatch benchmark (%d rounds, odd rounds baseline first, even rounds keywatch first; "
      "fwbridge stand-in answering at once)\n",
      kRounds);
  std::printf("  exchange via firmware event 5:  p50 %7.2f ms  p99 %7.2f ms\n", exP50, exP99);
  std::printf("  bare baseline, same calls:      p50 %7.2f ms  p99 %7.2f ms\n", bareP50, bareP99);
  std::printf("  message round trip alone (WM_KEYWATCH wparam 0, acted on as nothing): p50 %7.2f ms\n", roundTripP50);
  std::printf(
      "  exchange p50 / baseline p50:    %7.2f        (target <= 1.20)  %s   "
      "round trip's share of the exchange (p50 / p50): %.2f\n",
      exP50 / bareP50, verdict(exP50 <= 1.2 * bareP50), roundTripP50 / exP50);
  std::printf("  startup (process start to window ready, 16 exchanges): %7.1f ms\n", startupMs);
  if (silentReady) {
    std::printf("  startup with fwbridge answering nothing: %7.1f ms  (target <= 15000; before: 75600, 15 waits of 5 s)  %s\n",
                silentStartupMs, verdict(silentStartupMs <= 15000));
  } else {
    std::printf("  startup with fwbridge answering nothing: not ready after %7.1f ms  (target <= 15000)  MISSED\n",
                silentStartupMs);
  }
  std::printf("  worst window stall, no answer:       %7.1f ms  (bound %u ms after the send)  %s\n", noAnswerWorst,
              static_cast<unsigned>(kAnswerBoundMs), verdict(noAnswerWorst <= kAnswerBoundMs + 100));
  std::printf("  worst window stall, fwbridge stopped: %7.2f ms  (target < 50)  %s\n", stoppedWorst,
              verdict(stoppedWorst < 50));
  // A meter that reads zero shows nothing, so it cannot show a target met.
  std::printf("  idle CPU time over 10 s:             %7.2f ms  (target < 50)  %s\n", idleCpuMs,
              idleCpuMs == 0 ? "meter reads zero" : verdict(idleCpuMs < 50));
  std::printf("  (meter check: keywatch CPU time during the %d rounds: %.2f ms)\n", kRounds, exchangeCpuMs);
  return 0;
}
