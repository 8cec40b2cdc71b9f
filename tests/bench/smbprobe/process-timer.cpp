// Times whole processes: runs each of two commands over the same files, interleaved and taking
// turns at going first, with their output discarded, and prints the median and mean wall time
// per run (spawn to reaped exit) and their ratio. Each command is labelled with its own command line.
//   process-timer RUNS FILE... -- A_ARGV... -- B_ARGV...
// In A and B, "{}" stands for the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "tests/bench/smbprobe/spawn-run.h"

namespace {

std::vector<std::string> WithFile(const std::vector<std::string>& pattern, const std::string& file) {
  std::vector<std::string> argv = pattern;
  for (std::string& a : argv) {
    if (a == "{}") a = file;
  }
  return argv;
}

// The command as run, program by its file name and the file as FILE.
std::string Label(const std::vector<std::string>& pattern) {
  std::string label = pattern[0].substr(pattern[0].rfind('/') + 1);
  for (std::size_t i = 1; i < pattern.size(); ++i)
    label += " " + (pattern[i] == "{}" ? std::string("FILE") : pattern[i]);
  return label;
}

void Print(const std::vector<std::string>& pattern, const std::vector<double>& times) {
  std::printf("  %-56s %6zu runs  median %8.1f us  mean %8.1f us\n", Label(pattern).c_str(), times.size(),
              orvobench::Median(times), std::accumulate(times.begin(), times.end(), 0.0) / times.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files, a, b;
  int part = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++part;
      continue;
    }
    (part == 0 ? files : part == 1 ? a : b).push_back(argv[i]);
  }
  const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (runs <= 0 || files.empty() || a.empty() || b.empty()) {
    std::fprintf(stderr, "usage: process-timer RUNS FILE... -- A_ARGV... -- B_ARGV...\n");
    return 2;
  }
  std::vector<double> timesA, timesB;
  for (int r = 0; r < runs; ++r) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::string& file = files[f];
      // Each file alternates which command goes first from round to round.
      const bool aFirst = (r + f) % 2 == 0;
      const double first = orvobench::RunOnce(WithFile(aFirst ? a : b, file)).wall;
      const double second = orvobench::RunOnce(WithFile(aFirst ? b : a, file)).wall;
      if (first < 0 || second < 0) {
        std::fprintf(stderr, "process-timer: a run failed on %s\n", file.c_str());
        return 1;
      }
      timesA.push_back(aFirst ? first : second);
      timesB.push_back(aFirst ? second : first);
    }
  }
  Print(a, timesA);
  Print(b, timesB);
  const double meanA = std::accumulate(timesA.begin(), timesA.end(), 0.0) / timesA.size();
  const double meanB = std::accumulate(timesB.begin(), timesB.end(), 0.0) / timesB.size();
  std::printf("  ratio (%s / %s): median %.3f  mean %.3f\n", Label(a).substr(0, Label(a).find(' ')).c_str(),
              Label(b).substr(0, Label(b).find(' ')).c_str(), orvobench::Median(timesA) / orvobench::Median(timesB),
              meanA / meanB);
  return 0;
}
