#!/usr/bin/env python3
"""Every text element of the QML module says how it draws its text.

Qt's Text and Label guess the format (AutoText): a show title from a feed that starts with
"<img src=...>" would be drawn as markup and fetch that image. So every Text, Label, TextEdit
and TextArea (and every file whose root is one) sets `textFormat` itself, and a format other
than PlainText carries a `// rich: <why the text is ours>` comment on its line: only our own
renderers, built from escaped pieces, draw markup.

Usage: qml_text_format.py FILE_OR_FOLDER...  (exit 1 with one line per fault)
"""
import os
import re
import sys

TEXT_TYPES = {"Text", "Label", "TextEdit", "TextArea"}
PLAIN = re.compile(r"^\s*(Text|TextEdit)\.PlainText\s*(;|//|\}|$)")
RICH_MARK = re.compile(r"//\s*rich:\s*\S")


def tokens(source):
    """(kind, text, line) for identifiers, punctuation and line comments; strings and block
    comments are skipped (a brace inside them is no brace)."""
    i, line, n = 0, 1, len(source)
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            yield ("comment", source[i:end], line)
            i = end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
        elif c in "\"'`":
            j = i + 1
            while j < n and source[j] != c:
                if source[j] == "\\":
                    j += 1
                j += 1
            line += source.count("\n", i, j)
            i = j + 1
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (source[j].isalnum() or source[j] in "_."):
                j += 1
            yield ("name", source[i:j], line)
            i = j
        else:
            yield ("punct", c, line)
            i += 1


def check_source(path, source):
    faults = []
    toks = [t for t in tokens(source)]
    comments = {}
    for kind, text, line in toks:
        if kind == "comment":
            comments.setdefault(line, []).append(text)
    code = [t for t in toks if t[0] != "comment"]
    # A stack of open braces: for an object of a text type, [type, line, has_format].
    stack = []
    for k, (kind, text, line) in enumerate(code):
        if kind == "punct" and text == "{":
            prev = code[k - 1] if k > 0 else None
            entry = None
            if prev and prev[0] == "name" and prev[1].split(".")[-1] in TEXT_TYPES:
                # `Behavior on text {` and JavaScript are no declarations of a text element.
                before = code[k - 2] if k > 1 else None
                if not (before and before[0] == "name" and before[1] == "on"):
                    entry = [prev[1], prev[2], False]
            stack.append(entry)
        elif kind == "punct" and text == "}":
            if stack:
                entry = stack.pop()
                if entry and not entry[2]:
                    faults.append(f"{path}:{entry[1]}: {entry[0]} sets no textFormat "
                                  "(outside text must be Text.PlainText)")
        elif kind == "name" and text == "textFormat" and stack and stack[-1] is not None:
            nxt = code[k + 1] if k + 1 < len(code) else None
            if not (nxt and nxt[1] == ":"):
                continue
            stack[-1][2] = True
            rest = source.splitlines()[line - 1].split("textFormat", 1)[1].split(":", 1)[1]
            if not PLAIN.match(rest) and not any(RICH_MARK.search(c) for c in comments.get(line, [])):
                faults.append(f"{path}:{line}: a textFormat other than PlainText needs a "
                              "'// rich: <renderer>' comment naming what escapes its text")
    return faults


def qml_files(args):
    for arg in args:
        if os.path.isdir(arg):
            for root, _dirs, files in os.walk(arg):
                for name in sorted(files):
                    if name.endswith(".qml"):
                        yield os.path.join(root, name)
        else:
            yield arg


def main(argv):
    faults = []
    for path in qml_files(argv[1:]):
        with open(path, encoding="utf-8") as f:
            faults += check_source(path, f.read())
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
