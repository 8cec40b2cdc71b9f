// The start rule against an in-memory file system: which program a command line names, where
// a bare name is found, and when nothing is started.
#include "buttonrules/start-application-plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvo {
namespace {

// Each wchar_t becomes one char, enough for the ASCII paths in failure messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

const std::wstring kRotor = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe";

// An in-memory file system: the files given, and every folder above them.
struct FakeDisk {
  std::set<std::wstring> files;
  // Every path handed to isFile, in call order. It keeps growing across Probe() calls, because the
  // lambdas capture this, so the disk must outlive every probe it gives out.
  std::vector<std::wstring> probed;
  PathProbe Probe() {
    PathProbe probe;
    // isFile records each path it is asked about; isFolder below records nothing.
    probe.isFile = [this](const std::wstring& path) {
      probed.push_back(path);
      return files.count(path) != 0;
    };
    probe.isFolder = [this](const std::wstring& path) {
      for (const auto& file : files) {
        if (file.size() > path.size() && file.compare(0, path.size(), path) == 0 && file[path.size()] == L'\\')
          return true;
      }
      return false;
    };
    // C:\App comes first, so "wmplayer" is found there before System32, and "winonly" is found
    // only in C:\Windows.
    probe.searchFolders = {L"C:\\App", L"C:\\Windows\\system32", L"C:\\Windows", L"C:\\Bin"};
    return probe;
  }
};

TEST(PlanApplicationStart, FindsTheProgramAsThePlatformWouldButNeverAPlantedShorterOne) {
  // These are shorter prefixes of the rotor path that a guessing search would try. The loop after
  // the cases fails if any of them was ever passed to isFile.
  const std::set<std::wstring> planted = {L"C:\\Program.exe", L"C:\\Program", L"C:\\Program Files\\Orvotek\\Orvo.exe",
                                          L"C:\\Program Files\\Orvotek\\Orvo"};
  const std::set<std::wstring> others = {
      L"C:\\Tools\\a b.exe", L"C:\\Tools\\a", L"C:\\Tools\\Up.COM", L"relative dir\\tool.exe",
      L"C:\\Windows\\system32\\notepad.exe", L"C:\\Windows\\notepad.exe", L"C:\\Windows\\system32\\rundll32.exe",
      L"C:\\App\\wmplayer.exe", L"C:\\Windows\\system32\\wmplayer.exe", L"C:\\Bin\\onpath.exe",
      L"C:\\Windows\\winonly.exe", L"C:\\Program Files\\App\\tool.exe", L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\x.txt",
  };
  // A nullptr application with starts true means the line is passed as it is. With starts false,
  // no plan may come back.
  const struct {
    const wchar_t* line;
    const wchar_t* application;  // nullptr: passed without one
    bool starts;
  } cases[] = {
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe", kRotor.c_str(), true},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe /x y", kRotor.c_str(), true},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe   ", kRotor.c_str(), true},
      {L"  C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe\t-a", kRotor.c_str(), true},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor -a", kRotor.c_str(), true},
      {L"C:\\Tools\\a b.exe c", L"C:\\Tools\\a b.exe", true},
      {L"C:\\Tools\\a b", L"C:\\Tools\\a b.exe", true},
      {L"C:\\Tools\\Up.COM x y", L"C:\\Tools\\Up.COM", true},
      {L"relative dir\\tool.exe --go", L"relative dir\\tool.exe", true},
      // Written by other programs: a bare name is searched, ".exe" added to a name without one.
      {L"notepad.exe C:\\x.txt", L"C:\\Windows\\system32\\notepad.exe", true},
      {L"rundll32.exe shell32.dll,Control_RunDLL", L"C:\\Windows\\system32\\rundll32.exe", true},
      {L"wmplayer /prefetch:1", L"C:\\App\\wmplayer.exe", true},  // the application's folder first
      {L"C:\\Program Files\\App\\tool -x", L"C:\\Program Files\\App\\tool.exe", true},
      {L"onpath --flag value", L"C:\\Bin\\onpath.exe", true},
      {L"winonly a b", L"C:\\Windows\\winonly.exe", true},
      {L"tool -x", nullptr, false},  // not on the search path; the current directory is not searched
      // The configured program is missing: the planted shorter paths are passed over, because
      // the line goes on into folders that exist.
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\missing.exe", nullptr, false},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\missing.exe -x", nullptr, false},
      {L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\missing", nullptr, false},
      {L"C:\\Nowhere\\x y z.exe", nullptr, false},
      {L"\"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe\" -x", nullptr, true},
      {L"\"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\rotor.exe", nullptr, false},
      {L"notepad.exe", nullptr, true},
      {L"C:\\Windows\\notepad.exe", nullptr, true},
      {L"", nullptr, false},
      {L"   \t ", nullptr, false},
  };
  // Each case runs twice. When rotor.exe is absent, every case that names it must produce no plan,
  // and the planted prefixes still must not be probed.
  for (const bool rotorPresent : {true, false}) {
    FakeDisk disk;
    disk.files = planted;
    disk.files.insert(others.begin(), others.end());
    if (rotorPresent) disk.files.insert(kRotor);
    for (const auto& c : cases) {
      const std::string line = Narrow(c.line);
      const auto plan = PlanApplicationStart(c.line, disk.Probe());
      // This is true only for cases whose expected program is rotor.exe; only those change when it
      // is missing.
      const bool names = c.application && Narrow(c.application) == Narrow(kRotor);
      if (!rotorPresent && names) {
        EXPECT_FALSE(plan.has_value()) << line << " -> " << Narrow(plan ? plan->applicationName.value_or(L"") : L"");
        continue;
      }
      // This stops the test at the first wrong start or refusal, because the checks below read
      // *plan.
      ASSERT_EQ(plan.has_value(), c.starts) << line << (rotorPresent ? "" : " (rotor missing)");
      if (!plan) continue;
      // The line is compared in full, leading blanks and trailing tabs included.
      EXPECT_EQ(Narrow(plan->commandLine), line) << "the command line is passed unchanged";
      if (c.application) {
        ASSERT_TRUE(plan->applicationName.has_value()) << line;
        EXPECT_EQ(Narrow(*plan->applicationName), Narrow(c.application)) << line;
      } else {
        EXPECT_FALSE(plan->applicationName.has_value()) << line << " -> " << Narrow(plan->applicationName.value_or(L""));
      }
    }
    // Probes from both passes are checked. A planted path that was merely looked at fails, even if
    // it was not chosen.
    for (const auto& path : disk.probed) {
      EXPECT_EQ(planted.count(path), 0u) << Narrow(path) << " was even looked at" << (rotorPresent ? "" : " (rotor missing)");
    }
  }
}

