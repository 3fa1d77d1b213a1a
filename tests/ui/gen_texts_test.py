#!/usr/bin/env python3
"""The text generator's own test: the generator runs on a copy of the three shared tables (and of
feature folders' texts.tsv), changed the way a helper changes them, then as the build runs it (--out,
with a folder the build adds). It must count the keys itself, take a text added at the end of every
table, give the folders' texts the keys after the shared ones in folder order, keep a retired key's
place, and refuse a key given twice, left out or missing in one table, a name taken twice, a text
missing in one language and placeholders that differ, naming the file and line."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLES = ("gen_texts_en.tsv", "gen_texts_zh.tsv", "gen_texts_groups.tsv")


def lines(tree, table):
    return (tree / "scripts" / table).read_text(encoding="utf-8").rstrip("\n").split("\n")


def write(tree, table, rows):
    (tree / "scripts" / table).write_text("\n".join(rows) + "\n", encoding="utf-8")


def added(tree):
    """Every table gains the next key at its end."""
    n = len(lines(tree, "gen_texts_en.tsv"))
    for table, text in zip(TABLES, ("Fixture text for {name}", "夹具文本 {name}", "unplaced")):
        write(tree, table, lines(tree, table) + [f"{n}\t{text}"])


def dropped_in_chinese(tree):
    write(tree, "gen_texts_zh.tsv", lines(tree, "gen_texts_zh.tsv")[:-1])


def twice_in_chinese(tree):
    rows = lines(tree, "gen_texts_zh.tsv")
    write(tree, "gen_texts_zh.tsv", rows[:-1] + [rows[-2]])


def left_out_in_english(tree):
    rows = lines(tree, "gen_texts_en.tsv")
    write(tree, "gen_texts_en.tsv", rows[:5] + rows[6:])


def added_without_its_group(tree):
    n = len(lines(tree, "gen_texts_en.tsv"))
    for table, text in zip(TABLES[:2], ("Fixture text", "夹具文本")):
        write(tree, table, lines(tree, table) + [f"{n}\t{text}"])


def placeholders_differ(tree):
    added(tree)
    rows = lines(tree, "gen_texts_zh.tsv")
    write(tree, "gen_texts_zh.tsv", rows[:-1] + [rows[-1].replace("{name}", "{other}")])


def folder_texts(tree, where, rows):
    """A feature folder's texts.tsv (where: "src/app/<name>" or "extra/app/<name>")."""
    (tree / where).mkdir(parents=True, exist_ok=True)
    (tree / where / "texts.tsv").write_text("\n".join(rows) + "\n", encoding="utf-8")


def folders_in_order(tree):
    """Two folders of src/app, written in the other order, and the folder the build adds."""
    folder_texts(tree, "src/app/beta", ["BetaText\tBeta\t乙"])
    folder_texts(tree, "src/app/alpha", ["# name, English, Chinese", "", "AlphaFirst\tAlpha for {name}\t甲 {name}",
                                         "AlphaSecond\tAlpha again\t又甲"])
    folder_texts(tree, "extra/app/gamma", ["GammaText\tGamma\t丙"])


def folder_name_of_a_shared_text(tree):
    folder_texts(tree, "src/app/alpha", ["AlphaFirst\tAlpha\t甲", "Close\tClose it\t关掉"])


def folder_name_twice(tree):
    folder_texts(tree, "src/app/alpha", ["SameName\tAlpha\t甲"])
    folder_texts(tree, "extra/app/gamma", ["SameName\tGamma\t丙"])


def folder_row_without_chinese(tree):
    folder_texts(tree, "src/app/alpha", ["AlphaFirst\tAlpha"])


def folder_placeholders_differ(tree):
    folder_texts(tree, "src/app/alpha", ["AlphaFirst\tAlpha\t甲", "AlphaSecond\tAlpha for {name}\t甲 {other}"])


def last_live_key(tree):
    """The last key of the shared tables that is not retired."""
    groups = lines(tree, "gen_texts_groups.tsv")
    return max(k for k, row in enumerate(groups) if not row.endswith("\tretired"))


def retired_count(tree):
    return sum(row.endswith("\tretired") for row in lines(tree, "gen_texts_groups.tsv"))


def replaced(tree, table, key, row):
    rows = lines(tree, table)
    write(tree, table, rows[:key] + [row] + rows[key + 1:])


def shared_row_without_chinese(tree):
    key = last_live_key(tree)
    replaced(tree, "gen_texts_zh.tsv", key, f"{key}\t")


def retired_live_key(tree):
    key = last_live_key(tree)
    for table, row in zip(TABLES, (f"{key}\t", f"{key}\t", f"{key}\tretired")):
        replaced(tree, table, key, row)


def retired_keeping_its_text(tree):
    key = last_live_key(tree)
    replaced(tree, "gen_texts_groups.tsv", key, f"{key}\tretired")


def header_written_by_hand(tree):
    folder_texts(tree, "src/app/alpha", ["AlphaFirst\tAlpha\t甲"])
    (tree / "src/app/alpha/texts.hpp").write_text("#pragma once\n", encoding="utf-8")


