#!/usr/bin/env python3
"""The text generator's own test: the generator runs on a copy of the three tables, changed the way
a helper changes them, and must count the keys itself, take a text added at the end of every table
and refuse a key given twice, left out or missing in one table."""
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


# (name, change, passes, text the outcome must hold)
CASES = [
    ("a text added at the end of the three tables is counted", added, True, "kUiTextCount = {n};"),
    ("a key missing in one language", dropped_in_chinese, False, "gen_texts_zh.tsv: {m} keys, while gen_texts_en.tsv has {n}"),
    ("a key given twice", twice_in_chinese, False, "gen_texts_zh.tsv:{n}: key {m2} out of order"),
    ("a key left out", left_out_in_english, False, "gen_texts_en.tsv:6: key 6 out of order"),
    ("a text without its group", added_without_its_group, False, "gen_texts_groups.tsv: {n} keys, while gen_texts_en.tsv has {n1}"),
    ("placeholders that differ between the languages", placeholders_differ, False, "placeholders differ"),
]


def run(change):
    with tempfile.TemporaryDirectory() as folder:
        tree = pathlib.Path(folder)
        (tree / "scripts").mkdir()
        shutil.copy(ROOT / "scripts" / "gen_texts.py", tree / "scripts")
        for table in TABLES:
            shutil.copy(ROOT / "scripts" / table, tree / "scripts")
        (tree / "src" / "ui").mkdir(parents=True)
        shutil.copytree(ROOT / "src" / "ui" / "text_keys", tree / "src" / "ui" / "text_keys")
        change(tree)
        done = subprocess.run([sys.executable, str(tree / "scripts" / "gen_texts.py")], capture_output=True, text=True)
        count = tree / "src" / "ui" / "text_count.hpp"
        out = done.stdout + done.stderr + (count.read_text(encoding="utf-8") if count.exists() else "")
        return done.returncode, out


def main():
    n = len((ROOT / "scripts" / "gen_texts_en.tsv").read_text(encoding="utf-8").rstrip("\n").split("\n"))
    failures = 0
    for name, change, passes, expected in CASES:
        expected = expected.format(n=n if change is not added else n + 1, m=n - 1, m2=n - 2, n1=n + 1)
        code, out = run(change)
        if (code == 0) != passes or expected not in out:
            failures += 1
            print(f"FAIL: {name}: exit {code}, expected {'pass' if passes else 'refusal'} holding {expected!r}")
            print("  " + out.replace("\n", "\n  "))
    print(f"{len(CASES) - failures} of {len(CASES)} generator cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