// Tracing "C:\a b.exe  c.exe<tab>d": the whole trimmed line is tried first, then the cut at the
// tab, then the cut before the two-space run. The run is one cut, not two. Neither shorter
// candidate is followed by a separator that leads into an existing folder, so both are probed.
TEST(PlanApplicationStart, TriesCandidatesFromTheLongestDown) {
  FakeDisk disk;
  disk.files = {L"C:\\a b.exe"};
  const auto plan = PlanApplicationStart(L"C:\\a b.exe  c.exe\td", disk.Probe());
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(Narrow(plan->applicationName.value_or(L"?")), "C:\\a b.exe");
  std::string order;
  for (const auto& p : disk.probed) order += "[" + Narrow(p) + "]";
  EXPECT_EQ(order, "[C:\\a b.exe  c.exe\td][C:\\a b.exe  c.exe][C:\\a b.exe]");
}

TEST(PlanApplicationStart, RefusesLinesLongerThanThePlatformTakes) {
  // Every path is a file and none is a folder, so only the line length decides whether a plan
  // comes back.
  const PathProbe any{[](const std::wstring&) { return true; }, [](const std::wstring&) { return false; }, {}};
  const struct {
    std::size_t length;
    bool starts;
  } cases[] = {{kMaxCommandLineChars, true}, {kMaxCommandLineChars + 1, false}, {100000, false}};
  for (const auto& c : cases) {
    std::wstring line = L"C:\\x.exe ";
    // The blank after "C:\x.exe" makes the line unquoted with blanks, so the candidate search runs
    // over the whole padded line.
    line.resize(c.length, L'a');
    EXPECT_EQ(PlanApplicationStart(line, any).has_value(), c.starts) << c.length;
  }
}

}  // namespace
}  // namespace orvo
