// The runner's decisions: the list it trusts, when it may change a machine, how it reads a
// run, and the report a maintainer gets back.
#include "kit/kit-plan.h"

#include <gtest/gtest.h>

namespace orvokit {
namespace {

// Records are runs of tab-separated key/value lines, each begun by a "test" line. The "#" line and
// the blank line are passed over, and the first record's "\r\n" ending must not end up in its
// name. The second record gives no timeout, so it gets the default.
constexpr char kTwoTests[] =
    "# made by make-windows-kit.sh\n"
    "test\te2e.win32.keywatch_e2e_test\r\n"
    "program\ttests\\win32\\keywatch_e2e_test.exe\n"
    "timeout\t600\n"
    "label\te2e\n"
    "label\twine32\n"
    "arg\t--gtest_filter=-A.B:C.D\n"
    "\n"
    "test\twin.win64.smbprobe_wmi_test\n"
    "program\ttests\\win64\\smbprobe_wmi_test.exe\n"
    "skipcode\t77\n"
    "env\tOANOCACHE=1\n";

// The name reads without the carriage return, repeated keys (label, arg) collect in order, and a
// missing timeout becomes 600 seconds.
TEST(TestList, ReadsEveryFieldOfEveryRecord) {
  std::string error;
  const auto tests = ParseTestList(kTwoTests, &error);
  ASSERT_TRUE(tests) << error;
  ASSERT_EQ(tests->size(), 2u);
  const KitTest& first = (*tests)[0];
  EXPECT_EQ(first.name, "e2e.win32.keywatch_e2e_test");
  EXPECT_EQ(first.program, "tests\\win32\\keywatch_e2e_test.exe");
  EXPECT_EQ(first.timeoutSeconds, 600);
  EXPECT_EQ(first.labels, (std::vector<std::string>{"e2e", "wine32"}));
  EXPECT_EQ(first.arguments, (std::vector<std::string>{"--gtest_filter=-A.B:C.D"}));
  EXPECT_TRUE(first.environment.empty());
  const KitTest& second = (*tests)[1];
  EXPECT_EQ(second.environment, (std::vector<std::string>{"OANOCACHE=1"}));
  EXPECT_EQ(second.timeoutSeconds, 600) << "the default time limit";
  EXPECT_EQ(second.skipExitCode, 77);
}

// Every row must be refused, and its error must hold both the row's phrase and "line ", so the
// message points at a line.
TEST(TestList, RefusesWhatItCannotRunSafely) {
  struct Row {
    const char* what;
    const char* text;
    const char* errorHas;
  };
  // A program path is refused when it is absolute, rooted, climbs out with "..", or holds an empty
  // part. A skip code of 300 is refused, and a second record with an existing name is refused.
  const Row rows[] = {
      {"empty", "# nothing\n", "no test"},
      {"key before test", "program\ta.exe\n", "before any test"},
      {"no program", "test\tx\ntimeout\t5\n", "names no program"},
      {"no program, then another test", "test\tx\ntest\ty\nprogram\ta.exe\n", "names no program"},
      {"absolute program", "test\tx\nprogram\tC:\\Windows\\system32\\cmd.exe\n", "outside the kit"},
      {"rooted program", "test\tx\nprogram\t\\evil.exe\n", "outside the kit"},
      {"climbing program", "test\tx\nprogram\ttests\\..\\..\\evil.exe\n", "outside the kit"},
      {"empty part", "test\tx\nprogram\ttests\\\\a.exe\n", "outside the kit"},
      {"zero timeout", "test\tx\nprogram\ta.exe\ntimeout\t0\n", "bad timeout"},
      {"timeout with junk", "test\tx\nprogram\ta.exe\ntimeout\t60s\n", "bad timeout"},
      {"skip code out of range", "test\tx\nprogram\ta.exe\nskipcode\t300\n", "bad skip code"},
      {"env without =", "test\tx\nprogram\ta.exe\nenv\tOANOCACHE\n", "NAME=VALUE"},
      {"unknown key", "test\tx\nprogram\ta.exe\nretries\t3\n", "unknown key"},
      {"no tab", "test x\n", "no tab"},
      {"twice", "test\tx\nprogram\ta.exe\ntest\tx\nprogram\tb.exe\n", "listed twice"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_FALSE(ParseTestList(row.text, &error)) << row.what;
    EXPECT_NE(error.find(row.errorHas), std::string::npos) << row.what << ": " << error;
    EXPECT_NE(error.find("line "), std::string::npos) << row.what << ": " << error;
  }
}

// An argument is quoted only when it holds a blank or is empty. Inside quotes, a run of
// backslashes is doubled only where a quote follows it, and the quote then gets one more
// backslash. So a, two backslashes, a quote, b becomes a, five backslashes, the quote, b. A
// trailing backslash, as in the Program Files row, is doubled so it cannot escape the closing
// quote.
TEST(CommandLine, QuotesAsTheCRuntimeReadsItBack) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"C:\\no\\blanks", "C:\\no\\blanks"},
  };
  for (const Row& row : rows) EXPECT_EQ(QuoteArgument(row.in), row.out) << row.in;

