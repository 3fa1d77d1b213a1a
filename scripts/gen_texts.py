#!/usr/bin/env python3
"""Generates the interface text table from the shared tables scripts/gen_texts_{en,zh,groups}.tsv
and the texts of the feature folders (a folder's texts.tsv).

Shared tables. Each line is "<key>\t<text>" for keys 0, 1, 2, ... in order; gen_texts_groups.tsv gives
each key its group the same way ("<key>\t<group>"). The count of keys is the English table's; a key
out of order (one given twice or left out) or a table with more or fewer keys than the English one
is refused. A new shared text is a new line at the end of each of the three tables, with the next
key. A key no longer used keeps its line in the three tables, its group "retired" and no text in
either language ("<key>\t"): a key is a text's identity and is never given to another text, so
the keys after it stay as they are; a retired key names no text and gets no name.

Feature folders. A feature folder of src/app (and each folder named by --feature-dir, the folders a
build adds to the App) may hold texts.tsv: one line per text, "<Name>\t<English>\t<Chinese>", its
name given (UpperCamelCase); empty lines and lines starting with "#" are left out. Its texts are the
folder's own: no key number is written, no shared table is touched, and a build without the folder
does not carry them. Their keys follow the shared keys, folder by folder (the folders of src/app in
name order, then the added folders in the order given), each folder's rows from its top.

Every text follows the same rules: no tab, no backslash but the "\\n" that writes a line break (for
the few texts shown on several lines, such as an editor's example); length limits; text in both
languages; only well-formed placeholders, each at most once per text, and the same set in both
languages. A name taken twice is refused. Every refusal names the file and line.

What it writes:
- python3 scripts/gen_texts.py: one header of named key constants per group of the shared tables,
  src/ui/text_keys/<group>.hpp (committed; a file includes the groups it uses, so a new or renamed
  key rebuilds only the files of its group). With --check it writes nothing and fails when one of
  them differs (the key type itself is src/ui/text_keys.hpp, written by hand).
- --out <folder> [--feature-dir <folder>]...: what differs between builds, run by the build
  (src/ui/CMakeLists.txt) into its own folder: ui/built/text_table.inc (the two tables, every key),
  ui/built/text_count.hpp (the counts) and, for each feature folder with texts,
  app/<feature>/texts.hpp (its keys). A file is rewritten only when its text changes, so an edited
  text rebuilds the table's one file. It refuses to write while a committed header is out of date.

A group is the feature whose files use its texts ("git", "models", ...); texts used by several
features are in "shared", texts no file names yet in "unplaced". When a text starts to be used
elsewhere, move its line to the right group and rerun the script.

Each shared key is named after its English text: the first four words that carry meaning, in
UpperCamelCase ("Channel the update policy is read from" -> ChannelUpdatePolicyRead). Texts whose
names meet take more words until they part; texts that stay alike (the same words in another case
or punctuation) carry their number ("Running968"), unless NAMES below gives them a name of their
own. The number stays the key's value and identity, so a name can be improved later without
touching stored data.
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
    483: "FileOverSizeLimit",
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
    14: "AccountNameRule",
    19: "AddModelModels",
    22: "AddModelWizard",
    23: "AddModelPickers",
    92: "BaseURLSettings",
    93: "BaseURLModels",
    104: "SubagentPlugins",
    138: "SelectPictures",
    141: "RefreshShared",
    149: "UndoShared",
    152: "ResetCast",
    157: "OffShared",
    188: "ChooseModelNewSessionPickers",
    192: "ChooseModelNewSessionWindow",
    203: "ClipboardUnavailableExport",
    205: "CloseRelay",
    212: "CaptchaCodeHint",
    213: "CodeLabel",
    223: "CloseCollab",
    256: "ConflictCollab",
    268: "OffCollab",
    272: "ReadOnlyCollab",
    274: "RemoteCollab",
    302: "CompactGeneral",
    306: "CompletedApps",
    315: "ConflictGit",
    319: "ConnectedUnplaced",
    329: "ContextModels",
    348: "CreateGit",
    349: "CreateUnplaced",
    352: "CreatedFiles",
    387: "DeleteWorkspaceQuestion",
    388: "DeleteWorkspaceAction",
    404: "DisconnectedWindow",
    405: "DisconnectedShared",
    424: "ModelIdExample",
    475: "FailedKit",
    500: "GeneralSectionNav",
    501: "GeneralUnplaced",
    539: "SourceCheckoutSettings",
    542: "RelaySettings",
    590: "JobsApps",
    591: "JobsSessions",
    630: "LoadingSettingsStatus",
    631: "LoadingSettingsWord",
    644: "MaxFileSizeSettingsWord",
    645: "MaxFileSizeSettings",
    663: "ModelsShared",
    664: "ModelsTitle",
    668: "MoreApps",
    669: "MoreShared",
    697: "NewModelButton",
    698: "NewModelHeading",
    701: "NewSessionSessions",
    707: "NoActiveGoalUnplaced",
    711: "NoBackgroundJobsSessionApps",
    712: "NoBackgroundJobsSessionTerminal",
    739: "NoSettingsNamespaces",
    740: "NoSettingsNamespacesUnplaced",
    757: "NotInstalledSetup",
    758: "NotInstalledApps",
    770: "OfflineUnplaced",
    799: "OutputModels",
    800: "OutputTerminal",
    806: "PasswordShared",
    807: "PasswordRelayWord",
    836: "PluginsUnplaced",
    853: "ProjectsSessions",
    854: "ProjectsPickers",
    857: "ProviderModels",
    858: "ProviderUnplaced",
    884: "ReadOnlyGuestRoom",
    885: "ReadOnlyKit",
    889: "ReasoningModels",
    897: "ReconnectShared",
    898: "ReconnectSessions",
    900: "RefreshApps",
    906: "RegionSettings",
    911: "RelayUnplaced",
    923: "RemoteGit",
    942: "ResetSettings",
    951: "RetryingUnplaced",
    952: "RetryingGit",
    967: "RunningKit",
    969: "RunningApps",
    1010: "SelectRelay",
    1019: "SendPromptSettings",
    1020: "SendPromptUnplaced",
    1027: "SessionActionsMenuItem",
    1028: "SessionActionsTitle",
    1033: "SessionsAppsWord",
    1034: "SessionsApps",
    1050: "ShowOlderRows",
    1068: "SourceCheckoutSetup",
    1073: "StartingHostRelay",
    1074: "StartingHostSetup",
    1082: "SubagentWhen",
    1111: "TestingSettings",
    1112: "TestingModels",
    1141: "EmailCodeRule",
    1250: "UndoUnplaced",
    1325: "WorkspaceWriteKit",
    1355: "TurnSessions",
    1356: "SubagentInline",
    1360: "GeneralSectionTitle",
    1361: "PluginsSettings",
    1375: "ImageOverSizeLimit",
    1382: "ScreenshotOverSizeLimit",
    1444: "OutputApps",
    1447: "ConnectedSettings",
    1448: "ProviderSettings",
    1495: "WorktreeNameRule",
    1627: "NamedFileOverSizeLimit",
    1667: "LoadingRelay",
    1668: "FailedRelay",
    1669: "SlugRelay",
    1671: "SeenRelay",
    1672: "SendingRelay",
    1673: "WorkingRelay",
    1676: "CompactDropdown",
    1677: "CommaSeparatedSettings",
    1679: "UnpinSessionSessions",
    1680: "ForkSessionSessions",
    1681: "RunningSessions",
    1682: "CreationModeSessions",
    1684: "SharingSessions",
    1693: "PasscodeTickets",
    1726: "SchedulesSessions",
    1727: "FocusRelay",
    1728: "EnabledRelay",
    1739: "GlobalTickets",
    1740: "ProductTickets",
    1743: "DefaultTickets",
    1760: "CheckSshKeyInTerminal",
    1785: "NoteCore",
    1894: "ConnectedCore",
}


RETIRED = "retired"
FOLDER_TEXTS = "texts.tsv"
APP_DIR = "src/app"
# What the build writes into its folder (--out).
BUILT_TABLE = "ui/built/text_table.inc"
BUILT_COUNT = "ui/built/text_count.hpp"
# Files an earlier generator wrote into the tree; the build writes their successors, and a copy left
# here would be stale.
FORMER = ("src/ui/text_count.hpp", "src/ui/text_table.inc")
GENERATED_LINE = "// Generated by scripts/gen_texts.py; do not edit."


def refuse(message):
    sys.exit(message)


def shown(path):
    """A path as a message names it: from the repository's root when it lies there."""
    try:
        return str(pathlib.Path(path).resolve().relative_to(ROOT))
    except ValueError:
        return str(path)


