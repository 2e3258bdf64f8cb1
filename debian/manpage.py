#!/usr/bin/python3
"""Turns halvenor-render's --help text, which is laid out as a manual, into a man page.

    manpage.py VERSION < help.txt > halvenor-render.1

The text's headings stand at the start of a line in capitals; paragraphs are indented by
four spaces and separated by blank lines. Under a heading, a line indented by four that is
followed by one indented deeper is a tagged entry (an option, an example command), the deeper
lines being its text; "N   text" lines indented by four are the exit statuses. The page's
date is the commit's (SOURCE_DATE_EPOCH), so the same sources give the same page.
"""
import os
import re
import sys
import time


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def indent(line):
    return len(line) - len(line.lstrip(" "))


def main():
    version = sys.argv[1]
    lines = sys.stdin.read().expandtabs().splitlines()
    stamp = time.gmtime(int(os.environ.get("SOURCE_DATE_EPOCH", "0")))
    out = ['.TH HALVENOR\\-RENDER 1 "%s" "halvenor-render %s" "User Commands"'
           % (time.strftime("%Y-%m-%d", stamp), version)]
    section = None
    fresh = True  # the next text line starts a paragraph
    for i, line in enumerate(lines):
        if not line.strip():
            fresh = True
            continue
        if indent(line) == 0:
            section = line.strip()
            out.append(".SH " + roff(section))
            fresh = True
            continue
        text = line.strip()
        deeper = i + 1 < len(lines) and lines[i + 1].strip() and indent(lines[i + 1]) > indent(line)
        status = re.match(r"(\d+)\s{2,}(.*)", text) if indent(line) == 4 else None
        if section in ("NAME", "SYNOPSIS"):
            out.append(roff(text))
            if section == "SYNOPSIS":
                out.append(".br")
        elif status:
            out += [".TP", status.group(1), roff(status.group(2))]
        elif indent(line) == 4 and deeper:
            out += [".TP", ".B " + roff(text)]
        elif indent(line) > 8 and fresh is False and indent(lines[i - 1]) < indent(line):
            out += [".IP", roff(text)]  # a paragraph inside an entry
        elif fresh and indent(line) == 4:
            out += [".PP", roff(text)]
        else:
            out.append(roff(text))
        fresh = False
    sys.stdout.write("\n".join(out) + "\n")


main()
