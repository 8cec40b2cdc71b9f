// The runner's decisions: list, safety, classification and report. Text is UTF-8 throughout;
// the shell converts at the Windows boundary.
#include "kit/kit-plan.h"

#include <charconv>
#include <cstdio>
#include <set>

namespace orvokit {
namespace {

// Splits on '\n' and drops one trailing '\r' per line, so CRLF and LF text read alike; the views
// point into `text`, which must outlive them. A final newline adds no empty last line: "a\nb\n"
// gives {"a", "b"}, while "a\n\nb" keeps the empty middle line. Empty text gives no line at all.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Strips only spaces and tabs at both ends; a '\r' is already gone through Lines, and other
// whitespace stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Succeeds only when the whole of `s` is one decimal int within [low, high]. from_chars takes no
// leading '+' or space, and callers pass the value untrimmed, so "600" gives 600 while " 600",
// "600 " and "600s" all give nullopt.
std::optional<int> Number(std::string_view s, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value < low || value > high) return std::nullopt;
  return value;
}

// A program inside the kit: relative, no drive, no "..", no empty part.
bool InsideKit(std::string_view path) {
  // A colon anywhere is refused, which rules out drive forms such as "C:x" as well as "C:\x".
  if (path.empty() || path.front() == '\\' || path.front() == '/' || path.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  // Using <= rather than < lets a trailing separator yield one last empty part: "bin\\" splits
  // into "bin" and "", and is refused like "a//b".
  while (start <= path.size()) {
    const auto end = path.find_first_of("\\/", start);
    const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

std::nullopt_t Fail(std::string* error, std::size_t line, const std::string& what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return std::nullopt;
}

// A record is complete once it names a program. The line passed is where the check runs, the next
// "test" line or the last line, not the line that opened the record.
bool Complete(const KitTest& test, std::string* error, std::size_t line) {
  if (test.program.empty()) {
    Fail(error, line, "test " + test.name + " names no program");
    return false;
  }
  return true;
}

const char* OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPassed:
      return "passed";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kSkipped:
      return "skipped";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// One decimal, rounded by printf: 12.345 gives "12.3".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", seconds);
  return text;
}

// GoogleTest's "[  FAILED  ] Suite.Case" lines, once each (it repeats them in its recap).
std::vector<std::string> FailedCases(std::string_view output) {
  std::vector<std::string> cases;
  std::set<std::string> seen;
  constexpr std::string_view kFailed = "[  FAILED  ] ";
  for (const auto line : Lines(output)) {
    if (!line.starts_with(kFailed)) continue;
    std::string_view rest = line.substr(kFailed.size());
    // The case name ends at the first space or comma, so "[  FAILED  ] Suite.Case (12 ms)" gives
    // "Suite.Case".
    rest = rest.substr(0, rest.find_first_of(" ,"));
    if (rest.find('.') == std::string_view::npos) continue;  // "[  FAILED  ] 2 tests, listed below:"
    // The set rejects repeats while `cases` keeps the order of first appearance.
    if (seen.insert(std::string(rest)).second) cases.emplace_back(rest);
  }
  return cases;
}

// The length of the well-formed UTF-8 sequence at the start of `text` (RFC 3629: no overlong
// form, no surrogate, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  // Reads without bounds checks; byte(0) needs non-empty text, and bytes past the first are read
  // only after the size check on the next line.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // Leads 0x80 to 0xC1 and 0xF5 to 0xFF leave length 0. E0 narrows the second byte to A0..BF (no
  // overlong form), ED to 80..9F (no surrogate), F0 to 90..BF and F4 to 80..8F (nothing above
  // U+10FFFF). Example: E2 82 AC gives 3.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  // Short-circuiting matters: with length 0 or too few bytes it returns before byte(1) is read.
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// Walks the lines with a 1-based counter for messages; each "test" line appends a KitTest and
// every other key fills tests.back(), so record order is file order. The first error ends the
// parse; no partial list comes back.
std::optional<std::vector<KitTest>> ParseTestList(std::string_view text, std::string* error) {
  std::vector<KitTest> tests;
  std::set<std::string> names;
  std::size_t number = 0;
  for (const auto raw : Lines(text)) {
    ++number;
    const auto line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    // The tab is searched in the untrimmed line and only the first one splits, so the value keeps
    // later tabs and its own spaces: "arg\t a b " gives the argument " a b ".
    const auto tab = raw.find('\t');
    if (tab == std::string_view::npos) return Fail(error, number, "no tab between key and value");
    const auto key = Trim(raw.substr(0, tab));
    const auto value = raw.substr(tab + 1);
    if (key == "test") {
      // The previous record must name a program before a new one opens.
      if (!tests.empty() && !Complete(tests.back(), error, number)) return std::nullopt;
      if (Trim(value).empty()) return Fail(error, number, "a test without a name");
      // The name is only checked as trimmed for emptiness; the duplicate check and the stored name
      // use the raw value, so "x" and "x " count as two tests.
      if (!names.insert(std::string(value)).second) {
        return Fail(error, number, "test " + std::string(value) + " is listed twice");
      }
      tests.push_back(KitTest{.name = std::string(value)});
      continue;
    }
    // Any key other than "test" needs an open record.
    if (tests.empty()) return Fail(error, number, "\"" + std::string(key) + "\" before any test");
    KitTest& test = tests.back();
    if (key == "program") {
      if (!InsideKit(value)) return Fail(error, number, "program outside the kit: " + std::string(value));
      // A repeated "program" replaces the earlier one, whereas "label", "arg" and "env" accumulate
      // in file order.
      test.program = value;
    } else if (key == "timeout") {
      // One second to one day; 86400 s times 1000 still fits the DWORD milliseconds RunOne waits.
      const auto seconds = Number(value, 1, 24 * 3600);
      if (!seconds) return Fail(error, number, "bad timeout: " + std::string(value));
      test.timeoutSeconds = *seconds;
    } else if (key == "skipcode") {
      // Classify tests exit code 0 before the skip code, so a skipcode of 0 never makes a run
      // skipped.
      const auto code = Number(value, 0, 255);
      if (!code) return Fail(error, number, "bad skip code: " + std::string(value));
      test.skipExitCode = *code;
    } else if (key == "label") {
      test.labels.emplace_back(value);
    } else if (key == "arg") {
      test.arguments.emplace_back(value);
    } else if (key == "env") {
      // An empty value fails the find first, so front() is never read on it; "=X" is refused for
      // its empty name.
      if (value.find('=') == std::string_view::npos || value.front() == '=') {
        return Fail(error, number, "env is not NAME=VALUE: " + std::string(value));
      }
      test.environment.emplace_back(value);
    } else {
      return Fail(error, number, "unknown key \"" + std::string(key) + "\"");
    }
  }
  // The last record gets the same completeness check that a following "test" line gives the
  // others.
  if (!tests.empty() && !Complete(tests.back(), error, number)) return std::nullopt;
  // Here `number` is the count of all lines read, so the message points past the end of a list of
  // only blanks and comments.
  if (tests.empty()) return Fail(error, number, "the list holds no test");
  return tests;
}

// The C runtime's rule: backslashes are literal unless they precede a quote; then each one
// and the quote are escaped.
std::string QuoteArgument(std::string_view argument) {
  // Plain arguments pass as they are; an empty one needs quoting, since "" is the only way to keep
  // it as an argument.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: n pairs read back as n backslashes and one more
    // escapes the quote. Example: a\"b becomes "a\\\"b".
    if (c == '"')
      quoted.append(backslashes * 2 + 1, '\\');
    else
      quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // A trailing run is doubled because the closing quote follows it: `a b\` becomes `"a b\\"`, read
  // back as `a b\`.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// The program path leads as argument 0, GoogleTest's XML option comes next, then the test's own
// arguments; each is quoted on its own, so spaces in a path stay inside one argument.
std::string CommandLine(std::string_view programPath, std::string_view xmlPath, const KitTest& test) {
  std::string line = QuoteArgument(programPath);
  line += ' ';
  line += QuoteArgument("--gtest_output=xml:" + std::string(xmlPath));
  for (const auto& argument : test.arguments) {
    line += ' ';
    line += QuoteArgument(argument);
  }
  return line;
}

// The checks run in order and the first that holds wins: the sandbox account, then the marker
// file, then the switch, so the reason names the strongest ground there is.
SafetyVerdict DecideSafety(std::string_view userName, bool markerPresent, bool understandSwitch) {
  // Account names compare without case on Windows.
  auto lower = [](std::string_view s) {
    std::string out(s);
    // Lowers ASCII letters only.
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  if (lower(userName) == lower(kSandboxAccount)) {
    return {true, "this is Windows Sandbox (account " + std::string(userName) + "): a disposable machine"};
  }
  if (markerPresent) {
    return {true, std::string(kMarkerPath) + " is present: this machine was declared disposable"};
  }
  if (understandSwitch) {
    return {true, std::string(kUnderstandSwitch) +
                      " was given: going on although this machine is not known to be "
                      "disposable"};
  }
  // The refusal names both ways out, the marker file and the switch.
  return {false, "this machine is not known to be disposable: not Windows Sandbox, and no " + std::string(kMarkerPath) +
                     ". Nothing was changed. Run the kit in Windows Sandbox or a throw-away virtual machine: create " +
                     kMarkerPath + " there, or give " + kUnderstandSwitch + "."};
}

// Switch names compare after ASCII lowering, while values keep their case. /results and /only need
// a following non-empty argument; "/only" as the last word, or followed by "", falls to the error.
// /help does not stop parsing, so a later unknown switch still fails, and a repeated switch keeps
// its last value.
std::optional<RunnerOptions> ParseRunnerOptions(const std::vector<std::string>& arguments, std::string* error) {
  RunnerOptions options;
  auto lower = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string word = lower(arguments[i]);
    const bool hasValue = i + 1 < arguments.size();
    if (word == kUnderstandSwitch) {
      options.understand = true;
    } else if (word == "/help" || word == "/?" || word == "-h" || word == "--help") {
      options.help = true;
    } else if ((word == "/results" || word == "/only") && hasValue && !arguments[i + 1].empty()) {
      (word == "/results" ? options.resultsFolder : options.only) = arguments[++i];
    } else {
      if (error) *error = "unknown or incomplete switch: " + arguments[i];
      return std::nullopt;
    }
  }
  return options;
}

bool Selected(const RunnerOptions& options, const KitTest& test) {
  // A case-sensitive substring match; an empty `only` selects every test.
  return options.only.empty() || test.name.find(options.only) != std::string::npos;
}

// The first pass collects every "SKIPPED:" line; 8 is the length of that prefix. "SKIPPED: no
// display" and "SKIPPED: no admin" give "no display; no admin".
std::string SkipReason(std::string_view output) {
  std::string own;
  for (const auto line : Lines(output)) {
    const auto trimmed = Trim(line);
    if (!trimmed.starts_with("SKIPPED:")) continue;
    if (!own.empty()) own += "; ";
    own += Trim(trimmed.substr(8));
  }
  if (!own.empty()) return own;
  // GoogleTest: "<file>:<line>: Skipped", the message, then "[  SKIPPED ] Suite.Case".
  const auto lines = Lines(output);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!Trim(lines[i]).ends_with(": Skipped")) continue;
    std::string message;
    // The message runs up to the next line starting with '[', blank lines dropped and the rest
    // joined by spaces; a ": Skipped" line with no message falls through to the next one.
    for (std::size_t j = i + 1; j < lines.size() && !Trim(lines[j]).starts_with("["); ++j) {
      if (Trim(lines[j]).empty()) continue;
      if (!message.empty()) message += ' ';
      message += Trim(lines[j]);
    }
    if (!message.empty()) return message;
  }
  return "no reason given";
}

// Order decides the outcome: no exit code fails with `why`, 0 passes, the test's skip code skips,
// anything else fails.
TestResult Classify(const KitTest& test, std::optional<unsigned long> exitCode, std::string_view why,
                    std::string output, double seconds) {
  TestResult result{.name = test.name, .program = test.program, .seconds = seconds};
  if (!exitCode) {
    result.outcome = Outcome::kFailed;
    result.reason = why.empty() ? "did not run" : std::string(why);
  } else if (*exitCode == 0) {
    result.outcome = Outcome::kPassed;
  } else if (*exitCode == static_cast<unsigned long>(test.skipExitCode)) {
    result.outcome = Outcome::kSkipped;
    result.reason = SkipReason(output);
  } else {
    result.outcome = Outcome::kFailed;
    char code[32];
    // NTSTATUS-like codes (a crash) read best in hex.
    std::snprintf(code, sizeof(code), *exitCode > 0xFFFF ? "0x%08lX" : "%lu", *exitCode);
    result.reason = std::string("exit code ") + code;
    const auto cases = FailedCases(output);
    // Example reason: "exit code 1: failed A.B, C.D".
    for (std::size_t i = 0; i < cases.size(); ++i) result.reason += (i == 0 ? ": failed " : ", ") + cases[i];
  }
  // Moved last, since SkipReason and FailedCases read `output` before this.
  result.output = std::move(output);
  return result;
}

std::string ClosingLine(const std::vector<TestResult>& results) {
  std::size_t counts[3] = {};
  // Indexes by the enum's value, relying on its three enumerators being 0, 1 and 2.
  for (const auto& r : results) ++counts[static_cast<int>(r.outcome)];
  return std::to_string(counts[static_cast<int>(Outcome::kPassed)]) + " passed, " +
         std::to_string(counts[static_cast<int>(Outcome::kFailed)]) + " failed, " +
         std::to_string(counts[static_cast<int>(Outcome::kSkipped)]) + " skipped";
}

// Ends with ClosingLine and one newline; Run relies on that shape to cut the body out for the
// console.
std::string Summary(const std::vector<TestResult>& results, std::string_view header) {
  std::string text(header);
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (const auto& r : results) {
    text += r.name + ": " + OutcomeWord(r.outcome) + ", " + Seconds(r.seconds) + " s";
    // Only failures carry their reason on this line; skips get theirs in the list below.
    if (r.outcome == Outcome::kFailed) text += " (" + r.reason + ")";
    text += '\n';
  }
  bool anySkipped = false;
  for (const auto& r : results) {
    if (r.outcome != Outcome::kSkipped) continue;
    // The "skipped:" heading appears once, and only when some result was skipped.
    if (!anySkipped) text += "skipped:\n";
    anySkipped = true;
    text += "  " + r.name + ": " + r.reason + '\n';
  }
  text += ClosingLine(results) + '\n';
  return text;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above go through the UTF-8 check; an invalid byte becomes one '?' and the
    // next byte is examined on its own, so C3 A9 is copied but a lone A9 becomes '?'.
    if (u >= 0x80) {
      // A test program's output is bytes in any code page: only whole UTF-8 sequences pass,
      // so the file stays readable XML.
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        out += '?';
      } else {
        out.append(text.substr(i, length));
        // length - 1, because the loop's ++i steps over the last byte.
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 admits no other control character, escaped or not.
        out += (u < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : c;
    }
  }
  return out;
}

// Totals are counted first because the testsuite element carries them as attributes; its time is
// the sum of the tests' seconds, not the wall time of the run.
std::string JUnit(const std::vector<TestResult>& results) {
  std::size_t failures = 0, skipped = 0;
  double total = 0;
  for (const auto& r : results) {
    // A bool adds as 0 or 1.
    failures += r.outcome == Outcome::kFailed;
    skipped += r.outcome == Outcome::kSkipped;
    total += r.seconds;
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuite name=\"OrvoJumpdeck-tests\" tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
         std::to_string(failures) + "\" skipped=\"" + std::to_string(skipped) + "\" time=\"" + Seconds(total) + "\">\n";
  for (const auto& r : results) {
    xml += "  <testcase name=\"" + XmlEscape(r.name) + "\" classname=\"" + XmlEscape(r.program) + "\" time=\"" +
           Seconds(r.seconds) + "\">\n";
    if (r.outcome == Outcome::kFailed) xml += "    <failure message=\"" + XmlEscape(r.reason) + "\"/>\n";
    if (r.outcome == Outcome::kSkipped) xml += "    <skipped message=\"" + XmlEscape(r.reason) + "\"/>\n";
    xml += "    <system-out>" + XmlEscape(r.output) + "</system-out>\n  </testcase>\n";
  }
  xml += "</testsuite>\n";
  return xml;
}

const std::vector<RegistryKeyRef>& TouchedRegistryKeys() {
  // A function-local static: built once on first call and shared by reference after that.
  static const std::vector<RegistryKeyRef> keys = {
      {"HKCU", "Software\\Orvotek"},
      {"HKCU", "Software\\OrvoSim"},
      {"HKCU", "Software\\OrvoTest"},
      {"HKLM", "Software\\OrvoSim"},
  };
  return keys;
}

// Added files are grouped by their first path part, deduplicated and sorted through the set:
// "Program Files\\X\\a.exe" counts toward "C:\Program Files" for a drive of "C:".
std::string DescribeChanges(const MachineState& state, std::string_view systemDrive) {
  std::string text = "This kit changes this machine while it runs, and undoes every change afterwards:\n";
  text += "  adds " + std::to_string(state.filesAdded.size()) + " files";
  std::set<std::string> folders;
  for (const auto& file : state.filesAdded) {
    const auto slash = file.find('\\');
    folders.insert(file.substr(0, slash == std::string::npos ? file.size() : slash));
  }
  std::string list;
  for (const auto& folder : folders) list += (list.empty() ? "" : ", ") + std::string(systemDrive) + "\\" + folder;
  if (!list.empty()) text += " under " + list;
  text += '\n';
  for (const auto& file : state.filesReplaced) {
    text += "  replaces " + std::string(systemDrive) + "\\" + file + " (kept aside and put back)\n";
  }
  text += state.servicePresent ? "  replaces the service \"" + std::string(kServiceName) +
                                     "\" by the simulated one (its configuration is kept and restored)\n"
                               : "  installs the simulated service \"" + std::string(kServiceName) + "\"\n";
  for (const auto& key : TouchedRegistryKeys()) {
    bool present = false;
    // A key counts as present only on an exact, case-sensitive match of both root and path.
    for (const auto& p : state.keysPresent) present = present || (p.root == key.root && p.path == key.path);
    text += "  writes " + key.root + "\\" + key.path +
            (present ? " (present now: kept aside and put back)\n" : " (absent now: removed afterwards)\n");
  }
  text += "  starts the product and the simulated programs, opens windows, may turn the display\n";
  return text;
}

}  // namespace orvokit
