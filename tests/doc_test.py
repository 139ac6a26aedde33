#!/usr/bin/env python3
"""Runs the examples of Markdown files and compares their output with the text.

An example is a fenced block whose first line begins with "$ ": each "$ "
line is a command (a line ending in a backslash goes on on the next one), and
the lines below it, up to the next command or the end of the block, are what
it prints, standard output and standard error together. The commands of one
file run one after another in a scratch directory of its own, each by bash
with standard input from /dev/null and a deadline, with the directories given
by --bin first on PATH and a copy of --examples as examples/. Fenced blocks
that do not begin with "$ " are shown, not run; a line
"<!-- doc-test: skip -->" right before a fence leaves that example out too.

Before the comparison both sides lose what may differ from run to run: times
("0.190 s", "12 ms"), the slowest run of treekit stress, and seeds (after
"TREEGEN_SEED=", "--seed " and "seed "). A line "…" alone in the text stands
for any number of lines.

Usage: doc_test.py --bin DIR [--bin DIR...] --examples DIR [--deadline SECONDS]
                   [--update] [--keep] FILE...
--update writes the output of every example that differs into FILE in place of
its text, for a review with git diff: lines that differ only in times and
seeds, and the spans of "…", stay as the text has them. --keep leaves the
scratch directories.
"""

import argparse
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

ANY_LINES = "…"
SKIP = "<!-- doc-test: skip -->"

MASKS = [
    (re.compile(r"\b\d+\.\d+ s\b"), "T s"),
    (re.compile(r"\b\d+(\.\d+)? ms\b"), "T ms"),
    (re.compile(r"peak memory:? \d+(\.\d+)? [KMG]iB"), "peak memory M"),
    (re.compile(r"the slowest run: trees? .*?, T s"), "the slowest run: T"),
    (re.compile(r"(TREEGEN_SEED=|--seed |seed )\d+"), r"\1S"),
]


class Example:
    def __init__(self, line, command, expected, first, end):
        self.line = line  # the line number of the command, from 1
        self.command = command
        self.expected = expected  # the lines of the text
        self.first = first  # index of the first output line in the file's lines
        self.end = end  # index after the last output line


def examples_of(lines):
    """The examples of a file's lines (without their line ends)."""
    found = []
    i = 0
    while i < len(lines):
        fence = lines[i].startswith("```")
        skipped = i > 0 and lines[i - 1].strip() == SKIP
        if not fence:
            i += 1
            continue
        j = i + 1
        while j < len(lines) and not lines[j].startswith("```"):
            j += 1
        if not skipped and j > i + 1 and lines[i + 1].startswith("$ "):
            found.extend(examples_in_block(lines, i + 1, j))
        i = j + 1
    return found


def examples_in_block(lines, start, end):
    found = []
    k = start
    while k < end:
        line_number = k + 1
        command = lines[k][2:]
        while command.endswith("\\") and k + 1 < end:
            k += 1
            command = command[:-1] + "\n" + lines[k]
        k += 1
        first = k
        while k < end and not lines[k].startswith("$ "):
            k += 1
        found.append(Example(line_number, command, lines[first:k], first, k))
    return found


def masked(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def matches(expected, actual):
    """Whether the actual lines are the expected ones, masked, "…" taking any lines."""
    pattern = ""
    for line in expected:
        if line == ANY_LINES:
            pattern += r"(?:[^\n]*\n)*?"
        else:
            pattern += re.escape(masked(line)) + r"\n"
    text = "".join(masked(line) + "\n" for line in actual)
    return re.fullmatch(pattern, text) is not None


def collapsed(expected, actual):
    """The actual lines with each span that a "…" of the text stands for put back as "…"."""
    out = []
    at = 0
    for i, line in enumerate(expected):
        if line != ANY_LINES:
            if at < len(actual):
                out.append(actual[at])
                at += 1
            continue
        anchor = next((e for e in expected[i + 1 :] if e != ANY_LINES), None)
        if anchor is None:
            out.append(ANY_LINES)
            at = len(actual)
            continue
        for j in range(at, len(actual)):
            if masked(actual[j]) == masked(anchor):
                out.append(ANY_LINES)
                at = j
                break
    return out + actual[at:]


def merged(expected, actual):
    """The text's lines where they agree with the output but for times and seeds, the
    output's elsewhere: what --update writes."""
    output = collapsed(expected, actual)
    matcher = difflib.SequenceMatcher(
        None, [masked(e) for e in expected], [masked(o) for o in output], autojunk=False
    )
    lines = []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        lines += expected[i1:i2] if tag == "equal" else output[j1:j2]
    return lines


def run(command, directory, env, deadline):
    """The lines that command prints; a note of the deadline if it runs past it."""
    process = subprocess.Popen(
        ["bash", "-c", command],
        cwd=directory,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        start_new_session=True,
    )
    try:
        out, _ = process.communicate(timeout=deadline)
        late = False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        late = True
    lines = out.decode("utf-8", "replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines, late


def environment(bins, home):
    env = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith("TREEGEN_") and key not in ("BASH_ENV", "ENV", "CDPATH", "COLUMNS")
    }
    env["PATH"] = os.pathsep.join([os.path.abspath(b) for b in bins] + [env.get("PATH", "")])
    env["HOME"] = home
    env["LC_ALL"] = "C.UTF-8"
    env["TZ"] = "UTC"
    env["TERM"] = "dumb"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def check_file(path, options):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = examples_of(lines)
    scratch = tempfile.mkdtemp(prefix="doc-test.")
    shutil.copytree(options.examples, os.path.join(scratch, "examples"))
    env = environment(options.bin, scratch)
    for program in ("treegen", "treekit"):
        found_at = shutil.which(program, path=env["PATH"])
        if found_at is None or os.path.dirname(found_at) not in map(os.path.abspath, options.bin):
            sys.exit(f"doc test: {program} is not in the directories of --bin, but {found_at}")
    failed = []
    for example in found:
        actual, late = run(example.command, scratch, env, options.deadline)
        if late:
            actual.append(f"[doc test: ran past its deadline of {options.deadline} s]")
        if not late and matches(example.expected, actual):
            continue
        failed.append((example, merged(example.expected, actual)))
        where = f"{path}:{example.line}"
        print(f"{where}: the output of this example differs from the text (- text, + output;")
        print("times are T, seeds S):")
        print("  $ " + example.command.replace("\n", "\n  "))
        shown = [masked(line) for line in collapsed(example.expected, actual)]
        text = [masked(line) for line in example.expected]
        for line in difflib.unified_diff(text, shown, "text", "output", lineterm=""):
            print("  " + line)
    if options.update and failed:
        # From the last, so that the indices of the ones before stay right.
        for example, output in reversed(failed):
            lines[example.first : example.end] = output
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print(f"{path}: wrote the output of {len(failed)} examples in place of their text")
    if options.keep:
        print(f"{path}: the scratch directory is {scratch}")
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{path}: {len(found) - len(failed)} of {len(found)} examples as the text shows")
    return not failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", action="append", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--deadline", type=float, default=60)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    good = True
    for path in options.files:
        good = check_file(path, options) and good
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