def load(name):
    texts = {}
    for n, line in enumerate((ROOT / "scripts" / name).read_text(encoding="utf-8").split("\n")):
        if line == "":
            continue
        # A retired key's line may have lost its tab to an editor that trims line ends.
        key, _, text = line.partition("\t")
        if int(key) != n:
            refuse(f"{name}:{n + 1}: key {key} out of order")
        texts[int(key)] = text
    if COUNT and len(texts) != COUNT:
        refuse(f"{name}: {len(texts)} keys, while gen_texts_en.tsv has {COUNT}: every table holds every key")
    return [texts[k] for k in range(len(texts))]


def load_groups():
    groups = load("gen_texts_groups.tsv")
    for k, group in enumerate(groups):
        if not GROUP.fullmatch(group):
            refuse(f"gen_texts_groups.tsv: key {k}: group {group!r} is not a lower-case name")
    return groups


def check(where, text, limit):
    """The rules of one text in one language; where names its file and line."""
    if text == "":
        refuse(f"{where}: the text is missing; every text is given in both languages")
    if any(c in text.replace("\\n", "") for c in "\n\r\t\\"):
        refuse(f"{where}: forbidden character")
    if len(text.replace("\\n", "\n").encode("utf-8")) > limit:
        refuse(f"{where}: longer than {limit} bytes")
    names = PLACEHOLDER.findall(text)
    if len(names) != len(set(names)):
        refuse(f"{where}: placeholder repeated")
    if "{" in PLACEHOLDER.sub("", text) or "}" in PLACEHOLDER.sub("", text):
        refuse(f"{where}: stray brace")
    return set(names)


