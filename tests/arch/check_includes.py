#!/usr/bin/env python3
"""Fails when a source folder includes a folder that tests/arch/include_rules.txt does not allow,
when an App folder below the aggregate reads the Host event stream or reaches the Host's command
channel, when any App file sends a Host command itself instead of putting it into an effect sink,
when a Host event step a folder registers (its host_events.def) takes the App or the whole
event variant instead of its kind's own event and its room, when a count the build or the text
generator derives (the message kinds, the texts) is kept as a number in a source, the generator or a
test, when a feature's messages.hpp includes a payloads.hpp or a header includes the count of kinds,
when the dispatch table includes a feature's header by hand, when the root view's Escape
order reads a feature's record instead of asking the features' own answers, or when a feature
includes another feature's own texts.

Usage: check_includes.py <repository root> [<rules file>]
Prints every offending include as file:line and exits 1 when there is one (or when the table is
inconsistent); prints a one-line summary and exits 0 otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
IMPLIED_FOR_SERVICES = {"base", "platform", "net", "vek"}
# The system helpers (vek-sys/, included as "vek/sys/…"): under every other folder, the wire library
# among them, which any folder may include without listing them; they include nothing of ours.
SYS = "sys"
SYS_INCLUDE = "vek/sys/"
# The two libraries beside src/, each folder with the name its row has.
LIBRARY_FOLDERS = {"vek-wire/": "vek", "vek-sys/": SYS}
KINDS = {"layer", "service", "gui", "app", "kit", "root", "feature", "front"}
# The App's folders below its aggregate: the root view over the features, the features, and the
# view kit under them.
APP_KINDS = {"kit", "root", "feature"}
# The App is checked one level deeper: "app" is its aggregate (the files of src/app itself),
# "app/core" its shared core and "app/<feature>" each feature folder.
APP_CORE = "app/core"
# What no feature may include of another feature, whatever its row lists: the other's record and
# its handlers.
FEATURE_PRIVATE = re.compile(r"^(state\.hpp|update[^/]*\.(hpp|cpp))$")
# A feature's own texts (its texts.tsv, whose keys the build writes into app/<feature>/texts.hpp):
# no other feature shows them, whatever its row or allow lines say; a text two features show is a
# shared one (scripts/gen_texts_*.tsv).
FEATURE_TEXTS = "texts.hpp"
# The headers of the App's aggregate that name every feature's record or the whole App: the App's
# own files include them, no feature and not the core.
WHOLE_APP = {"app/app.hpp", "app/slices.hpp", "app/handlers.hpp"}
# The lists the build writes from the feature folders (every feature's messages, records and handler
# lists): they are the aggregate's, as if they lay in src/app itself.
REGISTRY = "app/registry/"
# The message lists as the build numbered them (app/registry/kinds/<feature>.def) and their count
# (count.hpp) belong to the folder whose messages.def they come from, the count to the core.
NUMBERED_KINDS = "app/registry/kinds/"
# A feature's payload types (app/<feature>/payloads.hpp) reach only the files that build or read
# one: its messages.hpp names them (declarations alone), so no messages.hpp includes a payloads.hpp,
# and the count of kinds (app/registry/kinds/count.hpp) is read only by the files whose tables it
# sizes, never through a header. Either in a header would rebuild every file that names a kind.
PAYLOADS = "payloads.hpp"
KIND_COUNT = NUMBERED_KINDS + "count.hpp"
# The names of the apps surface's pages the feature folders add (their apps_pages.def), which the
# core's AppsPage lists after its own: names alone, the core's like the count. One header lists
# them (APPS_PAGE_VALUES), which the files that name a page include; the others carry a page by
# value (core/named_values.hpp) and stay the same whichever feature folders a build adds.
APPS_PAGES = "app/registry/apps_pages.def"
APPS_PAGE_VALUES = "src/app/core/apps_page.hpp"
# The names of every feature's record (app/records.hpp), a list that follows the feature folders a
# build adds: the App's own files and the whole App's headers include it; a header a folder's file
# may include (the App's others among them) names the records it takes.
RECORD_NAMES = "app/records.hpp"
# What only the App's aggregate (the files of src/app itself) does with the Host link: read its
# event stream (a feature takes the kinds its host_events.def names, routed to it) and reach its
# command channel (a feature puts a Host command into the effect sink). An allow line naming
# COMMAND_CHANNEL lets one file through while its sends move into the sink.
HOST_EVENT_STREAM = re.compile(r"\b(?:host_)?link\s*(?:->|\.)\s*events\b|\bevents\s*->\s*(?:try_)?recv\s*\(")
HOST_COMMAND_CHANNEL = re.compile(r"\b(?:host_)?link\s*(?:->|\.)\s*commands\b|\bsend_host_command\s*\(")
COMMAND_CHANNEL = "the Host's command channel"
# No App file, the aggregate's own among them, sends a Host command itself (`app.send(cmd::…)`,
# `room.send(protocol::cmd::…)`): it goes into an effect sink (`effects.host(…)`) and out where the
# sink's effects are carried out. Posts (`msg::…`) and other channels' sends are no Host command.
DIRECT_COMMAND_SEND = re.compile(r"\bsend\s*\(\s*(?:protocol\s*::\s*)?cmd\s*::")
# A feature's code (and the root view's and the kit's) writes no file itself: it asks for the write as an effect
# (`effects.write_file(…)`), which the App carries out and answers with a message. An allow line
# naming FILE_WRITE lets one file through while its writes move into the sink.
FEATURE_FILE_WRITE = re.compile(r"\b(?:atomic_write_file|atomic_write_in_folder|write_export_file|fopen)\s*\(|"
                                r"\bstd\s*::\s*ofstream\b|\bQSaveFile\b")
FILE_WRITE = "a file write"
# A Host event step, capture, follow-up after the fold or answer an App folder registers
# (`VEK_HOST_EVENT(phase, Kind, room, step)`, `VEK_HOST_EVENT_AFTER(Kind, family, room, capture)`,
# `VEK_AFTER_FOLD(phase, family, room, follow)`, `VEK_HOST_ANSWER(purpose, room, step)` in its
# host_events.def; the function is the last argument) takes the kind's own event, capture or answer
# and its room: a parameter list of such a function that names the App or the whole event variant is
# refused, wherever in the App it is declared.
HOST_EVENT_REGISTRATION = re.compile(r"^\s*(?:VEK_HOST_EVENT(?:_AFTER)?|VEK_AFTER_FOLD|VEK_HOST_ANSWER)\s*\(([^)]*)\)", re.M)
STEP_TAKES_WHOLE = re.compile(r"\bApp\s*&|\bHostEvent\b")
LINE_COMMENT = re.compile(r"//[^\n]*")
# The counts the build and the text generator derive: the message kinds (and those with a payload)
# from the feature lists, the texts (and those with placeholders) from the text tables. No source
# keeps one as a number (a generated file, whose first line says so, writes what it counted), the
# text generator reads its count from the tables, and no test pins one to a number: a new kind or
# text must not need a count raised by hand.
DERIVED_COUNT = r"kMessageKindCount|kMessageKindsWithPayload|kUiTextCount|kUiSharedTextCount|kUiTextsWithPlaceholders"
KEPT_COUNT = re.compile(r"\b(" + DERIVED_COUNT + r")\s*=\s*\d")
GENERATED = re.compile(r"^//\s*(Generated|Written) by")
GENERATOR_COUNT = re.compile(r"^COUNT\s*=\s*[1-9]", re.M)
# A test's assertion that compares a count of kinds or texts (the constants, or the tallies a test
# makes of them) with a number.
COUNT_IN_TEST = re.compile(r"\b(" + DERIVED_COUNT + r"|with_payload|with_placeholders)\b")
EQUALITY_ASSERTION = re.compile(r"\b(?:EXPECT|ASSERT)_(?:EQ|NE)\s*\(")
NUMBER = re.compile(r"^\s*[\d\s+\-*/()uUlL]+\s*$")
# The dispatch table gets every feature's kinds and handler lists from the build's registry: it
# includes no feature folder's header by hand, so a new feature is never missing from a list there.
DISPATCH_TABLE = "src/app/dispatch.cpp"
# The root view's Escape order (its escape* files) reads no feature's record or handlers: each
# feature answers for what it has open (its update_entries.hpp), and the order only asks them.
ROOT_ESCAPE_FILE = re.compile(r"^escape[^/]*\.(hpp|cpp)$")
# The root view's keys (its keys* and update_keys* files) read no feature's record or handlers
# either: each feature answers its own keys (its update_entries.hpp), and the window only asks them
# in their order.
ROOT_KEYS_FILE = re.compile(r"^(update_)?keys[^/]*\.(hpp|cpp)$")
# The root view's files that draw from its own input (RootViewInput) take the features' views by
# registration: they hand no feature's record to a view (`app.<member>` for a member another
# feature.def declares), and the input (root_view.hpp) names no feature's record type but its own,
# so a new feature adds no member there.
FEATURE_RECORD_ROW = re.compile(r"^\s*VEK_FEATURE_RECORD\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)
ROOT_VIEW_FILE = re.compile(r"^(view_[^/]*|root_view)\.(hpp|cpp)$")


def load_rules(path):
    rows, kinds, allow, problems = {}, {}, set(), []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            head, sep, rest = line.partition(":")
            words = head.split()
            if not sep or len(words) != 2:
                problems.append(f"{path}:{number}: expected '<kind> <folder>: <folders>'")
                continue
            kind, name = words
            if kind == "allow":
                allow.add((name, rest.strip()))
                continue
            if kind == "wait":
                problems.append(f"{path}:{number}: a pair or loop of features cannot wait: two features may not "
                                f"include each other, however the includes are allowed")
                continue
            if kind not in KINDS:
                problems.append(f"{path}:{number}: unknown kind '{kind}'")
                continue
            if name in rows:
                problems.append(f"{path}:{number}: '{name}' has a row already")
            kinds[name] = kind
            rows[name] = set(rest.split())
            if kind == "service":
                rows[name] |= IMPLIED_FOR_SERVICES
    # Every folder sees the system helpers without listing them.
    if SYS in kinds:
        for name in rows:
            if name != SYS:
                rows[name].add(SYS)
    # A feature sees the core, whatever the core sees and the kit without listing them; the kit sees
    # the core and what the core sees. Neither lists another App folder: a feature reaches another
    # only through its messages.hpp.
    kit = next((n for n, k in kinds.items() if k == "kit"), None)
    for name, kind in kinds.items():
        if kind in ("feature", "kit"):
            listed = [dep for dep in rows[name] if kinds.get(dep) in APP_KINDS]
            if listed:
                problems.append(f"{path}: {kind} '{name}' may not list {' '.join(sorted(listed))}: another App "
                                f"folder is reached through its messages.hpp")
            if APP_CORE in rows:
                rows[name] |= rows[APP_CORE] | {APP_CORE}
            if kind == "feature" and kit:
                rows[name] |= {kit}
        if kind == "root":
            # The root view stands on what a feature stands on and lists the features it places.
            rows[name] |= rows.get(APP_CORE, set()) | {APP_CORE} | ({kit} if kit else set())
    for name, kind in kinds.items():
        if name == APP_CORE and any(kinds.get(dep) in APP_KINDS for dep in rows[name]):
            problems.append(f"{path}: the App's core may not include a feature, the kit or the root view")
        for dep in rows[name]:
            if dep not in kinds:
                problems.append(f"{path}: '{name}' lists '{dep}', which has no row")
            elif kind == "service" and kinds[dep] not in ("layer", "service"):
                problems.append(f"{path}: service '{name}' may not include {kinds[dep]} '{dep}'")
    return rows, kinds, allow, problems


# The recipe's fixture feature lies outside src/ (a build of its own adds it to the App,
# VEK_APP_FEATURE_DIRS): its folders under here are checked as App feature folders of src/app.
FIXTURE_FEATURES = "tests/feature_fixture"
# Where the App's feature folders lie: src/app, and the fixture's app/ folder.
APP_ROOTS = (os.path.join("src", "app"), os.path.join(FIXTURE_FEATURES, "app"))


def sources(root):
    for top in ("src", "vek-wire/include", "vek-wire/src", "vek-sys/include", "vek-sys/src", FIXTURE_FEATURES):
        base = os.path.join(root, top)
        for folder, _, files in os.walk(base):
            for name in sorted(files):
                if name.endswith((".hpp", ".cpp", ".h", ".def", ".inc")):
                    yield os.path.join(folder, name)


def split_folders(rows):
    """The folders of src/ checked one level deeper, as the App is: a folder whose rows name its
    subfolders ("collab/owner", "collab/guest_server", ...) holds several modules, each with a row."""
    return {name.split("/", 1)[0] for name in rows if "/" in name}


def folder_of(root, path, split=frozenset({"app"})):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    for prefix, name in LIBRARY_FOLDERS.items():
        if rel.startswith(prefix):
            return rel, name
    parts = rel.split("/")
    if rel.startswith(FIXTURE_FEATURES + "/"):
        parts = ["src"] + parts[2:]
    if len(parts) > 3 and parts[1] in split:
        return rel, parts[1] + "/" + parts[2]
    return rel, (parts[1] if len(parts) > 2 else "main")


def target_of(included, split=frozenset({"app"})):
    if included.startswith(SYS_INCLUDE):
        return SYS
    if included.startswith(NUMBERED_KINDS):
        name = included[len(NUMBERED_KINDS):].rsplit(".", 1)[0]
        return APP_CORE if name in ("count", "core", "core_window") else "app/" + name
    if included == APPS_PAGES:
        return APP_CORE
    if included.startswith(REGISTRY):
        return "app"
    parts = included.split("/")
    if parts[0] in split and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def app_include_problem(kinds, folder, target, included):
    """Why an include from one App folder into another is refused: "ok" when it is allowed, None when
    the rows decide (not an include between two App folders). A feature reaches another feature
    through its messages.hpp and payloads.hpp alone; neither a feature nor the kit includes anything of the root
    view (the kinds they share with it are the core's window vocabulary); the kit includes no
    feature at all; no feature reads another's record or handlers."""
    if target == folder or kinds.get(folder) not in ("feature", "kit") or kinds.get(target) not in APP_KINDS:
        return None
    name = included.rsplit("/", 1)[-1]
    if kinds[target] == "root":
        return "root"
    if kinds[folder] == "kit" and kinds[target] == "feature":
        return "kit"
    if name in ("messages.hpp", PAYLOADS):
        return "ok"
    if kinds[target] == "kit":
        return "ok"
    if kinds[folder] == "feature" and FEATURE_PRIVATE.match(name):
        return "private"
    if kinds[folder] == "feature" and name == FEATURE_TEXTS:
        return "texts"
    return "view"


def registered_steps(root):
    """The functions the App's host_events.def files register, by their unqualified name."""
    names = set()
    for folder, _, files in (w for top in APP_ROOTS for w in os.walk(os.path.join(root, top))):
        if "host_events.def" in files:
            with open(os.path.join(folder, "host_events.def"), encoding="utf-8") as f:
                text = LINE_COMMENT.sub("", f.read())
            for m in HOST_EVENT_REGISTRATION.finditer(text):
                args = [a.strip() for a in m.group(1).split(",")]
                if args and args[-1]:
                    names.add(args[-1].rsplit("::", 1)[-1])
    return names


def code_files(root, top):
    """The C++ files under root/top, sorted, each with its text, line comments removed."""
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".hpp")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield path, LINE_COMMENT.sub("", f.read())


