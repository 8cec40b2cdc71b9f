// The in-process smbprobe figure: the CPU time our code takes to fill the record from a table,
// against dmidecode's decode of the same structures, both per table and free of process start.
// Ours is timed inside this process over many fills. dmidecode has no library to call, so its
// figure is the growth of its CPU time when one dump holds the table's structures K times
// instead of once, divided by K - 1: start-up, reading the file and exit cancel out. Before it
// times anything it checks that the K-fold dump prints exactly K copies of what the table
// itself prints, so the growth is that decode and nothing else. CPU time rather than wall time
// on both sides, so other work on the machine does not land in either figure.
//   fill-timer [--each] RUNS WORK_DIR TYPES DMIDECODE FILE...
// FILE: dmidecode dumps; TYPES: the structure types our getters read, as `dmidecode -t` takes
// them; WORK_DIR receives the rebuilt dumps. --each adds a line per file.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "smbprobe/dmi-dump.h"
#include "smbprobe/record-format.h"
#include "smbprobe/smbios-table.h"
#include "smbprobe/sysinfo-fill.h"
#include "tests/bench/smbprobe/spawn-run.h"

namespace {

// This thread's CPU time in microseconds.
double CpuNow() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

constexpr std::size_t kMaxCopies = 64;
constexpr std::size_t kMaxTable2x = 0xFFFF;  // a 2.x entry point holds a 16-bit table length
constexpr double kBatchMicroseconds = 5000;

const orvo::Cp1252Decoder kCp1252;
volatile unsigned g_sink;  // keeps the compiler from dropping the timed work

// What our code does for one caller: index the table and fill the record, optionally rendering
// it as the viewer's text too.
unsigned FillOnce(const orvo::SmBiosImage& image, orvo::SysInfoRecord& record, bool render) {
  orvo::SmBiosTable table(image.table.data(), static_cast<std::int32_t>(image.table.size()), kCp1252);
  orvo::FillSysInfoRecord(table, record);
  unsigned sum = record.szProductName2[0] + record.wTotalMemory;
  if (render) sum += static_cast<unsigned>(orvo::FormatRecordText(record).size());
  return sum;
}

// Median over `runs` batches of the mean CPU time per fill, in microseconds.
double TimeFills(const orvo::SmBiosImage& image, int runs, bool render, unsigned& sink) {
  orvo::SysInfoRecord record{};
  double start = CpuNow();
  for (int i = 0; i < 16; ++i) sink += FillOnce(image, record, render);
  const double estimate = (CpuNow() - start) / 16;
  const int fills = static_cast<int>(std::clamp(kBatchMicroseconds / std::max(estimate, 1e-3), 16.0, 1e6));
  std::vector<double> perFill;
  for (int r = 0; r < runs; ++r) {
    start = CpuNow();
    for (int i = 0; i < fills; ++i) sink += FillOnce(image, record, render);
    perFill.push_back((CpuNow() - start) / fills);
  }
  return orvobench::Median(perFill);
}

// The table cut into the structures before its end-of-table structure (type 127) and that
// structure, walked as dmidecode walks it; a damaged tail is left out of both.
struct SplitTable {
  std::vector<std::uint8_t> body, end;
  std::uint16_t bodyCount = 0;
};

SplitTable Split(const std::vector<std::uint8_t>& t) {
  SplitTable split;
  std::size_t at = 0;
  while (at + 4 <= t.size()) {
    const std::size_t length = t[at + 1];
    if (length < 4 || at + length > t.size()) break;
    std::size_t next = at + length;
    while (next + 1 < t.size() && (t[next] != 0 || t[next + 1] != 0)) ++next;
    if (next + 1 >= t.size()) break;
    next += 2;
    if (t[at] == 127) {
      split.end.assign(t.begin() + at, t.begin() + next);
      break;
    }
    split.body.insert(split.body.end(), t.begin() + at, t.begin() + next);
    ++split.bodyCount;
    at = next;
  }
  return split;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadText(const std::string& path) {
  const auto bytes = orvo::ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A dump with the table's structures `copies` times, then its end-of-table structure.
std::vector<std::uint8_t> Repeated(const SplitTable& split, const orvo::SmBiosImage& image, std::size_t copies) {
  std::vector<std::uint8_t> table;
  for (std::size_t i = 0; i < copies; ++i) table.insert(table.end(), split.body.begin(), split.body.end());
  table.insert(table.end(), split.end.begin(), split.end.end());
  const auto count = static_cast<std::uint16_t>(split.bodyCount * copies + (split.end.empty() ? 0 : 1));
  return orvo::MakeDmiDump(table, image.majorVersion, image.minorVersion, count);
}

struct FileResult {
  std::string name;
  double fill = 0, fillAndText = 0, dmidecode = 0;
  std::size_t copies = 0;
};

std::optional<FileResult> Measure(const std::string& path, int runs, const std::string& work, const std::string& types,
                                  const std::string& dmidecode, unsigned& sink) {
  FileResult result;
  result.name = path.substr(path.rfind('/') + 1);
  const auto file = orvo::ReadWholeFile(path);
  const auto image = file ? orvo::ParseSmBiosFile(*file) : std::nullopt;
  if (!image || image->majorVersion == 0) {
    std::fprintf(stderr, "fill-timer: %s is not a dmidecode dump\n", path.c_str());
    return std::nullopt;
  }
  const SplitTable split = Split(image->table);
  result.copies = kMaxCopies;
  if (image->majorVersion < 3 && !split.body.empty()) {
    result.copies = std::min(kMaxCopies, (kMaxTable2x - split.end.size()) / split.body.size());
  }
  if (result.copies < 2) {
    std::fprintf(stderr, "fill-timer: %s: the table is too large to repeat\n", path.c_str());
    return std::nullopt;
  }

  const std::string once = work + "/" + result.name + ".x1", many = work + "/" + result.name + ".xK";
  if (!WriteFile(once + ".bin", Repeated(split, *image, 1)) ||
      !WriteFile(many + ".bin", Repeated(split, *image, result.copies))) {
    std::fprintf(stderr, "fill-timer: cannot write to %s\n", work.c_str());
    return std::nullopt;
  }
  const auto command = [&](const std::string& dump) {
    return std::vector<std::string>{dmidecode, "--from-dump", dump, "-q", "-t", types};
  };
  const std::string original = once + ".original.out";
  if (orvobench::RunOnce(command(path), original.c_str()).cpu < 0 ||
      orvobench::RunOnce(command(once + ".bin"), (once + ".out").c_str()).cpu < 0 ||
      orvobench::RunOnce(command(many + ".bin"), (many + ".out").c_str()).cpu < 0) {
    std::fprintf(stderr, "fill-timer: dmidecode failed on %s\n", path.c_str());
    return std::nullopt;
  }
  const std::string printedOnce = ReadText(once + ".out");
  std::string expected;
  for (std::size_t i = 0; i < result.copies; ++i) expected += printedOnce;
  if (printedOnce.empty() || printedOnce != ReadText(original) || ReadText(many + ".out") != expected) {
    std::fprintf(stderr,
                 "fill-timer: %s: dmidecode does not print the rebuilt dumps as the table once and %zu times "
                 "(compare %s.out and %s.out)\n",
                 path.c_str(), result.copies, once.c_str(), many.c_str());
    return std::nullopt;
  }

  std::vector<double> timesOnce, timesMany;
  for (int r = 0; r < runs; ++r) {
    const bool onceFirst = r % 2 == 0;
    const double first = orvobench::RunOnce(command(onceFirst ? once + ".bin" : many + ".bin")).cpu;
    const double second = orvobench::RunOnce(command(onceFirst ? many + ".bin" : once + ".bin")).cpu;
    if (first < 0 || second < 0) {
      std::fprintf(stderr, "fill-timer: dmidecode failed on %s\n", path.c_str());
      return std::nullopt;
    }
    timesOnce.push_back(onceFirst ? first : second);
    timesMany.push_back(onceFirst ? second : first);
  }
  result.dmidecode =
      (orvobench::Median(timesMany) - orvobench::Median(timesOnce)) / static_cast<double>(result.copies - 1);
  result.fill = TimeFills(*image, runs, false, sink);
  result.fillAndText = TimeFills(*image, runs, true, sink);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  bool each = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--each") == 0) {
    each = true;
    ++first;
  }
  if (argc - first < 5 || std::atoi(argv[first]) <= 0) {
    std::fprintf(stderr, "usage: fill-timer [--each] RUNS WORK_DIR TYPES DMIDECODE FILE...\n");
    return 2;
  }
  const int runs = std::atoi(argv[first]);
  const std::string work = argv[first + 1], types = argv[first + 2], dmidecode = argv[first + 3];

  unsigned sink = 0;
  std::vector<FileResult> results;
  for (int i = first + 4; i < argc; ++i) {
    const auto result = Measure(argv[i], runs, work, types, dmidecode, sink);
    if (!result) return 1;
    results.push_back(*result);
  }

  double fill = 0, fillAndText = 0, decode = 0;
  for (const FileResult& r : results) {
    fill += r.fill;
    fillAndText += r.fillAndText;
    decode += r.dmidecode;
  }
  const double n = static_cast<double>(results.size());
  if (each) {
    std::printf("  %-32s %10s %10s %12s %7s\n", "per table, us:", "fill", "fill+text", "dmidecode", "copies");
    for (const FileResult& r : results) {
      std::printf("  %-32s %10.2f %10.2f %12.2f %7zu\n", r.name.c_str(), r.fill, r.fillAndText, r.dmidecode, r.copies);
    }
  }
  g_sink = sink;
  std::printf("  in-process CPU time per table, mean over %zu tables of the median of %d runs:\n", results.size(),
              runs);
  std::printf("    smbprobe fill (SmBiosTable over the table + FillSysInfoRecord):       %8.2f us\n", fill / n);
  std::printf("    smbprobe fill + FormatRecordText of the record:                       %8.2f us\n", fillAndText / n);
  std::printf("    dmidecode --from-dump -q -t %s, decode + print to /dev/null,\n", types.c_str());
  std::printf("      per copy of the table: (CPU with K copies - CPU with 1) / (K - 1):  %8.2f us\n", decode / n);
  std::printf("    ratio fill / dmidecode decode:         %.3f\n", fill / decode);
  std::printf("    ratio fill + text / dmidecode decode:  %.3f\n", fillAndText / decode);
  return 0;
}
