#!/usr/bin/env python3
"""Generates the interface text table from scripts/gen_texts_en.tsv and scripts/gen_texts_zh.tsv.

Each TSV line is "<key>\t<text>" for keys 0, 1, 2, ... in order; scripts/gen_texts_groups.tsv gives
each key its group the same way ("<key>\t<group>"). The count of keys is the English table's; a key
out of order (one given twice or left out) or a table with more or fewer keys than the English one
is refused. A new text is a new line at the end of each of the three tables, with the next key. Writes one header of named key constants per
group, src/ui/text_keys/<group>.hpp (a file includes the groups it uses, so a new or renamed key
rebuilds only the files of its group), src/ui/text_count.hpp (the counts) and src/ui/text_table.inc
(the two tables); the key type itself is in src/ui/text_keys.hpp, written by hand. Checks the rules
every text follows: no tab, no backslash but the "\\n" that writes a line break (for the few texts
shown on several lines, such as an editor's example); length limits; only well-formed placeholders,
each at most once per text, and the same set in both languages.

A group is the feature whose files use its texts ("git", "models", ...); texts used by several
features are in "shared", texts no file names yet in "unplaced". When a text starts to be used
elsewhere, move its line to the right group and rerun the script.

Each key is named after its English text: the first four words that carry meaning, in
UpperCamelCase ("Channel the update policy is read from" -> ChannelUpdatePolicyRead). Texts whose
names meet take more words until they part; texts that stay alike (the same words in another case
or punctuation) carry their number ("Running968"), unless NAMES below gives them a name of their
own. The number stays the key's value and identity, so a name can be improved later without
touching stored data. With --check the script writes nothing and fails when the files differ.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The count of keys, read from the English table by main().
COUNT = 0
PLACEHOLDER = re.compile(r"\{([a-z]+)\}")
NAME_WORDS = 4
# Words a name leaves out; a text made only of them keeps them.
STOP_WORDS = set("a an the is are was be to of for this that it its".split())
IDENTIFIER = re.compile(r"[A-Z][A-Za-z0-9]*")
GROUP = re.compile(r"[a-z][a-z_]*")
KEYS_DIR = "src/ui/text_keys"

# Names given by hand: for texts that have no words (or start with a digit), that read badly, or
# that share their words with another text. Each must differ from the derived name.
NAMES = {
    2041: "ToolReadsFile",
    2051: "RoomImageFilter",
    1632: "ImagesPngJpgJpeg",
    881: "ReadFile",
    2027: "StepCount",
    1077: "Step",
    2023: "ProbeBaseURLScheme",
    2024: "QuestionReady",
    84: "BackStep",
    1129: "BaseURLMustStart",
    2011: "LocalWorkspaceInitial",
    1997: "LayerEnvironment",
    456: "Environment",
    1985: "GuestRoleSystem",
    1100: "System",
    1961: "NoActiveGoalStatus",
    1955: "DiagramBadge",
    398: "Diagram",
    784: "OpenSettings",
    483: "FileLargerThan20",
    1808: "FileLargerNameSize",
    1809: "FileLargerSize",
    1806: "StepsExample",
    1807: "AcceptanceExample",
    760: "Note",
    1783: "OtherLanguageName",
    1702: "MinutesUnit",
    1703: "HoursUnit",
    378: "Default",
    439: "Enabled",
    492: "Focus",
    670: "MoveTrash",
    997: "Schedules",
    1738: "NamesSeparator",
    250: "Sharing",
    262: "Passcode",
    282: "StartingCollaboration",
    356: "CreationMode",
    441: "EndpointLocalModelOr",
    496: "ForkSession",
    1009: "Seen",
    1024: "Sending",
    1066: "Slug",
    1255: "UnpinSession",
    1321: "Working",
    1524: "CommaSeparated",
    1589: "NotSentHostNot",
    1654: "PreviewFileNotFound",
    484: "FileNotFound",
    1562: "JoinCollaboration",
    1611: "GuestRoomJoinCollaboration",
    1643: "GuestLoading",
    1636: "GuestStop",
    1635: "GuestSend",
    1630: "GuestImageReadFailed",
    1629: "GuestImageStaged",
    1617: "GuestChatTab",
    1615: "GuestCapabilityFiles",
    1609: "GuestDisplayName",
    1376: "ReadImageFailedError",
    1373: "StagedNameSizeKiB",
    1079: "Stop",
    1017: "Send",
    626: "Loading",
    485: "Files",
    181: "Chat",
    1626: "GuestImageEmpty",
    1595: "CreateOperation",
    1587: "RestoringImagesBeforeSend",
    945: "RestoringOriginalImagesBefore",
    1585: "LayerRepository",
    1584: "LayerProduct",
    1583: "LayerGlobal",
    1520: "Repository",
    1519: "Product",
    1574: "PlatformSignIn",
    1568: "TicketDone",
    1566: "TicketRunning",
    1559: "DaysUnit",
    1558: "StatsWindow",
    1555: "StatsFinished",
    1543: "FormActual",
    1542: "FormExpected",
    1530: "TicketActual",
    1529: "TicketExpected",
    1527: "TicketsLoading",
    1522: "ConfigSwitchOn",
    1515: "ConfigSaved",
    1318: "Window",
    1055: "SignIn",
    992: "Saved",
    509: "On",
    1464: "NameReservedBySystem",
    1463: "NameEndsSpaceOrDot",
    1462: "NameHasControl",
    1461: "NameHasNul",
    1460: "NameHasBackslash",
    1459: "NameHasSlash",
    1458: "NameTooLong",
    1457: "NameOnlyWhiteSpace",
    1456: "NameEmpty",
    1455: "NameDotsInvalid",
    1453: "JobKilled",
    1452: "JobSucceeded",
    1451: "JobFinished",
    1450: "JobExited",
    1449: "DeleteLastModelAndProvider",
    288: "RetryAttemptsBackoff",
    594: "ListSeparator",
    595: "ContextWindowPlaceholder",
    596: "SetupStepsOverview",
    597: "ParallelismPlaceholder",
    598: "OutputLimitPlaceholder",
    51: "DoneInline",
    83: "BackQuestion",
    54: "RunningGroup",
    88: "BackgroundJobsTitle",
    89: "BackgroundJobsTool",
    126: "ConversationTranscript",
    169: "Offline",
    202: "ClipboardUnavailable",
    204: "Close",
    301: "Compact",
    307: "CompletedInline",
    318: "Connected",
    330: "Context",
    333: "Conversation",
    336: "CopiedClipboardInline",
    337: "CopiedClipboard",
    316: "Connect",
    317: "ConnectHost",
    353: "CreatedBadge",
    412: "Done",
    474: "FailedInline",
    476: "Failed",
    480: "FileMenu",
    481: "FileBadge",
    508: "OffInline",
    588: "JobBadge",
    589: "Job",
    655: "MobileAccessInline",
    656: "MobileAccess",
    700: "NewSession",
    804: "PartialNote",
    805: "PartialSuffix",
    835: "Plugins",
    883: "ReadOnly",
    886: "ReadyInline",
    887: "Ready",
    890: "Reasoning",
    891: "ReasoningToggle",
    905: "Region",
    968: "RunningStatus",
    970: "RunningTool",
    1039: "Settings",
    1040: "SettingsEllipsis",
    1084: "SubagentsInline",
    1085: "Subagents",
    1239: "TurnInline",
    1240: "Turn",
    1280: "UpdatedWrite",
    1281: "UpdatedEdit",
    1298: "ViewMenu",
    1299: "View",
    1324: "WorkspaceWrite",
    1358: "Rejected",
    1386: "CopiedClipboardStatus",
    1401: "RejectedStatus",
    628: "LoadingModelCatalog",
    1342: "Reconnecting",
    1406: "NewSessionStatus",
    1414: "ReconnectingStatus",
    1422: "LoadingModelCatalogStatus",
    2001: "DigestListHasNoLine",
    2002: "DigestListDisagrees",
    2003: "DigestListMalformed",
    2004: "PinnedDigestDisagrees",
}


def load(name):
    texts = {}
    for n, line in enumerate((ROOT / "scripts" / name).read_text(encoding="utf-8").split("\n")):
        if line == "":
            continue
        key, text = line.split("\t", 1)
        if int(key) != n:
            sys.exit(f"{name}:{n + 1}: key {key} out of order")
        texts[int(key)] = text
    if COUNT and len(texts) != COUNT:
        sys.exit(f"{name}: {len(texts)} keys, while gen_texts_en.tsv has {COUNT}: every table holds every key")
    return [texts[k] for k in range(len(texts))]


def load_groups():
    groups = load("gen_texts_groups.tsv")
    for k, group in enumerate(groups):
        if not GROUP.fullmatch(group):
            sys.exit(f"gen_texts_groups.tsv: key {k}: group {group!r} is not a lower-case name")
    return groups


def check(lang, key, text, limit):
    if any(c in text.replace("\\n", "") for c in "\n\r\t\\"):
        sys.exit(f"{lang} {key}: forbidden character")
    if len(text.replace("\\n", "\n").encode("utf-8")) > limit:
        sys.exit(f"{lang} {key}: longer than {limit} bytes")
    names = PLACEHOLDER.findall(text)
    if len(names) != len(set(names)):
        sys.exit(f"{lang} {key}: placeholder repeated")
    if "{" in PLACEHOLDER.sub("", text) or "}" in PLACEHOLDER.sub("", text):
        sys.exit(f"{lang} {key}: stray brace")
    return set(names)


def words(text):
    found = re.findall(r"[A-Za-z0-9]+", text.replace("'", "").replace("\u2019", ""))
    meaning = [w for w in found if w.lower() not in STOP_WORDS]
    return meaning or found


def camel(parts):
    return "".join(w[:1].upper() + w[1:] for w in parts)


def key_names(en):
    """One identifier per key: derived from the text, widened where names meet, NAMES applied."""
    parts = [words(t) for t in en]
    taken = [min(NAME_WORDS, len(p)) for p in parts]
    while True:
        groups = {}
        for k in range(COUNT):
            groups.setdefault(camel(parts[k][:taken[k]]), []).append(k)
        widened = False
        for keys in groups.values():
            if len(keys) > 1:
                for k in keys:
                    if taken[k] < len(parts[k]):
                        taken[k] += 1
                        widened = True
        if not widened:
            break
    names = [""] * COUNT
    for name, keys in groups.items():
        for k in keys:
            names[k] = name if len(keys) == 1 else f"{name}{k}"
    for k, name in NAMES.items():
        if not 0 <= k < COUNT:
            sys.exit(f"NAMES: key {k} out of range")
        if name == names[k]:
            sys.exit(f"NAMES: key {k} is named {name} without the table")
        names[k] = name
    seen = {}
    for k, name in enumerate(names):
        if not IDENTIFIER.fullmatch(name):
            sys.exit(f"key {k}: name {name!r} is not an UpperCamelCase identifier; add it to NAMES")
        if name in seen:
            sys.exit(f"keys {seen[name]} and {k}: both named {name}")
        seen[name] = k
    return names


def literal(text):
    return '"' + text.replace('"', '\\"') + '"'


def group_header(group, keys, names, en):
    lines = ["// Generated by scripts/gen_texts.py; do not edit.",
             f"// The keys of the interface texts of the \"{group}\" group (scripts/gen_texts_groups.tsv).",
             "#pragma once", "", '#include "ui/text_keys.hpp"', "", "namespace veknative::ui::text_key {", ""]
    for k in keys:
        lines.append(f"inline constexpr UiTextKey {names[k]}{{{k}}};  // {en[k][:70]}".rstrip())
    lines += ["", "}  // namespace veknative::ui::text_key", ""]
    return "\n".join(lines)


def main():
    global COUNT
    en = load("gen_texts_en.tsv")
    COUNT = len(en)
    zh = load("gen_texts_zh.tsv")
    groups = load_groups()
    with_placeholders = 0
    for k in range(COUNT):
        a = check("en", k, en[k], 259)
        b = check("zh", k, zh[k], 225)
        if a != b:
            sys.exit(f"key {k}: placeholders differ: {sorted(a)} vs {sorted(b)}")
        with_placeholders += bool(a)
    names = key_names(en)
    count = ["// Generated by scripts/gen_texts.py; do not edit.", "#pragma once", "", "#include <cstdint>", "",
             "namespace veknative::ui {", "",
             f"inline constexpr std::uint16_t kUiTextCount = {COUNT};",
             f"inline constexpr int kUiTextsWithPlaceholders = {with_placeholders};", "",
             "}  // namespace veknative::ui", ""]
    table = ["// Generated by scripts/gen_texts.py; do not edit.", "// clang-format off",
             "constexpr std::string_view kTextsEn[] = {"]
    table += [f"  {literal(t)}," for t in en]
    table += ["};", "constexpr std::string_view kTextsZh[] = {"]
    table += [f"  {literal(t)}," for t in zh]
    table += ["};", ""]
    outputs = {"src/ui/text_count.hpp": "\n".join(count), "src/ui/text_table.inc": "\n".join(table)}
    for group in sorted(set(groups)):
        keys = [k for k in range(COUNT) if groups[k] == group]
        outputs[f"{KEYS_DIR}/{group}.hpp"] = group_header(group, keys, names, en)
    # Headers of groups that no longer exist.
    extra = [f"{KEYS_DIR}/{f.name}" for f in sorted((ROOT / KEYS_DIR).glob("*.hpp"))
             if f"{KEYS_DIR}/{f.name}" not in outputs]
    if "--check" in sys.argv[1:]:
        stale = [name for name, text in outputs.items()
                 if not (ROOT / name).exists() or (ROOT / name).read_text(encoding="utf-8") != text]
        if stale or extra:
            sys.exit(f"out of date, run scripts/gen_texts.py: {' '.join(stale + extra)}")
        return
    (ROOT / KEYS_DIR).mkdir(exist_ok=True)
    for name in extra:
        (ROOT / name).unlink()
    for name, text in outputs.items():
        (ROOT / name).write_text(text, encoding="utf-8")
    print(f"{COUNT} keys in {len(set(groups))} groups, {with_placeholders} with placeholders")


if __name__ == "__main__":
    main()
