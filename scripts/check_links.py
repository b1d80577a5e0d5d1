#!/usr/bin/env python3
"""Checks the relative links of the Markdown files: every [text](target)
whose target is no URL must name an existing file (relative to the file
that holds the link), and a #anchor must be a heading of that file.

    python3 scripts/check_links.py [FILE.md ...]   (default: README.md, docs/*.md, examples/*.md)

Prints one line per broken link and exits with 1 when there is one.
"""

import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE = re.compile(r"(?<!\[)`[^`]*`(?!\])")  # a code span that is no link text


def prose_lines(path):
    """The lines of a Markdown file outside fenced code blocks."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, line


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, without
    punctuation other than hyphens and underscores, blanks as hyphens."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor of a Markdown file, repeated headings numbered -1, -2 ..."""
    seen = {}
    result = set()
    for _, line in prose_lines(path):
        m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(1))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else "%s-%d" % (base, count))
    return result


def broken_links(path):
    """(line number, target, reason) for each broken link of one file."""
    for number, line in prose_lines(path):
        line = CODE.sub("", line)
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                if file_part else path
            if not os.path.exists(dest):
                yield number, target, "no such file"
            elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
                yield number, target, "no such heading"


def main():
    files = sys.argv[1:] or ([os.path.join(ROOT, "README.md")]
                             + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
                             + sorted(glob.glob(os.path.join(ROOT, "examples", "*.md"))))
    failures = 0
    for path in files:
        for number, target, reason in broken_links(path):
            print("%s:%d: %s: %s" % (os.path.relpath(path), number, target, reason))
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