def step_problems(root, names):
    """Where a registered step's declaration or definition takes the App or the event variant."""
    problems = []
    if not names:
        return problems
    named = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names))) + r")\s*\(")
    for path, text in (f for top in APP_ROOTS for f in code_files(root, top)):
        for m in named.finditer(text):
            depth, end = 1, m.end()
            while end < len(text) and depth:
                depth += {"(": 1, ")": -1}.get(text[end], 0)
                end += 1
            if STEP_TAKES_WHOLE.search(text[m.end():end]):
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: the Host event step \"{m.group(1)}\" takes the App or the whole "
                                f"event variant; a step takes its kind's own event and its room")
    return problems


def feature_records(root):
    """The records the App's feature.def files declare: (folder path, record type, App member)."""
    for folder, _, files in (w for top in APP_ROOTS for w in os.walk(os.path.join(root, top))):
        if "feature.def" in files:
            with open(os.path.join(folder, "feature.def"), encoding="utf-8") as f:
                text = LINE_COMMENT.sub("", f.read())
            for m in FEATURE_RECORD_ROW.finditer(text):
                yield os.path.normpath(folder), m.group(1), m.group(2)


def root_record_problems(root, root_folders):
    """Where the root view's files hand a feature's record to a view or name its type."""
    problems = []
    records = list(feature_records(root))
    for folder in root_folders:
        base = os.path.normpath(os.path.join(root, "src", folder))
        others = [(t, m) for where, t, m in records if where != base]
        if not others or not os.path.isdir(base):
            continue
        member = re.compile(r"\bapp\.(" + "|".join(sorted(re.escape(m) for _, m in others)) + r")\b")
        record = re.compile(r"\b(" + "|".join(sorted(re.escape(t) for t, _ in others)) + r")\b")
        for path, text in code_files(root, os.path.join("src", folder)):
            name = os.path.basename(path)
            if os.path.dirname(path) != base or not ROOT_VIEW_FILE.match(name) or "RootViewInput" not in text:
                continue
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            for m in member.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: the root view hands the feature record \"app.{m.group(1)}\" to a "
                                f"view; the feature registers the view with its place (its update_entries.hpp)")
            if name == "root_view.hpp":
                for m in record.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    problems.append(f"{rel}:{line}: the root view's input names the feature record "
                                    f"\"{m.group(1)}\"; a view takes its record by registration")
    return problems


