#!/usr/bin/env python3
"""Turns settings-strings.tsv into jumpdeck-settings' string tables (a UTF-8 .rc fragment with
one LANGUAGE block per language), or into a C++ header of the table for the tests, after
checking the table whole.

  make-settings-strings.py rc <settings-strings.tsv> <settings-ids.h> <out.rc>
  make-settings-strings.py header <settings-strings.tsv> <settings-ids.h> <out.h>
  make-settings-strings.py check <settings-strings.tsv> <settings-ids.h>
"""
import importlib.util
import re
import sys
from pathlib import Path

# The catalogue's 29 languages: every one of them must be a column.
LANGUAGES = (
    0x0409, 0x0401, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x040B, 0x040C, 0x040D,
    0x040E, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0419, 0x041B,
    0x041D, 0x041E, 0x041F, 0x0424, 0x0804, 0x080A, 0x0816, 0x0C04, 0x0C0A,
)
# Rows whose text is a setting rather than words: only these values are allowed.
FIXED_CHOICES = {"IDS_LAYOUT": ("ltr", "rtl")}
# The dialog's labels: within one language no two may share an access key.
ACCESS_KEY_ROWS_PREFIX = "IDS_DLG_"


# The catalogue's generator reads the table's lines and writes string tables and wide literals;
# this one uses the same code.
_spec = importlib.util.spec_from_file_location("make_catalogue", Path(__file__).with_name("make-catalogue.py"))
catalogue = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(catalogue)
cpp_wide = catalogue.cpp_wide


def fail(message):
    sys.exit(f"make-settings-strings: {message}")


def read_ids(path):
    """{name: number} of every IDS_ define in settings-ids.h."""
    ids = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*#define\s+(IDS_\w+)\s+(\d+)\s*$", line)
            if m:
                ids[m.group(1)] = int(m.group(2))
    if len(set(ids.values())) != len(ids):
        fail(f"{path}: two IDS_ names share a number")
    return ids


def unescape(text):
    """The table writes a line break as \\n and a backslash as \\\\."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "\\": "\\"}.get(m.group(1), "\\" + m.group(1)), text)


def access_key(text):
    m = re.search(r"&([^&])", text.replace("&&", ""))
    return m.group(1).lower() if m else None


def load(path, ids_path):
    """(languages in column order, [(name, {language: text})]), checked."""
    ids = read_ids(ids_path)
    rows = []
    languages = None
    for number, fields in catalogue.tsv_rows(path):
        if languages is None:
            if fields[0] != "name":
                fail(f"{path}:{number}: the first row names the columns: name, then language IDs")
            languages = [int(f, 16) for f in fields[1:]]
            if sorted(languages) != sorted(LANGUAGES):
                fail(f"{path}:{number}: the columns must be the catalogue's 29 languages, each once")
            continue
        if len(fields) != len(languages) + 1:
            fail(f"{path}:{number}: {fields[0]}: {len(fields) - 1} texts, expected {len(languages)}")
        name = fields[0]
        if name not in ids:
            fail(f"{path}:{number}: {name} is not defined in {ids_path}")
        if any(name == r[0] for r in rows):
            fail(f"{path}:{number}: {name} given twice")
        texts = {}
        for language, text in zip(languages, fields[1:]):
            if not text.strip():
                fail(f"{path}:{number}: {name} has no text in {language:#06x}")
            texts[language] = unescape(text)
        rows.append((name, texts))
    if languages is None:
        fail(f"{path}: no header row")
    missing = sorted(set(ids) - {r[0] for r in rows})
    if missing:
        fail(f"{path}: no row for {', '.join(missing)} of {ids_path}")
    check(rows, languages)
    return languages, rows, ids


def check(rows, languages):
    for name, texts in rows:
        english = texts[0x0409]
        placeholders = sorted(re.findall(r"%[1-9]", english))
        for language, text in texts.items():
            where = f"{name} in {language:#06x}"
            if name in FIXED_CHOICES and text not in FIXED_CHOICES[name]:
                fail(f"{where}: {text!r} is not one of {FIXED_CHOICES[name]}")
            if sorted(re.findall(r"%[1-9]", text)) != placeholders:
                fail(f"{where}: placeholders {re.findall(r'%[1-9]', text)} differ from English {placeholders}")
            if (access_key(text) is None) != (access_key(english) is None):
                fail(f"{where}: an access key (&) where English has none, or none where it has one")
            if text.count("|") != english.count("|"):
                fail(f"{where}: the filter needs as many '|' as English")
    for language in languages:
        seen = {}
        for name, texts in rows:
            if not name.startswith(ACCESS_KEY_ROWS_PREFIX):
                continue
            key = access_key(texts[language])
            if key is not None and key in seen:
                fail(f"{language:#06x}: {name} and {seen[key]} share the access key {key!r}")
            if key is not None:
                seen[key] = name


def make_rc(languages, rows):
    return catalogue.string_tables_rc(
        "resources/make-settings-strings.py from resources/settings-strings.tsv",
        {language: [(name, texts[language]) for name, texts in rows] for language in languages})


def make_header(languages, rows):
    out = [
        "// Generated by resources/make-settings-strings.py from resources/settings-strings.tsv; do not edit.",
        "#pragma once",
        "",
        '#include "settings/settings-ids.h"',
        "",
        "namespace orvo::settings_strings {",
        "",
        f"inline constexpr int kRowCount = {len(rows)};",
        "inline constexpr int kIds[kRowCount] = {" + ", ".join(name for name, _ in rows) + "};",
        "inline constexpr const char* kNames[kRowCount] = {" + ", ".join(f'"{name}"' for name, _ in rows) + "};",
        "",
        "struct Language {",
        "  unsigned short languageId;",
        "  const wchar_t* texts[kRowCount];  // in the order of kIds",
        "};",
        "",
        "inline constexpr Language kLanguages[] = {",
    ]
    for language in languages:
        out.append(f"    {{{language:#06x},")
        out.append("     {")
        for name, texts in rows:
            out.append(f"         {cpp_wide(texts[language])},")
        out.append("     }},")
    out += ["};", "", "}  // namespace orvo::settings_strings", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("rc", "header", "check"):
        fail(__doc__)
    mode, source, ids_path = sys.argv[1:4]
    languages, rows, _ = load(source, ids_path)
    if mode == "check":
        return
    if len(sys.argv) != 5:
        fail(__doc__)
    text = make_rc(languages, rows) if mode == "rc" else make_header(languages, rows)
    with open(sys.argv[4], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
