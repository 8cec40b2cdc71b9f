// How a configured command line is handed to the process-creation call so that the platform
// never guesses which program is meant: an unquoted path with spaces would otherwise let a
// planted shorter path ("C:\Program.exe") run instead of the configured program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// The longest command line the platform's process creation accepts, without its terminator.
inline constexpr std::size_t kMaxCommandLineChars = 32766;

struct StartPlan {
  // The program to run; absent when the command line names it unambiguously by itself.
  std::optional<std::wstring> applicationName;
  // Always the configured line, unchanged: the program sees exactly what was configured.
  std::wstring commandLine;
};

// True when `path` names an existing file (FileProbe) or folder (FolderProbe); relative paths
// are resolved against the current directory, as process creation resolves them.
using FileProbe = std::function<bool(const std::wstring& path)>;
using FolderProbe = std::function<bool(const std::wstring& path)>;
// An environment variable's value; nullopt when it is not defined.
using EnvironmentLookup = std::function<std::optional<std::wstring>(const std::wstring& name)>;

// The machine as one process sees it.
struct PathProbe {
  FileProbe isFile;
  FolderProbe isFolder;
  // Where a program named without a folder is looked for, in this order: the application's
  // folder, System32, the Windows folder, then each folder of PATH.
  std::vector<std::wstring> searchFolders;
  // True when an existing file is one that process creation can run (a program image or a
  // batch file); unset: every file is.
  FileProbe isProgram;
  // The process's current folder, which process creation searches, right after the
  // application's folder, for a bare name in a line passed as it is; empty: not searched.
  std::wstring currentFolder;
  // For REG_EXPAND_SZ values; unset: no variable is defined.
  EnvironmentLookup environment;
};

// True for the first bytes of a file that process creation runs as it is: a program image
// ("MZ"); or for a batch file by its name (".bat", ".cmd"), which it runs through cmd.exe.
bool IsProgramFile(std::wstring_view path, std::string_view head);

// The rule:
//  - empty (or only blanks), or longer than kMaxCommandLineChars: nothing is started;
//  - the program name is quoted ("C:\A B\x.exe" args): the line is passed as it is; the quotes
//    leave nothing to guess. An unclosed quote starts nothing, and so does a quote after
//    leading blanks: process creation takes the quote as part of the name (error 2);
//  - unquoted without blanks: the line is passed as it is;
//  - unquoted with blanks: the program is found the way process creation finds it, but
//    without its guessing. Candidates are the prefixes that end at a blank or at the end of
//    the line, longest first. A candidate whose last name has no extension gets ".exe"; one
//    with a folder in it must exist as that file; one without a folder is looked for in the
//    search folders (never the current directory). The first candidate found becomes the
//    program, and the whole line stays the command line.
//    A shorter candidate never wins when the line goes on into a folder that exists: for
//    "C:\Program Files\Orvotek\Orvo Jumpdeck\rotor.exe", "C:\Program" is passed over because
//    "C:\Program Files" is a folder, and "...\Orvotek\Orvo" because "...\Orvo Jumpdeck" is,
//    so a planted "C:\Program.exe" or "Orvo.exe" never runs, even when rotor.exe is missing.
//    When no candidate qualifies, nothing starts.
std::optional<StartPlan> PlanApplicationStart(std::wstring_view commandLine, const PathProbe& probe);

// The program a press would really run: the plan's program, or for a line passed as it is the
// program it names (quotes removed, ".exe" added as the platform adds it), which must exist
// in its folder (relative to the current folder) or, for a bare name, in the application's
// folder, the current folder or a search folder; and it must be a program.
struct ProgramLookup {
  enum class Found { Runs, NotFound, NotAProgram };
  Found found = Found::NotFound;
  std::wstring program;  // Runs, NotAProgram: the file
};
ProgramLookup FindProgramThatWouldRun(std::wstring_view commandLine, const PathProbe& probe);
// The program when one runs; nullopt when nothing would start.
std::optional<std::wstring> ProgramThatWouldRun(std::wstring_view commandLine, const PathProbe& probe);

}  // namespace orvo
