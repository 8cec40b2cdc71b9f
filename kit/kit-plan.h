// The test kit runner's decisions, free of Windows: the kit's list of test programs, whether
// this machine may be changed, what a change touches, how a run's outcome is classified, and
// the report (summary and JUnit). The Win32 shell (kit-runner-win.cpp) carries them out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvokit {

// One test as ctest registered it: a program of the kit run with its arguments.
struct KitTest {
  std::string name;                      // ctest's name, e.g. "e2e.win32.keywatch_e2e_test"
  std::string program;                   // relative to the kit's folder, backslashes
  std::vector<std::string> arguments;    // after the program, each one argument
  std::vector<std::string> environment;  // NAME=VALUE set for this test only
  std::vector<std::string> labels;
  int timeoutSeconds = 600;
  int skipExitCode = 77;
};

// The list file (tests\tests.txt): lines "<key>\t<value>"; "test" opens a record, then
// "program", "timeout", "skipcode", "label", "arg", "env" fill it. '#' lines and blank lines
// are ignored. nullopt with `error` naming the line on any malformed or incomplete record,
// or a program path that leaves the kit's folder.
std::optional<std::vector<KitTest>> ParseTestList(std::string_view text, std::string* error);

// The command line of one run: the program quoted, GoogleTest's XML output, then the
// arguments, each quoted the way CommandLineToArgvW and the C runtime read it back.
std::string QuoteArgument(std::string_view argument);
std::string CommandLine(std::string_view programPath, std::string_view xmlPath, const KitTest& test);

// Whether the runner may change this machine. Disposable: Windows Sandbox's account, or the
// marker file present; otherwise only the explicit switch lets it go on.
inline constexpr char kSandboxAccount[] = "WDAGUtilityAccount";
inline constexpr char kMarkerPath[] = "C:\\orvo-disposable-machine.txt";
inline constexpr char kUnderstandSwitch[] = "/i-understand";
struct SafetyVerdict {
  bool allowed = false;
  std::string reason;  // one line, said either way
};
SafetyVerdict DecideSafety(std::string_view userName, bool markerPresent, bool understandSwitch);

// The runner's switches: [/i-understand] [/results <folder>] [/only <text>] [/help].
struct RunnerOptions {
  bool understand = false;
  bool help = false;
  std::string resultsFolder;  // empty: <kit>\results
  std::string only;           // empty: every test; otherwise tests whose name holds this text
};
std::optional<RunnerOptions> ParseRunnerOptions(const std::vector<std::string>& arguments, std::string* error);
bool Selected(const RunnerOptions& options, const KitTest& test);

// What one run came to.
enum class Outcome { kPassed, kFailed, kSkipped };
struct TestResult {
  std::string name;
  std::string program;
  Outcome outcome = Outcome::kFailed;
  std::string reason;  // a failure's or a skip's, one line
  double seconds = 0;
  std::string output;  // the program's standard output and error
};
// exitCode is nullopt when the program could not start or did not end in time; `why` says which.
TestResult Classify(const KitTest& test, std::optional<unsigned long> exitCode, std::string_view why,
                    std::string output, double seconds);
// A skipped run's reason: its "SKIPPED: " lines (the test programs' main prints one for each
// skipped case), else GoogleTest's message after "Skipped", else "no reason given".
std::string SkipReason(std::string_view output);

// results\summary.txt: one line a test, the skipped ones with their reasons, then the closing
// line "N passed, N failed, K skipped".
std::string Summary(const std::vector<TestResult>& results, std::string_view header);
std::string ClosingLine(const std::vector<TestResult>& results);
// results\junit.xml: one testsuite, one testcase a test, output kept in system-out.
std::string JUnit(const std::vector<TestResult>& results);
std::string XmlEscape(std::string_view text);

// The machine's parts that a run touches, for the notice and for the undo.
struct RegistryKeyRef {
  std::string root;  // "HKCU" or "HKLM"
  std::string path;
};
// The keys the kit's tests write (user data of the product, the stand-ins' scenarios, test
// keys): backed up before the run, put back (or removed) after it.
const std::vector<RegistryKeyRef>& TouchedRegistryKeys();
inline constexpr char kServiceName[] = "fwbridge";

struct MachineState {
  std::vector<std::string> filesAdded;      // machine-relative paths, backslashes
  std::vector<std::string> filesReplaced;   // present before: backed up and put back
  std::vector<RegistryKeyRef> keysPresent;  // present before: backed up and put back
  bool servicePresent = false;              // a service of the stand-in's name exists already
};
// The notice said before anything changes.
std::string DescribeChanges(const MachineState& state, std::string_view systemDrive);

}  // namespace orvokit