def check_pair(where, en, zh, where_zh=None):
    """Both languages of one text (the Chinese one at where_zh, when another line); true when it has
    placeholders."""
    where_zh = where_zh or where
    a = check(f"{where}: English", en, 259)
    b = check(f"{where_zh}: Chinese", zh, 225)
    if a != b:
        refuse(f"{where_zh}: placeholders differ: {sorted(a)} vs {sorted(b)}")
    return bool(a)


def words(text):
    found = re.findall(r"[A-Za-z0-9]+", text.replace("'", "").replace("\u2019", ""))
    meaning = [w for w in found if w.lower() not in STOP_WORDS]
    return meaning or found


def camel(parts):
    return "".join(w[:1].upper() + w[1:] for w in parts)


def key_names(en, retired):
    """One identifier per shared key ("" for a retired one): derived from the text, widened where
    names meet, NAMES applied."""
    live = [k for k in range(COUNT) if k not in retired]
    parts = [words(t) for t in en]
    taken = [min(NAME_WORDS, len(p)) for p in parts]
    while True:
        groups = {}
        for k in live:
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
            refuse(f"NAMES: key {k} out of range")
        if k in retired:
            refuse(f"NAMES: key {k} is retired and takes no name")
        if name == names[k]:
            refuse(f"NAMES: key {k} is named {name} without the table")
        names[k] = name
    seen = {}
    for k in live:
        name = names[k]
        if not IDENTIFIER.fullmatch(name):
            refuse(f"key {k}: name {name!r} is not an UpperCamelCase identifier; add it to NAMES")
        if name in seen:
            refuse(f"keys {seen[name]} and {k}: both named {name}")
        seen[name] = k
    return names