def assertion_args(text, start):
    """The top-level arguments of the call whose "(" ends at start, and where the call ends."""
    depth, args, current, i = 1, [], [], start
    while i < len(text) and depth:
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                break
        if c == "," and depth == 1:
            args.append("".join(current))
            current = []
        else:
            current.append(c)
        i += 1
    args.append("".join(current))
    return args, i


def count_problems(root):
    """Where a derived count is kept as a number: in a source, in the text generator, in a test."""
    problems = []
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if GENERATED.match(text):
            continue
        for number, line in enumerate(text.split("\n"), 1):
            m = KEPT_COUNT.search(line.split("//", 1)[0])
            if m:
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                problems.append(f"{rel}:{number}: {m.group(1)} is kept by hand; the build (or the text "
                                f"generator) counts it")
    generator = os.path.join(root, "scripts", "gen_texts.py")
    if os.path.exists(generator):
        with open(generator, encoding="utf-8") as f:
            text = f.read()
        m = GENERATOR_COUNT.search(text)
        if m:
            number = text.count("\n", 0, m.start()) + 1
            problems.append(f"scripts/gen_texts.py:{number}: the count of texts is kept by hand; the "
                            f"generator counts the keys of the tables")
    for path, text in code_files(root, "tests"):
        for m in EQUALITY_ASSERTION.finditer(text):
            args, _ = assertion_args(text, m.end())
            if len(args) < 2:
                continue
            a, b = args[0], args[1]
            if (COUNT_IN_TEST.search(a) and NUMBER.match(b)) or (COUNT_IN_TEST.search(b) and NUMBER.match(a)):
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: a test pins a count of kinds or texts to a number; it "
                                f"compares with the count the build derives")
    return problems