# (name, change, passes, text(s) the outcome must hold[, whether the committed headers are written first])
CASES = [
    ("a text added at the end of the three tables is counted", added, True, "kUiTextCount = {n};"),
    ("a key missing in one language", dropped_in_chinese, False, "gen_texts_zh.tsv: {m} keys, while gen_texts_en.tsv has {n}"),
    ("a key given twice", twice_in_chinese, False, "gen_texts_zh.tsv:{n}: key {m2} out of order"),
    ("a key left out", left_out_in_english, False, "gen_texts_en.tsv:6: key 6 out of order"),
    ("a text without its group", added_without_its_group, False, "gen_texts_groups.tsv: {n} keys, while gen_texts_en.tsv has {n1}"),
    ("placeholders that differ between the languages", placeholders_differ, False, "placeholders differ"),
    ("the feature folders' texts follow the shared keys, src/app's by name, then the added ones", folders_in_order,
     True, ["AlphaFirst{{{n}}};", "AlphaSecond{{{n1}}};", "BetaText{{{n2}}};", "GammaText{{{n3}}};",
            "kUiTextCount = {n4};", "kUiSharedTextCount = {n};", "texts of src/app/alpha/texts.tsv"]),
    ("a folder's name that a shared text has", folder_name_of_a_shared_text, False,
     "src/app/alpha/texts.tsv:2: the name Close is taken already by key 204 (gen_texts_en.tsv:205)"),
    ("a name in two folders", folder_name_twice, False,
     "extra/app/gamma/texts.tsv:1: the name SameName is taken already by src/app/alpha/texts.tsv:1"),
    ("a folder's row without its Chinese text", folder_row_without_chinese, False,
     "src/app/alpha/texts.tsv:1: Chinese: the text is missing"),
    ("a folder's placeholders that differ", folder_placeholders_differ, False,
     "src/app/alpha/texts.tsv:2: placeholders differ: ['name'] vs ['other']"),
    ("a shared row without its Chinese text", shared_row_without_chinese, False,
     "gen_texts_zh.tsv:{l1}: key {l}: Chinese: the text is missing"),
    ("a retired key keeps its place and the count", retired_live_key, True, ["kUiTextCount = {n};", "({r1} retired)"]),
    ("a retired key that keeps its text", retired_keeping_its_text, False,
     "gen_texts_en.tsv:{l1}: key {l}: a retired key keeps no text"),
    ("the build's run while a committed header is out of date", added, False,
     "out of date, run scripts/gen_texts.py: src/ui/text_keys/unplaced.hpp", False),
    ("a texts header written by hand in a folder", header_written_by_hand, False,
     "src/app/alpha/texts.hpp: the build writes this folder's texts header"),
]


def run(change, headers_first):
    """The generator as a helper runs it (writing the committed headers, unless headers_first is
    false), then as the build does (--out, adding the folder extra/app/gamma); what both printed and
    what the build's run wrote."""
    with tempfile.TemporaryDirectory() as folder:
        tree = pathlib.Path(folder)
        (tree / "scripts").mkdir()
        shutil.copy(ROOT / "scripts" / "gen_texts.py", tree / "scripts")
        for table in TABLES:
            shutil.copy(ROOT / "scripts" / table, tree / "scripts")
        (tree / "src" / "ui").mkdir(parents=True)
        (tree / "src" / "app").mkdir(parents=True)
        shutil.copytree(ROOT / "src" / "ui" / "text_keys", tree / "src" / "ui" / "text_keys")
        change(tree)
        generator = [sys.executable, str(tree / "scripts" / "gen_texts.py")]
        runs = [generator] if headers_first else []
        runs.append(generator + ["--out", str(tree / "out"), "--feature-dir", str(tree / "extra" / "app" / "gamma")])
        out, code = "", 0
        for command in runs:
            done = subprocess.run(command, capture_output=True, text=True)
            out += done.stdout + done.stderr
            code = done.returncode
            if code:
                break
        for written in sorted((tree / "out").rglob("*.hpp")):
            out += written.read_text(encoding="utf-8")
        return code, out


def main():
    n = len((ROOT / "scripts" / "gen_texts_en.tsv").read_text(encoding="utf-8").rstrip("\n").split("\n"))
    live, retired = last_live_key(ROOT), retired_count(ROOT)
    failures = 0
    for case in CASES:
        name, change, passes, expected = case[:4]
        headers_first = case[4] if len(case) > 4 else True
        wanted = [e.format(n=n if change is not added else n + 1, m=n - 1, m2=n - 2, n1=n + 1, n2=n + 2, n3=n + 3, n4=n + 4,
                           l=live, l1=live + 1, r1=retired + 1)
                  for e in ([expected] if isinstance(expected, str) else expected)]
        code, out = run(change, headers_first)
        missing = [e for e in wanted if e not in out]
        if (code == 0) != passes or missing:
            failures += 1
            print(f"FAIL: {name}: exit {code}, expected {'pass' if passes else 'refusal'} holding {missing!r}")
            print("  " + out.replace("\n", "\n  "))
    print(f"{len(CASES) - failures} of {len(CASES)} generator cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