  // The program path is quoted for its blank, the xml output switch comes straight after it, and
  // the test's own arguments follow in order, with "x y" quoted.
  KitTest test{.name = "t", .program = "tests\\a.exe", .arguments = {"--gtest_filter=A.*", "x y"}};
  EXPECT_EQ(CommandLine("C:\\kit dir\\tests\\a.exe", "C:\\r\\a.xml", test),
            "\"C:\\kit dir\\tests\\a.exe\" --gtest_output=xml:C:\\r\\a.xml --gtest_filter=A.* \"x y\"");
}

// The sandbox account name is matched in any letter case but in full, so "WDAGUtilityAccount2" is
// refused. Otherwise the marker file or the switch allows the run. Each verdict's reason must name
// what decided it; an empty user name with neither the marker nor the switch is refused with the
// marker path in the reason.
TEST(Safety, OnlyADisposableMachineOrTheSwitchLetsTheRunnerGoOn) {
  struct Row {
    const char* user;
    bool marker;
    bool understand;
    bool allowed;
    const char* reasonHas;
  };
  const Row rows[] = {
      {"WDAGUtilityAccount", false, false, true, "Windows Sandbox"},
      {"wdagutilityaccount", false, false, true, "Windows Sandbox"},
      {"maintainer", true, false, true, kMarkerPath},
      {"maintainer", false, true, true, kUnderstandSwitch},
      {"maintainer", false, false, false, "Nothing was changed"},
      {"WDAGUtilityAccount2", false, false, false, "not known to be disposable"},
      {"", false, false, false, kMarkerPath},
  };
  for (const Row& row : rows) {
    const SafetyVerdict verdict = DecideSafety(row.user, row.marker, row.understand);
    EXPECT_EQ(verdict.allowed, row.allowed) << row.user << " marker " << row.marker << " switch " << row.understand;
    EXPECT_NE(verdict.reason.find(row.reasonHas), std::string::npos) << verdict.reason;
  }
}

// "/only keywatch" selects a test whose name has "keywatch" in it and no test without it; with no
// options, everything is selected.
TEST(Options, ReadsTheSwitchesAndRefusesOthers) {
  std::string error;
  auto options = ParseRunnerOptions({"/I-Understand", "/results", "C:\\out dir", "/only", "keywatch"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->understand);
  EXPECT_EQ(options->resultsFolder, "C:\\out dir");
  EXPECT_EQ(options->only, "keywatch");
  EXPECT_TRUE(Selected(*options, KitTest{.name = "e2e.win32.keywatch_e2e_test"}));
  EXPECT_FALSE(Selected(*options, KitTest{.name = "win.win64.registry_win_test"}));

  options = ParseRunnerOptions({}, &error);
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->understand);
  EXPECT_TRUE(Selected(*options, KitTest{.name = "anything"}));

  // A switch missing its value, an empty /only, an unknown switch and a dash form are each
  // refused, with an error that names the offending argument.
  for (const auto& bad : std::vector<std::vector<std::string>>{{"/results"}, {"/only", ""}, {"/force"}, {"-x"}}) {
    EXPECT_FALSE(ParseRunnerOptions(bad, &error)) << bad[0];
    EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
  }
}