def load_shared():
    """The shared tables' texts, checked: (en, zh, groups, names, retired keys, how many with
    placeholders)."""
    global COUNT
    COUNT = 0
    en = load("gen_texts_en.tsv")
    COUNT = len(en)
    zh = load("gen_texts_zh.tsv")
    groups = load_groups()
    retired = set()
    with_placeholders = 0
    for k in range(COUNT):
        where = f"gen_texts_en.tsv:{k + 1}: key {k}"
        if groups[k] == RETIRED:
            if en[k] or zh[k]:
                refuse(f"{where}: a retired key keeps no text (\"{k}\\t\" in the English and Chinese tables)")
            retired.add(k)
            continue
        with_placeholders += check_pair(where, en[k], zh[k], f"gen_texts_zh.tsv:{k + 1}: key {k}")
    return en, zh, groups, key_names(en, retired), retired, with_placeholders


def feature_folders(extra):
    """The feature folders holding texts, in key order: src/app's by name, then the added ones."""
    app = ROOT / APP_DIR
    found = sorted((d for d in app.iterdir() if (d / FOLDER_TEXTS).is_file()), key=lambda d: d.name) if app.is_dir() else []
    found += [pathlib.Path(d) for d in extra if (pathlib.Path(d) / FOLDER_TEXTS).is_file()]
    seen = {}
    for d in found:
        if d.name in seen:
            refuse(f"{shown(d / FOLDER_TEXTS)}: a feature folder named {d.name} has texts already "
                   f"({shown(seen[d.name] / FOLDER_TEXTS)}); their keys' headers would be one file")
        seen[d.name] = d
        if (d / "texts.hpp").exists():
            refuse(f"{shown(d / 'texts.hpp')}: the build writes this folder's texts header "
                   f"(app/{d.name}/texts.hpp); a file here would hide it")
    return found


def load_folder(folder):
    """A folder's texts.tsv: [(name, English, Chinese, where, whether it has placeholders)], each row
    checked."""
    path = folder / FOLDER_TEXTS
    rows = []
    for n, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        if line.strip() == "" or line.startswith("#"):
            continue
        where = f"{shown(path)}:{n}"
        cells = line.split("\t")
        if len(cells) > 3:
            refuse(f"{where}: {len(cells)} cells; a row reads <Name>\\t<English>\\t<Chinese>")
        cells += [""] * (3 - len(cells))
        name, en, zh = cells
        if not IDENTIFIER.fullmatch(name):
            refuse(f"{where}: name {name!r} is not an UpperCamelCase identifier; a row reads "
                   f"<Name>\\t<English>\\t<Chinese>")
        rows.append((name, en, zh, where, check_pair(where, en, zh)))
    return rows


def gather(extra):
    """Every text this build carries: the shared keys, then each feature folder's."""
    en, zh, groups, names, retired, with_placeholders = load_shared()
    taken = {name: f"key {k} (gen_texts_en.tsv:{k + 1})" for k, name in enumerate(names) if name}
    folders = []
    for folder in feature_folders(extra):
        keys = []
        for name, text_en, text_zh, where, placeholders in load_folder(folder):
            if name in taken:
                refuse(f"{where}: the name {name} is taken already by {taken[name]}")
            taken[name] = where
            keys.append(len(en))
            names.append(name)
            en.append(text_en)
            zh.append(text_zh)
            with_placeholders += placeholders
        folders.append((folder, keys))
    return {"en": en, "zh": zh, "groups": groups, "names": names, "retired": retired, "shared": COUNT,
            "with_placeholders": with_placeholders, "folders": folders}


def literal(text):
    return '"' + text.replace('"', '\\"') + '"'


def keys_header(about, keys, names, en=None):
    """The named keys of one group; each with the start of its English text, when en is given."""
    lines = [GENERATED_LINE, f"// The keys of the interface texts of {about}.",
             "#pragma once", "", '#include "ui/text_keys.hpp"', "", "namespace veknative::ui::text_key {", ""]
    for k in keys:
        lines.append(f"inline constexpr UiTextKey {names[k]}{{{k}}};  // {en[k][:70]}".rstrip() if en
                     else f"inline constexpr UiTextKey {names[k]}{{{k}}};")
    lines += ["", "}  // namespace veknative::ui::text_key", ""]
    return "\n".join(lines)


