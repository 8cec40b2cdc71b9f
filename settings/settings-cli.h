// The administrators' command line: parsing and running each command against an EventStore.
// Words come from the string table through TextSource; the console and files through
// CliPlatform. Exit codes:
//   0 done; 1 bad arguments; 2 no such entry; 3 the import file is unreadable or invalid
//   (nothing was changed); 4 a registry or file write failed; 5 the setting would start
//   nothing (repeat with --force to save it anyway).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/event-entries.h"
#include "settings/text-source.h"

namespace orvo::settings {

inline constexpr int kExitDone = 0;
inline constexpr int kExitBadArguments = 1;
inline constexpr int kExitNoSuchEntry = 2;
inline constexpr int kExitBadImport = 3;
inline constexpr int kExitWriteFailed = 4;
inline constexpr int kExitStartsNothing = 5;

// The export of a whole tree is small; anything far larger is not one.
inline constexpr std::uint64_t kMaxImportBytes = 16u * 1024 * 1024;

// Fills "%1".."%9" of a string of the table (see text-source.h).
std::wstring FillIn(std::wstring pattern, const std::vector<std::wstring>& args);

// "starts X with Y", "toggles the touch keyboard", "starts nothing: ...".
std::wstring DescribeConsequence(const Consequence& consequence, const TextSource& texts);

class CliPlatform {
 public:
  virtual ~CliPlatform() = default;
  virtual void Out(const std::wstring& text) = 0;  // standard output
  virtual void Err(const std::wstring& line) = 0;  // standard error, one line
  struct FileRead {
    enum class Status { Read, Missing, TooLarge, Unreadable };
    Status status = Status::Unreadable;
    std::string bytes;  // Read: the whole file
  };
  // Files larger than kMaxImportBytes are not read.
  virtual FileRead ReadFile(const std::wstring& path) = 0;
  virtual bool WriteFile(const std::wstring& path, const std::string& bytes) = 0;
};

// True when the arguments ask for the command line rather than the dialog.
bool WantsCommandLine(const std::vector<std::wstring>& args);
// Runs the command of `args` (without the program name); returns the exit code.
int RunCommandLine(const std::vector<std::wstring>& args, EventStore& store, const PreviewSource& preview,
                   CliPlatform& platform, const TextSource& texts);

// The entries as the JSON of --list --json: each with its name, what a press does, and who
// said so ("by": "keywatch", or "settings" when keywatch did not answer).
std::string ListToJson(const std::vector<Entry>& entries, const PreviewSource& preview);

}  // namespace orvo::settings