TEST(Classify, ReadsARunAsCtestDoes) {
  const KitTest test{.name = "e2e.win64.t", .program = "tests\\win64\\t.exe"};
  struct Row {
    const char* what;
    // nullopt stands for a run that gave no exit code; why then holds the runner's own account of
    // it.
    std::optional<unsigned long> exitCode;
    const char* why;
    const char* output;
    Outcome outcome;
    const char* reason;
  };
  // Exit 0 passes. The skip code (77 here) skips, taking its reasons from "SKIPPED: " lines joined
  // by "; ", else from the message after GoogleTest's "Skipped" with its lines joined by blanks,
  // else "no reason given". A failure names each failed case once, without timing or a trailing ",
  // where". 0xC0000005 is written in hex. With no exit code, why is the reason, or "did not run"
  // when why is empty.
  const Row rows[] = {
      {"pass", 0ul, "", "[  PASSED  ] 3 tests.\n", Outcome::kPassed, ""},
      {"skip with the main's lines", 77ul, "",
       "[  SKIPPED ] A.B\nSKIPPED: A.B: Wine differs\nSKIPPED: A.C: no display\n", Outcome::kSkipped,
       "A.B: Wine differs; A.C: no display"},
      {"skip with GoogleTest's message only", 77ul, "",
       "x.cpp:12: Skipped\nthe driver refuses\nrotated modes\n[  SKIPPED ] A.B (3 ms)\n", Outcome::kSkipped,
       "the driver refuses rotated modes"},
      {"skip without a word", 77ul, "", "", Outcome::kSkipped, "no reason given"},
      {"failure names its cases once", 1ul, "",
       "[  FAILED  ] A.B (5 ms)\n[  FAILED  ] 2 tests, listed below:\n[  FAILED  ] A.B\n[  FAILED  ] C.D, where\n",
       Outcome::kFailed, "exit code 1: failed A.B, C.D"},
      {"crash", 0xC0000005ul, "", "", Outcome::kFailed, "exit code 0xC0000005"},
      {"time limit", std::nullopt, "no end within 600 s: ended", "[ RUN      ] A.B\n", Outcome::kFailed,
       "no end within 600 s: ended"},
      {"cannot start", std::nullopt, "", "", Outcome::kFailed, "did not run"},
  };
  // The output is kept as given and the name copied, whatever the outcome.
  for (const Row& row : rows) {
    const TestResult result = Classify(test, row.exitCode, row.why, row.output, 1.25);
    EXPECT_EQ(result.outcome, row.outcome) << row.what;
    EXPECT_EQ(result.reason, row.reason) << row.what;
    EXPECT_EQ(result.output, row.output) << row.what;
    EXPECT_EQ(result.name, test.name);
  }
  // A program whose skip code is not 77 is read by its own.
  const KitTest own{.name = "x", .program = "x.exe", .skipExitCode = 5};
  // With skip code 5, exit code 77 counts as an ordinary failure.
  EXPECT_EQ(Classify(own, 77ul, "", "", 0).outcome, Outcome::kFailed);
  EXPECT_EQ(Classify(own, 5ul, "", "", 0).outcome, Outcome::kSkipped);
}

// The times add up to 5.5 s; the failed result's output carries markup characters and a 0x01
// control byte for the XML tests.
std::vector<TestResult> ThreeResults() {
  return {
      {.name = "win.win64.a", .program = "tests\\win64\\a.exe", .outcome = Outcome::kPassed, .seconds = 2},
      {.name = "e2e.win32.b",
       .program = "tests\\win32\\b.exe",
       .outcome = Outcome::kFailed,
       .reason = "exit code 1: failed B.C",
       .seconds = 3.5,
       .output = "x < y & \"z\"\x01"},
      {.name = "e2e.win64.c",
       .program = "tests\\win64\\c.exe",
       .outcome = Outcome::kSkipped,
       .reason = "C.D: this display driver refuses rotated modes"},
  };
}