def loops(edges):
    """The folders that reach each other (strongly connected, more than one), each sorted."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(out)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    rules_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "tests/arch/include_rules.txt")
    rows, kinds, allow, problems = load_rules(rules_path)
    rules_rel = os.path.relpath(rules_path, root)
    split = split_folders(rows) | {"app"}
    # A folder of the App without a row of its own is a feature that stands on what every feature
    # stands on (the core, what the core sees, the kit and the aggregate's small headers), and the
    # aggregate and the root view may include it: a new feature adds a row only when it needs more.
    kit = next((n for n, k in kinds.items() if k == "kit"), None)
    for path in sources(root):
        _, folder = folder_of(root, path, split)
        if folder.startswith("app/") and folder not in rows and APP_CORE in rows:
            kinds[folder] = "feature"
            rows[folder] = {"app", APP_CORE} | rows[APP_CORE] | ({kit} if kit else set())
            for name, kind in kinds.items():
                if kind in ("app", "root") and name != APP_CORE:
                    rows[name].add(folder)
    used_allows = set()
    feature_edges = set()
    checked = 0
    for path in sources(root):
        rel, folder = folder_of(root, path, split)
        if folder not in rows:
            problems.append(f"{rel}: folder '{folder}' has no row in {rules_rel}")
            continue
        app_side = (kinds.get(folder) in APP_KINDS or folder == APP_CORE) and path.endswith((".cpp", ".hpp"))
        app_file = (folder == "app" or folder.startswith("app/")) and path.endswith((".cpp", ".hpp"))
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                code = line.split("//", 1)[0]
                if app_side and HOST_EVENT_STREAM.search(code):
                    problems.append(f"{rel}:{number}: {folder} reads the Host event stream; a feature takes the "
                                    f"kinds its host_events.def names")
                if app_side and HOST_COMMAND_CHANNEL.search(code):
                    if (rel, COMMAND_CHANNEL) in allow:
                        used_allows.add((rel, COMMAND_CHANNEL))
                    else:
                        problems.append(f"{rel}:{number}: {folder} reaches {COMMAND_CHANNEL}; a Host command "
                                        f"goes into the effect sink")
                if kinds.get(folder) in APP_KINDS and FEATURE_FILE_WRITE.search(code):
                    if (rel, FILE_WRITE) in allow:
                        used_allows.add((rel, FILE_WRITE))
                    else:
                        problems.append(f"{rel}:{number}: {folder} writes a file itself; a handler asks for "
                                        f"the write as an effect (effects.write_file)")
                if app_file and DIRECT_COMMAND_SEND.search(code):
                    problems.append(f"{rel}:{number}: {folder} sends a Host command itself; it goes into "
                                    f"the effect sink and out where the sink is carried out")
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # a file beside this one
                included = m.group(1)
                target = target_of(included, split)
                checked += 1
                if app_file and os.path.basename(path) == "messages.hpp" and included.endswith("/" + PAYLOADS) \
                        and included.startswith("app/") and included.count("/") == 2 and target != APP_CORE:
                    problems.append(f"{rel}:{number}: a messages.hpp includes \"{included}\"; it names its "
                                    f"kinds' payload types, and the files that build or read one include them")
                    continue
                if included == APPS_PAGES and rel != APPS_PAGE_VALUES:
                    problems.append(f"{rel}:{number}: includes the feature folders' pages \"{included}\"; "
                                    f"{APPS_PAGE_VALUES.removeprefix('src/')} alone lists them, for the files "
                                    f"that name a page")
                    continue
                if included == RECORD_NAMES and app_file and not (
                        folder == "app" and (path.endswith(".cpp") or rel.removeprefix("src/") in WHOLE_APP)):
                    problems.append(f"{rel}:{number}: includes the names of every feature's record "
                                    f"\"{included}\"; a file a folder may include names the records it "
                                    f"takes itself")
                    continue
                if included == KIND_COUNT and path.endswith(".hpp"):
                    problems.append(f"{rel}:{number}: a header includes the count of kinds \"{included}\"; "
                                    f"the files whose tables it sizes include it themselves")
                    continue
                if rel == DISPATCH_TABLE and kinds.get(target) in ("feature", "root"):
                    problems.append(f"{rel}:{number}: the dispatch table includes \"{included}\" by hand; "
                                    f"a feature's kinds and handler lists reach it through the build's "
                                    f"registry (app/registry/…)")
                    continue
                whole = included in WHOLE_APP or (included.startswith(REGISTRY) and not included.startswith(NUMBERED_KINDS)
                                                  and included != APPS_PAGES)
                if whole and kinds.get(folder) in ("feature", "kit"):
                    problems.append(f"{rel}:{number}: {folder} may not include the whole App \"{included}\"")
                    continue
                if (kinds.get(folder) == "root" and ROOT_ESCAPE_FILE.match(os.path.basename(path)) and target != folder
                        and kinds.get(target) in APP_KINDS and FEATURE_PRIVATE.match(included.rsplit("/", 1)[-1])):
                    problems.append(f"{rel}:{number}: the Escape order reads a feature's record or handlers "
                                    f"\"{included}\"; the feature answers for its own (its update_entries.hpp)")
                    continue
                if (kinds.get(folder) == "root" and ROOT_KEYS_FILE.match(os.path.basename(path)) and target != folder
                        and kinds.get(target) in APP_KINDS and FEATURE_PRIVATE.match(included.rsplit("/", 1)[-1])):
                    problems.append(f"{rel}:{number}: the window's keys read a feature's record or handlers "
                                    f"\"{included}\"; the feature answers its own keys (its update_entries.hpp)")
                    continue
                why = app_include_problem(kinds, folder, target, included)
                if why == "ok":
                    continue
                if why == "root":
                    problems.append(f"{rel}:{number}: {folder} may not include the root view's \"{included}\" "
                                    f"(the kinds it shares are the core's window_messages.hpp)")
                    continue
                if why == "kit":
                    problems.append(f"{rel}:{number}: {folder} may not include a feature's \"{included}\" "
                                    f"(the kit stands below every feature)")
                    continue
                if why == "texts":
                    problems.append(f"{rel}:{number}: {folder} may not include another feature's texts "
                                    f"\"{included}\"; a text two features show is in the shared tables")
                    continue
                if why == "private":
                    problems.append(f"{rel}:{number}: {folder} may not include another feature's "
                                    f"record or handlers \"{included}\"")
                    continue
                if why:
                    if (rel, included) in allow:
                        used_allows.add((rel, included))
                        if kinds[folder] == "feature" and kinds[target] == "feature":
                            feature_edges.add((folder, target))
                        continue
                    whose = "a feature" if kinds[folder] == "kit" else "another feature"
                    problems.append(f"{rel}:{number}: {folder} may not include {whose}'s \"{included}\" "
                                    f"(only its messages.hpp and payloads.hpp)")
                    continue
                if target == folder or target in rows[folder]:
                    continue
                if target not in rows:
                    if target in split:
                        problems.append(f"{rel}:{number}: \"{included}\" is in none of {target}'s folders")
                        continue
                    continue  # a library's header ("gtest/…"), not one of our folders
                if (rel, included) in allow:
                    used_allows.add((rel, included))
                    continue
                problems.append(f"{rel}:{number}: {folder} may not include \"{included}\" ({target})")
    # The includes an allow line still lets through may not make two features lean on each other,
    # nor a loop of features.
    for a, b in sorted(feature_edges):
        if a < b and (b, a) in feature_edges:
            problems.append(f"{a} and {b} include each other's headers (a two-way pair)")
    for group in loops(feature_edges):
        if len(group) > 2:
            problems.append(f"a loop of feature folders: {' '.join(group)}")
    problems += step_problems(root, registered_steps(root))
    problems += root_record_problems(root, sorted(n for n, k in kinds.items() if k == "root"))
    problems += count_problems(root)
    for rel, inc in sorted(allow - used_allows):
        problems.append(f"{rules_rel}: 'allow {rel}: {inc}' is no longer needed; remove it")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include-direction problem(s)")
        return 1
    print(f"include directions: {checked} includes checked, all allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
