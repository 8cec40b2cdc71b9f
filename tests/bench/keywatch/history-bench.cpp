// Benchmark of the press history's cost to keywatch under Wine: one exchange (firmware event 5)
// and one press (firmware event 4 for a button without entry: exchange, dispatch, lookup)
// measured with no reader of the record, with a reader process attached and reading every
// entry as it comes, and with a reader process suspended while it holds the record mapped.
// The three take turns in blocks (ABC, then CBA, ...) so they share the machine's load.
// Run with --reader [--hold] it is that reader itself.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/scoped-handle.h"
#include "keywatch/history/history-ring-win.h"
#include "standins/sim-client.h"
#include "tests/bench/bench-timing.h"
#include "tests/bench/keywatch/keywatch-process.h"

namespace {

constexpr int kBlocks = 6;
constexpr int kPerBlock = 40;
constexpr wchar_t kReaderReady[] = L"Local\\OrvoHistoryBenchReaderReady";

using bench::NowMs;
using bench::Percentile;

double TimedSend(WPARAM wparam, LPARAM lparam) {
  const double start = NowMs();
  orvosim::SendToMessageWindow(orvosim::KeywatchMessage(), wparam, lparam);
  return NowMs() - start;
}

// The reader: maps the record, says so, then reads every new entry as it comes.
int RunReader() {
  const auto pid = orvo::history::KeywatchProcessId();
  orvo::history::RingReader reader;
  if (!pid || !reader.Open(*pid)) return 2;
  orvo::ScopedHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kReaderReady));
  ::SetEvent(ready.get());
  std::uint32_t next = orvo::history::PublishedCount(reader.Ring());
  volatile std::uint64_t seen = 0;
  for (;;) {
    reader.Wait(200);
    for (const auto& entry : orvo::history::ReadSince(reader.Ring(), next, next)) seen = seen + entry.ordinal;
  }
}

struct Reader {
  orvo::ScopedHandle process;
  orvo::ScopedHandle thread;
  bool Start() {
    orvo::ScopedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, kReaderReady));
    wchar_t self[MAX_PATH * 2] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::wstring line = std::wstring(L"\"") + self + L"\" --reader";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return false;
    process.reset(info.hProcess);
    thread.reset(info.hThread);
    return ::WaitForSingleObject(ready.get(), 20000) == WAIT_OBJECT_0;
  }
  // Its only thread of its own stops where it is, the record still mapped.
  void Suspend() { ::SuspendThread(thread.get()); }
  ~Reader() {
    if (process) {
      ::TerminateProcess(process.get(), 0);
      ::WaitForSingleObject(process.get(), 5000);
    }
  }
};

struct Samples {
  std::vector<double> exchange, press;
};

void Measure(Samples& samples) {
  for (int i = 0; i < kPerBlock; ++i) {
    samples.exchange.push_back(TimedSend(1, 5));
    samples.press.push_back(TimedSend(1, 4));
  }
}

int RunBench() {
  if (!bench::FreshMachine()) return 1;
  // Button 8610 has no entry in any tree: the press ends in the lookup, no program starts.
  orvosim::SetAnswer(131, {0xA2, 0x21, 0, 0});
  bench::Keywatch keywatch;
  if (!keywatch.Start() || !keywatch.WaitReady()) {
    std::fprintf(stderr, "keywatch did not start\n");
    return 1;
  }
  Samples warmUp;
  for (int i = 0; i < 5; ++i) Measure(warmUp);
  Samples none, attached, suspended;
  bool readersWorked = true;
  for (int block = 0; block < kBlocks; ++block) {
    const int order[3] = {0, 1, 2};
    for (int k = 0; k < 3; ++k) {
      const int which = block % 2 == 0 ? order[k] : order[2 - k];
      if (which == 0) {
        Measure(none);
      } else {
        Reader reader;
        readersWorked = reader.Start() && readersWorked;
        if (which == 2) reader.Suspend();
        Measure(which == 1 ? attached : suspended);
      }
    }
  }
  keywatch.Exit();

  std::printf(
      "press history benchmark (%d blocks of %d, taking turns ABC / CBA; fwbridge stand-in answering at once)\n",
      kBlocks, kPerBlock);
  if (!readersWorked) std::printf("  NOTE: a reader could not open the record; its figures are not a reader's\n");
  const auto row = [](const char* name, const std::vector<double>& base, const std::vector<double>& with,
                      double target) {
    const double b = Percentile(base, 0.5), w = Percentile(with, 0.5);
    const double change = 100.0 * (w - b) / b;
    std::printf("  %-42s p50 %7.3f ms  p99 %7.3f ms  vs no reader %+6.1f%%  (target within %.0f%%)  %s\n", name, w,
                Percentile(with, 0.99), change, target, change <= target ? "met" : "MISSED");
  };
  std::printf("  %-42s p50 %7.3f ms  p99 %7.3f ms  (baseline)\n", "exchange (event 5), no reader",
              Percentile(none.exchange, 0.5), Percentile(none.exchange, 0.99));
  row("exchange (event 5), reader attached", none.exchange, attached.exchange, 3);
  row("exchange (event 5), reader suspended", none.exchange, suspended.exchange, 10);
  std::printf("  %-42s p50 %7.3f ms  p99 %7.3f ms  (baseline)\n", "press (event 4, no entry), no reader",
              Percentile(none.press, 0.5), Percentile(none.press, 0.99));
  row("press (event 4, no entry), reader attached", none.press, attached.press, 3);
  row("press (event 4, no entry), reader suspended", none.press, suspended.press, 10);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--reader") return RunReader();
  return RunBench();
}