// One line per result gives its seconds to one decimal and a failure's reason in parentheses. Skip
// reasons get their own section, and the counts close the summary, even when there are no results.
TEST(Report, SummaryNamesEachSkipAndEndsOnTheCounts) {
  const std::string summary = Summary(ThreeResults(), "Orvo Jumpdeck test kit 1.0.0");
  EXPECT_EQ(summary,
            "Orvo Jumpdeck test kit 1.0.0\n"
            "win.win64.a: passed, 2.0 s\n"
            "e2e.win32.b: failed, 3.5 s (exit code 1: failed B.C)\n"
            "e2e.win64.c: skipped, 0.0 s\n"
            "skipped:\n"
            "  e2e.win64.c: C.D: this display driver refuses rotated modes\n"
            "1 passed, 1 failed, 1 skipped\n");
  EXPECT_EQ(ClosingLine({}), "0 passed, 0 failed, 0 skipped");
}

TEST(Report, JUnitIsWellFormedWhateverTheOutputHolds) {
  const std::string xml = JUnit(ThreeResults());
  // The suite's time is the sum of the results (2 + 3.5 + 0 = 5.5), and each classname is the
  // program path.
  EXPECT_NE(xml.find("<testsuite name=\"OrvoJumpdeck-tests\" tests=\"3\" failures=\"1\" skipped=\"1\" time=\"5.5\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"exit code 1: failed B.C\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<skipped message=\"C.D: this display driver refuses rotated modes\"/>"), std::string::npos);
  // The control byte becomes "?", so the XML stays well-formed.
  EXPECT_NE(xml.find("<system-out>x &lt; y &amp; &quot;z&quot;?</system-out>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("classname=\"tests\\win32\\b.exe\""), std::string::npos);
  EXPECT_EQ(xml.find('\x01'), std::string::npos);
}

TEST(Report, XmlKeepsWholeUtf8AndReplacesAnyOtherByte) {
  struct Row {
    const char* what;
    std::string in;
    std::string out;
  };
  // The five markup characters become entities, and a complete, valid UTF-8 sequence is kept as it
  // is. Every byte of a sequence that is cut short, overlong, a surrogate, above U+10FFFF or a
  // stray continuation becomes one "?". Control characters other than tab, CR and LF become "?"
  // too; the last row's string is built with length 8 so its NUL stays in.
  const Row rows[] = {
      {"ascii and markup", "a<b>&'\"", "a&lt;b&gt;&amp;&apos;&quot;"},
      {"two-byte", "Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F"},
      {"three-byte", "\xE0\xB8\x81", "\xE0\xB8\x81"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"code page 1252", "Gr\xFC\xDF", "Gr??"},
      {"cut short at the end", "x\xE0\xB8", "x??"},
      {"overlong", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"stray continuation", "\x80z", "?z"},
      {"control characters", std::string("a\0b\x1F\tc\r\n", 8), "a?b?\tc\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(XmlEscape(row.in), row.out) << row.what;
}

TEST(Notice, SaysWhatChangesBeforeAnythingDoes) {
  MachineState state;
  state.filesAdded = {"OrvoSim\\bin\\simctl.exe", "Program Files\\Orvotek\\Orvo Jumpdeck\\keywatch.exe"};
  state.filesReplaced = {"Program Files\\Windows Media Player\\wmplayer.exe"};
  state.keysPresent = {{"HKCU", "Software\\Orvotek"}};
  // Added files are counted and their top folders named under the drive, and each replaced file is
  // named. Every touched key is described as present (kept aside and put back) or absent (removed
  // afterwards); HKLM\Software\OrvoSim is absent here because it is not in keysPresent.
  const std::string notice = DescribeChanges(state, "C:");
  EXPECT_NE(notice.find("adds 2 files under C:\\OrvoSim, C:\\Program Files"), std::string::npos) << notice;
  EXPECT_NE(notice.find("replaces C:\\Program Files\\Windows Media Player\\wmplayer.exe"), std::string::npos);
  EXPECT_NE(notice.find("installs the simulated service \"fwbridge\""), std::string::npos);
  EXPECT_NE(notice.find("HKCU\\Software\\Orvotek (present now: kept aside and put back)"), std::string::npos);
  EXPECT_NE(notice.find("HKLM\\Software\\OrvoSim (absent now: removed afterwards)"), std::string::npos);
  // With a service present, the notice says the service is replaced rather than installed.
  state.servicePresent = true;
  EXPECT_NE(DescribeChanges(state, "C:").find("replaces the service \"fwbridge\""), std::string::npos);
}

}  // namespace
}  // namespace orvokit
