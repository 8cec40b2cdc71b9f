#!/usr/bin/env python3
"""Compares one run of the Windows test kit with ctest's listing and with the win and e2e tiers
of the same run.

  kit-compare.py <plan> <kit junit.xml> [<folder of the tiers' ctest JUnit files>]

<plan> is `kit-tests.py plan`'s output. Checks that the kit ran exactly the test programs that
ctest lists for it, and that each passed in the kit where it passed in the tiers (and only
there). Exit 0 when all holds, 1 when not, 77 when there were no tier results to compare with.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def kit_outcomes(path):
    outcomes = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("failure") is not None:
            outcomes[case.get("name")] = "failed"
        elif case.find("skipped") is not None:
            outcomes[case.get("name")] = "skipped"
        else:
            outcomes[case.get("name")] = "passed"
    return outcomes


def tier_outcomes(folder):
    """ctest's JUnit files, read as scripts/ctest-report.py reads them."""
    outcomes = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        for case in ET.parse(path).getroot().iter("testcase"):
            skip = case.find("skipped")
            if skip is not None and skip.get("message", "").startswith("SKIP_"):
                outcome = "skipped"
            elif case.get("status") == "run" and case.find("failure") is None:
                outcome = "passed"
            else:
                outcome = "failed"
            outcomes[case.get("name")] = outcome
    return outcomes


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    plan = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
    expected = [row[1] for row in plan if row[0] == "kit"]
    host = [row[1] for row in plan if row[0] == "host"]
    left = [(row[1], row[2]) for row in plan if row[0] == "left"]
    kit = kit_outcomes(sys.argv[2])
    problems = 0

    print(f"not in the kit by nature (checks that run on Linux beside Wine): {', '.join(host) or 'none'}")
    for name, why in left:
        print(f"not in this kit: {name}: {why}")
    ran = set(kit) - {"kit.install", "kit.uninstall"}
    missing = sorted(set(expected) - ran)
    extra = sorted(ran - set(expected))
    if missing or extra:
        problems += 1
        print(f"FAIL: the kit ran other test programs than ctest lists: missing {missing}, not listed {extra}")
    else:
        print(f"the kit ran the {len(expected)} test programs that ctest lists for it")

    folder = sys.argv[3] if len(sys.argv) == 4 else ""
    tiers = tier_outcomes(folder) if folder and os.path.isdir(folder) else {}
    compared = [name for name in expected if name in tiers and name in kit]
    if not compared:
        print("not compared with the tiers: the win and e2e tiers did not run in this run "
              "(run scripts/test.sh without -R)")
        return 1 if problems else 77
    uncompared = [name for name in expected if name not in tiers]
    if uncompared:
        print(f"not compared (their tier did not run): {', '.join(uncompared)}")
    differ = [name for name in compared if (kit[name] == "passed") != (tiers[name] == "passed")]
    kit_passed = sum(kit[name] == "passed" for name in compared)
    tier_passed = sum(tiers[name] == "passed" for name in compared)
    print(f"passes: {kit_passed} in the kit, {tier_passed} in the win and e2e tiers, of the same {len(compared)} tests")
    for name in differ:
        print(f"FAIL: {name}: {kit[name]} in the kit, {tiers[name]} in the tiers")
    both = [name for name in compared if kit[name] == "failed" and tiers[name] == "failed"]
    if both:
        print(f"failed in the kit as in the tiers (the tiers count them): {', '.join(both)}")
    if differ:
        problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
