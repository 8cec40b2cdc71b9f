// The shared table of command lines against the rule, on an in-memory copy of its disk.
#include "buttonrules/start-application-cases.h"

#include <gtest/gtest.h>

#include <set>

#include "buttonrules/start-application-plan.h"

namespace orvo {
namespace {

// Each wchar_t becomes one char, which keeps the table's ASCII paths readable in gtest messages
// and comparisons.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(StartCases, EachLineRunsTheProgramTheTableNames) {
  const std::wstring root = L"C:\\Root";
  std::set<std::wstring> files;
  for (const wchar_t* file : startcases::kFiles) files.insert(startcases::WithRoot(file, root));
  PathProbe probe;
  // Only exact table paths after root substitution exist, and the comparison is case-sensitive.
  probe.isFile = [&](const std::wstring& path) { return files.count(path) != 0; };
  // A folder exists when some file lies under it. For example, "C:\Root\Tools" is a folder through
  // "C:\Root\Tools\a.exe", but "C:\Root\Too" is not, because the next character must be a
  // backslash.
  probe.isFolder = [&](const std::wstring& path) {
    for (const auto& file : files) {
      if (file.size() > path.size() && file.compare(0, path.size(), path) == 0 && file[path.size()] == L'\\')
        return true;
    }
    return false;
  };
  // No table file lies in System32, so bare names like "onpath" resolve to the root's Bin folder,
  // the last one searched.
  probe.searchFolders = {L"C:\\Windows\\system32", startcases::WithRoot(startcases::kSearchFolder, root)};
  for (const auto& c : startcases::kCases) {
    const std::wstring line = startcases::WithRoot(c.line, root);
    const auto runs = ProgramThatWouldRun(line, probe);
    // A nullptr in the table means nothing may start; the message shows the program that wrongly
    // would run.
    if (c.runs == nullptr) {
      EXPECT_FALSE(runs.has_value()) << Narrow(line) << " -> " << Narrow(runs.value_or(L""));
    } else {
      EXPECT_EQ(Narrow(runs.value_or(L"(nothing)")), Narrow(startcases::WithRoot(c.runs, root))) << Narrow(line);
    }
  }
}

}  // namespace
}  // namespace orvo