def committed_headers(texts):
    """The shared groups' headers, by their path in the tree."""
    groups = texts["groups"]
    out = {}
    for group in sorted(set(groups) - {RETIRED}):
        keys = [k for k in range(texts["shared"]) if groups[k] == group]
        out[f"{KEYS_DIR}/{group}.hpp"] = keys_header(f"the \"{group}\" group (scripts/gen_texts_groups.tsv)", keys,
                                                     texts["names"], texts["en"])
    return out


def built_files(texts):
    """What the build writes, by its path in the build's folder."""
    en, zh = texts["en"], texts["zh"]
    count = [GENERATED_LINE, "#pragma once", "", "#include <cstdint>", "", "namespace veknative::ui {", "",
             "// Every key below kUiTextCount names a text but the retired ones; the shared tables' keys come",
             "// first, the feature folders' texts after them.",
             f"inline constexpr std::uint16_t kUiTextCount = {len(en)};",
             f"inline constexpr std::uint16_t kUiSharedTextCount = {texts['shared']};",
             f"inline constexpr int kUiTextsWithPlaceholders = {texts['with_placeholders']};", "",
             "}  // namespace veknative::ui", ""]
    table = [GENERATED_LINE, "// clang-format off", "constexpr std::string_view kTextsEn[] = {"]
    table += [f"  {literal(t)}," for t in en]
    table += ["};", "constexpr std::string_view kTextsZh[] = {"]
    table += [f"  {literal(t)}," for t in zh]
    table += ["};", ""]
    out = {BUILT_TABLE: "\n".join(table), BUILT_COUNT: "\n".join(count)}
    for folder, keys in texts["folders"]:
        # Without the texts (they stand beside the code, in texts.tsv), so that an edited text
        # rebuilds the table alone.
        out[f"app/{folder.name}/texts.hpp"] = keys_header(shown(folder / FOLDER_TEXTS), keys, texts["names"])
    return out


def stale(base, files):
    return [name for name, text in files.items()
            if not (base / name).exists() or (base / name).read_text(encoding="utf-8") != text]


def write_changed(base, files):
    """Writes the files whose text differs, so that nothing that includes the others rebuilds."""
    for name in stale(base, files):
        (base / name).parent.mkdir(parents=True, exist_ok=True)
        (base / name).write_text(files[name], encoding="utf-8")


def main():
    args = sys.argv[1:]
    extra, out = [], None
    while args:
        arg = args.pop(0)
        if arg in ("--feature-dir", "--out") and args:
            value = args.pop(0)
            if arg == "--out":
                out = pathlib.Path(value)
            else:
                extra.append(value)
        elif arg != "--check":
            refuse(f"usage: gen_texts.py [--check] [--out <folder>] [--feature-dir <folder>]...; not {arg!r}")
    texts = gather(extra)
    headers = committed_headers(texts)
    # Headers of groups that no longer exist, and the files the build now writes.
    extra_files = [f"{KEYS_DIR}/{f.name}" for f in sorted((ROOT / KEYS_DIR).glob("*.hpp"))
                   if f"{KEYS_DIR}/{f.name}" not in headers]
    extra_files += [name for name in FORMER if (ROOT / name).exists()]
    out_of_date = stale(ROOT, headers) + extra_files
    if out is not None:
        if out_of_date:
            refuse(f"out of date, run scripts/gen_texts.py: {' '.join(out_of_date)}")
        files = built_files(texts)
        write_changed(out, files)
        # The headers of folders whose texts went.
        for old in sorted(out.glob("app/*/texts.hpp")):
            if str(old.relative_to(out)).replace("\\", "/") not in files:
                old.unlink()
        return
    if "--check" in sys.argv[1:]:
        if out_of_date:
            refuse(f"out of date, run scripts/gen_texts.py: {' '.join(out_of_date)}")
        return
    (ROOT / KEYS_DIR).mkdir(exist_ok=True)
    for name in extra_files:
        (ROOT / name).unlink()
    write_changed(ROOT, headers)
    groups = set(texts["groups"]) - {RETIRED}
    print(f"{texts['shared']} keys in {len(groups)} groups ({len(texts['retired'])} retired), "
          f"{len(texts['en']) - texts['shared']} in {len(texts['folders'])} feature folders, "
          f"{texts['with_placeholders']} with placeholders")


if __name__ == "__main__":
    main()
