#!/usr/bin/env python3
"""The Windows test kit's test programs, read from ctest's own listing (ctest --show-only=json-v1),
so that a test registered anywhere joins the kit without an edit here.

  kit-tests.py plan <shipping|x64> <win32 build> <win64 build>
      one line a win or e2e test: "kit\t<name>", "host\t<name>\t<why>" (a check that runs on
      Linux, not a Windows program) or "left\t<name>\t<why>" (a Windows program this kit leaves out)
  kit-tests.py copy <shipping|x64> <win32 build> <win64 build> <kit folder>
      copies the kit's test programs and the files they need (ctest's REQUIRED_FILES) into
      <kit folder>\\tests\\<preset>\\ and writes <kit folder>\\tests\\tests.txt for the runner

Which builds a kit holds: shipping, the 32-bit test programs (of the shipping keywatch, smbprobe
and stand-ins) and the 64-bit rest; x64, the x86-64 builds of all, for a machine that runs no
32-bit program (a test that is 32-bit by nature is left out there).
"""
import json
import os
import shutil
import subprocess
import sys


def listing(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["tests"]


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def windows_program(command):
    """(program, arguments) when ctest runs a Windows program through the Wine emulator."""
    if len(command) >= 2 and os.path.basename(command[0]) == "wine-run" and command[1].lower().endswith(".exe"):
        return command[1], command[2:]
    return None


def plan(flavour, win32, win64):
    """Yields (kind, preset, build, test, why) for every win and e2e test of both builds."""
    for preset, build in (("win32", win32), ("win64", win64)):
        for test in listing(build):
            props = properties(test)
            labels = props.get("LABELS", [])
            if not ({"win", "e2e"} & set(labels)) or "kit" in labels:
                continue
            name = test["name"]
            # Wine takes a process's user-interface language from the LANG it starts with; Windows
            # from the user's settings. A test run in another language that way is Wine's alone.
            language = [e for e in props.get("ENVIRONMENT", []) if e.startswith("LANG=")]
            if not windows_program(test.get("command", [])):
                yield "host", preset, build, test, "a check run on Linux, not a Windows program"
            elif language and not language[0].startswith("LANG=en_US"):
                yield "host", preset, build, test, "its language is chosen through Wine's LANG, which Windows does not read"
            elif flavour == "shipping" and preset == "win64" and "x64-twin" in labels:
                yield "left", preset, build, test, "the x86-64 build of a 32-bit part: the kit tests the shipping 32-bit one"
            elif flavour == "x64" and preset == "win32":
                why = ("32-bit by nature: not in the kit of the x86-64 builds" if "wine32" not in labels
                       else "32-bit: its x86-64 build takes its place")
                yield "left", preset, build, test, why
            else:
                yield "kit", preset, build, test, ""


def windows_path(path):
    return path.replace("/", "\\")


def copy(flavour, win32, win64, kit):
    lines = ["# The kit's test programs as ctest registered them; written by scripts/make-windows-kit.sh.",
             "# Records: test, program, timeout, skipcode, label, arg, env (one tab between key and value)."]
    copied = set()
    count = 0
    for kind, preset, build, test, _ in plan(flavour, win32, win64):
        if kind != "kit":
            continue
        program, arguments = windows_program(test["command"])
        props = properties(test)
        folder = os.path.dirname(program)
        target = os.path.join("tests", preset, os.path.basename(program))
        needed = [program] + list(props.get("REQUIRED_FILES", []))
        for source in needed:
            relative = os.path.relpath(source, folder)
            if relative.startswith(".."):
                sys.exit(f"kit-tests.py: {test['name']} needs {source}, which is not beside its program")
            destination = os.path.join(kit, "tests", preset, relative)
            if destination not in copied:
                os.makedirs(os.path.dirname(destination), exist_ok=True)
                shutil.copy2(source, destination)
                copied.add(destination)
        lines.append(f"test\t{test['name']}")
        lines.append(f"program\t{windows_path(target)}")
        if "TIMEOUT" in props:
            lines.append(f"timeout\t{int(float(props['TIMEOUT']))}")
        if "SKIP_RETURN_CODE" in props:
            lines.append(f"skipcode\t{int(props['SKIP_RETURN_CODE'])}")
        lines += [f"label\t{label}" for label in props.get("LABELS", [])]
        lines += [f"arg\t{a}" for a in arguments]
        lines += [f"env\t{e}" for e in props.get("ENVIRONMENT", [])]
        count += 1
    if count == 0:
        sys.exit("kit-tests.py: ctest lists no Windows test program: are the builds configured?")
    with open(os.path.join(kit, "tests", "tests.txt"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{count} tests, {len(copied)} files")


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in ("plan", "copy") or sys.argv[2] not in ("shipping", "x64"):
        sys.exit(__doc__)
    verb, flavour, win32, win64 = sys.argv[1:5]
    if verb == "plan":
        for kind, _, _, test, why in plan(flavour, win32, win64):
            print("\t".join([kind, test["name"]] + ([why] if why else [])))
    else:
        if len(sys.argv) != 6:
            sys.exit(__doc__)
        copy(flavour, win32, win64, sys.argv[5])


if __name__ == "__main__":
    main()
