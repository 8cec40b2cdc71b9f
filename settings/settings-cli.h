// The administrators' command line: parsing and running each command against an EventStore.
// Words come from the string table through TextSource; the console and files through
// CliPlatform. Exit codes:
//   0 done; 1 bad arguments; 2 no such entry; 3 the import file is unreadable or invalid
//   (nothing was changed); 4 a registry or file write failed; 5 the setting would start
//   nothing (repeat with --force to save it anyway).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/event-entries.h"

namespace orvo::settings {

inline constexpr int kExitDone = 0;
inline constexpr int kExitBadArguments = 1;
inline constexpr int kExitNoSuchEntry = 2;
inline constexpr int kExitBadImport = 3;
inline constexpr int kExitWriteFailed = 4;
inline constexpr int kExitStartsNothing = 5;

// A string of the table by id; "%1".."%9" in it are filled in by FillIn.
using TextSource = std::function<std::wstring(int id)>;
std::wstring FillIn(std::wstring pattern, const std::vector<std::wstring>& args);

// "starts X with Y", "toggles the touch keyboard", "starts nothing: ...".
std::wstring DescribeConsequence(const Consequence& consequence, const TextSource& texts);

class CliPlatform {
 public:
  virtual ~CliPlatform() = default;
  virtual void Out(const std::wstring& text) = 0;  // standard output
  virtual void Err(const std::wstring& line) = 0;  // standard error, one line
  virtual std::optional<std::string> ReadFile(const std::wstring& path) = 0;
  virtual bool WriteFile(const std::wstring& path, const std::string& bytes) = 0;
};

// True when the arguments ask for the command line rather than the dialog.
bool WantsCommandLine(const std::vector<std::wstring>& args);
// Runs the command of `args` (without the program name); returns the exit code.
int RunCommandLine(const std::vector<std::wstring>& args, EventStore& store, const PathProbe& probe,
                   CliPlatform& platform, const TextSource& texts);

// The entries as the JSON of --list --json: each with its name and what a press does.
std::string ListToJson(const std::vector<Entry>& entries, const PathProbe& probe);

}  // namespace orvo::settings
