#!/usr/bin/env python3
"""Checks that torvane-cli can say every marked text in both of its languages.

The texts of src/ are written in Chinese (the window's and the run's messages) or in English
(the command line's own). translations/torvane_en.ts gives the Chinese ones in English,
translations/torvane_zh_CN.ts the English ones in Chinese. This check collects the texts afresh
with lupdate (into copies; the committed files are not touched) and fails when

  - a catalog lacks texts of the code or keeps texts the code no longer has: run
    `cmake --build <build dir> --target update_translations` and translate what is new;
  - a text written in the catalog's other language has no finished translation;
  - a translation leaves out or adds a placeholder (%1, %2, ...) of its source.

Usage: check_translations.py LUPDATE REPOSITORY
       check_translations.py --self-test
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CATALOGS = {
    # file: (does a source text need a translation in it?)
    "torvane_en.ts": lambda source: has_chinese(source),
    "torvane_zh_CN.ts": lambda source: not has_chinese(source) and re.search("[A-Za-z]{2}", source),
}


def has_chinese(text):
    return re.search("[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]", text) is not None


def placeholders(text):
    return sorted(set(re.findall(r"%(\d+)", text)))


def messages(path):
    """(context, source) -> (translation, finished) of a .ts file."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            text = (translation.text or "") if translation is not None else ""
            finished = translation is not None and translation.get("type") not in (
                "unfinished", "obsolete", "vanished")
            found[(name, source)] = (text, finished)
    return found


def problems_of(catalog, committed, fresh):
    """The problems of one catalog: its committed messages against the code's."""
    problems = []
    needs = CATALOGS[catalog]
    for key in sorted(set(fresh) - set(committed)):
        problems.append(f"{catalog}: not in the catalog: [{key[0]}] {key[1]!r}")
    for key in sorted(set(committed) - set(fresh)):
        problems.append(f"{catalog}: no longer in the code: [{key[0]}] {key[1]!r}")
    for (context, source), (text, finished) in sorted(committed.items()):
        if not needs(source):
            continue
        if not finished or not text:
            problems.append(f"{catalog}: not translated: [{context}] {source!r}")
        elif placeholders(text) != placeholders(source):
            problems.append(
                f"{catalog}: placeholders {placeholders(text)} instead of "
                f"{placeholders(source)}: [{context}] {source!r}")
    return problems


def check(lupdate, repository):
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        copies = []
        for catalog in CATALOGS:
            copy = os.path.join(scratch, catalog)
            shutil.copy(os.path.join(repository, "translations", catalog), copy)
            copies.append(copy)
        src = os.path.join(repository, "src")
        ran = subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none", "-I", src,
                              src, "-ts", *copies],
                             check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
        # A tr() whose class lupdate cannot see would be filed under a context the program
        # never asks for.
        problems += [f"lupdate: {line}" for line in ran.stderr.splitlines()
                     if "unknown namespace/class" in line]
        for catalog, copy in zip(CATALOGS, copies):
            committed = messages(os.path.join(repository, "translations", catalog))
            problems += problems_of(catalog, committed, messages(copy))
    return problems


def self_test():
    source_zh = "无法打开网页（%1）"
    committed = {("Run", source_zh): ("cannot open the page", True),
                 ("Run", "gone"): ("", False)}
    fresh = {("Run", source_zh): ("", False), ("Run", "new text"): ("", False)}
    found = problems_of("torvane_en.ts", committed, fresh)
    expected = ["not in the catalog", "no longer in the code", "placeholders"]
    missing = [e for e in expected if not any(e in p for p in found)]
    untranslated = problems_of("torvane_zh_CN.ts", {("Cli", "done %1"): ("", False)},
                               {("Cli", "done %1"): ("", False)})
    if missing or not untranslated or "not translated" not in untranslated[0]:
        print("the check misses:", missing or ["an untranslated English text"])
        return 1
    print("the check finds what it should")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems" if problems else "every text has both languages")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
