#!/usr/bin/env python3
"""Reads one ctest run's JUnit file (ctest --output-junit) for the test command.

Prints a first line "<passed> <failed> <skipped>", then one line per skipped test:
"<name>\t<reason>". The reason is the test's own word: a line starting "SKIPPED:" (the Wine
wrapper's, or a test program's), else GoogleTest's message for a skipped case.
"""
import sys
import xml.etree.ElementTree as ET


def skip_reason(output: str) -> str:
    lines = [line.strip() for line in output.splitlines()]
    own = [line[len("SKIPPED:"):].strip() for line in lines if line.startswith("SKIPPED:")]
    if own:
        return "; ".join(own)
    # GoogleTest: "<file>:<line>: Skipped", then the message, then "[  SKIPPED ] Suite.Case".
    reasons = []
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for follow in lines[i + 1:]:
                if follow.startswith("["):
                    break
                if follow:
                    message.append(follow)
            reasons.append(" ".join(message) or "skipped")
    return "; ".join(reasons) or "no reason given"


def main() -> int:
    root = ET.parse(sys.argv[1]).getroot()
    passed = failed = skipped = 0
    skips = []
    for case in root.iter("testcase"):
        name = case.get("name", "?")
        skip = case.find("skipped")
        # ctest files a test it could not start ("Unable to find executable") as not run as
        # well: only a test that asked to be skipped counts as skipped, the rest failed.
        if skip is not None and skip.get("message", "").startswith("SKIP_"):
            skipped += 1
            skips.append((name, skip_reason(case.findtext("system-out") or "")))
        elif case.get("status") == "run" and case.find("failure") is None:
            passed += 1
        else:
            failed += 1
    print(passed, failed, skipped)
    for name, reason in skips:
        print(f"{name}\t{reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
