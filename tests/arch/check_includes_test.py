#!/usr/bin/env python3
"""The include checker's own test: each case is a small tree of sources and a rules table, run
through check_includes.py; the case says whether the tree passes and what the refusal names."""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

RULES = """layer base:
gui toolkit: base
app app: app/core app/kit app/window app/a app/b app/c base toolkit
app app/core: base toolkit
kit app/kit:
feature app/a: app
feature app/b: app
feature app/c: app
root app/window: app app/a app/b app/c
"""


def inc(*paths):
    return "".join(f'#include "{p}"\n' for p in paths)


# (name, {file: text}, extra rules, passes, text the report must hold)
CASES = [
    ("a feature may include another's messages, the kit, the core and the core's window vocabulary",
     {"src/app/a/view.cpp": inc("app/b/messages.hpp", "app/kit/parts.hpp", "app/core/message.hpp",
                                "app/core/window_messages.hpp", "toolkit/widgets.hpp")},
     "", True, "all allowed"),
    ("a feature may include another's payload types, but no messages.hpp includes a payloads.hpp, its own either",
     {"src/app/a/view.cpp": inc("app/b/messages.hpp", "app/b/payloads.hpp", "app/a/payloads.hpp"),
      "src/app/a/messages.hpp": inc("app/core/message_payloads.hpp", "app/a/payloads.hpp", "app/b/payloads.hpp")},
     "", False,
     "src/app/a/messages.hpp:2: a messages.hpp includes \"app/a/payloads.hpp\"; it names its kinds' payload types, "
     "and the files that build or read one include them\n"
     "src/app/a/messages.hpp:3: a messages.hpp includes \"app/b/payloads.hpp\"; it names its kinds' payload types, "
     "and the files that build or read one include them\n"
     "2 include-direction problem(s)"),
    ("the count of kinds is included by the files whose tables it sizes, never by a header",
     {"src/app/core/message.cpp": inc("app/registry/kinds/count.hpp"),
      "src/app/core/message.hpp": inc("app/registry/kinds/count.hpp")},
     "", False,
     "src/app/core/message.hpp:1: a header includes the count of kinds \"app/registry/kinds/count.hpp\"; the files "
     "whose tables it sizes include it themselves\n"
     "1 include-direction problem(s)"),
    ("the feature folders' pages are listed by one core header, which a feature may include",
     {"src/app/core/apps_page.hpp": inc("app/registry/apps_pages.def"),
      "src/app/core/named_values.hpp": inc("app/registry/apps_pages.def"),
      "src/app/a/view.cpp": inc("app/core/apps_page.hpp", "app/registry/apps_pages.def")},
     "", False,
     "src/app/a/view.cpp:2: includes the feature folders' pages \"app/registry/apps_pages.def\"; "
     "app/core/apps_page.hpp alone lists them, for the files that name a page\n"
     "src/app/core/named_values.hpp:1: includes the feature folders' pages \"app/registry/apps_pages.def\"; "
     "app/core/apps_page.hpp alone lists them, for the files that name a page\n"
     "2 include-direction problem(s)"),
    ("the names of every feature's record are the whole App's and the App's own files' alone",
     {"src/app/app.hpp": inc("app/records.hpp"),
      "src/app/tick.cpp": inc("app/records.hpp"),
      "src/app/session_resets.hpp": inc("app/records.hpp"),
      "src/app/a/handlers.hpp": inc("app/records.hpp"),
      "src/app/core/context.hpp": inc("app/records.hpp")},
     "", False,
     "src/app/session_resets.hpp:1: includes the names of every feature's record \"app/records.hpp\"; a file a "
     "folder may include names the records it takes itself\n"
     "src/app/a/handlers.hpp:1: includes the names of every feature's record \"app/records.hpp\"; a file a "
     "folder may include names the records it takes itself\n"
     "src/app/core/context.hpp:1: includes the names of every feature's record \"app/records.hpp\"; a file a "
     "folder may include names the records it takes itself\n"
     "3 include-direction problem(s)"),
    ("a feature may not include a root view file",
     {"src/app/a/view.cpp": inc("app/window/view_root_parts.hpp")},
     "", False, "root view's \"app/window/view_root_parts.hpp\""),
    ("a feature may not include the root view's messages either, even with an allow line",
     {"src/app/a/view.cpp": inc("app/window/messages.hpp")},
     "allow src/app/a/view.cpp: app/window/messages.hpp\n", False,
     "src/app/a/view.cpp:1: app/a may not include the root view's \"app/window/messages.hpp\""),
    ("the kit may not include the root view's messages",
     {"src/app/kit/parts.cpp": inc("app/window/messages.hpp")},
     "", False, "app/kit may not include the root view's \"app/window/messages.hpp\""),
    ("the kit may not include a feature's messages, even with an allow line",
     {"src/app/kit/parts.cpp": inc("app/core/message.hpp", "app/a/messages.hpp")},
     "allow src/app/kit/parts.cpp: app/a/messages.hpp\n", False,
     "src/app/kit/parts.cpp:2: app/kit may not include a feature's \"app/a/messages.hpp\" (the kit stands below"),
    ("a feature may not include another feature's view",
     {"src/app/a/view.cpp": inc("app/b/views.hpp")},
     "", False, "another feature's \"app/b/views.hpp\""),
    ("a feature may not include another feature's record, even with an allow line",
     {"src/app/a/view.cpp": inc("app/b/state.hpp")},
     "allow src/app/a/view.cpp: app/b/state.hpp\n", False, "record or handlers \"app/b/state.hpp\""),
    ("a feature may include its own texts but not another feature's, even with an allow line",
     {"src/app/a/view.cpp": inc("app/a/texts.hpp", "app/b/texts.hpp")},
     "allow src/app/a/view.cpp: app/b/texts.hpp\n", False,
     "src/app/a/view.cpp:2: app/a may not include another feature's texts \"app/b/texts.hpp\"; a text two "
     "features show is in the shared tables\n"),
    ("the kit may not include a feature's view",
     {"src/app/kit/parts.cpp": inc("app/a/views.hpp", "app/a/messages.hpp")},
     "", False, "app/kit may not include a feature's \"app/a/views.hpp\""),
    ("a feature row may not list another App folder",
     {"src/app/a/view.cpp": inc("app/core/message.hpp")},
     "feature app/d: app app/b\n", False, "feature 'app/d' may not list app/b"),
    ("two allowed includes that make a two-way pair",
     {"src/app/a/view.cpp": inc("app/b/views.hpp"), "src/app/b/view.cpp": inc("app/a/views.hpp")},
     "allow src/app/a/view.cpp: app/b/views.hpp\nallow src/app/b/view.cpp: app/a/views.hpp\n",
     False, "app/a and app/b include each other's headers"),
    ("a two-way pair cannot be named as waiting",
     {"src/app/a/view.cpp": inc("app/b/views.hpp"), "src/app/b/view.cpp": inc("app/a/views.hpp")},
     "allow src/app/a/view.cpp: app/b/views.hpp\nallow src/app/b/view.cpp: app/a/views.hpp\n"
     "wait pair: app/a app/b\n", False, "app/a and app/b include each other's headers"),
    ("three allowed includes that make a loop of features",
     {"src/app/a/view.cpp": inc("app/b/views.hpp"), "src/app/b/view.cpp": inc("app/c/views.hpp"),
      "src/app/c/view.cpp": inc("app/a/views.hpp")},
     "allow src/app/a/view.cpp: app/b/views.hpp\nallow src/app/b/view.cpp: app/c/views.hpp\n"
     "allow src/app/c/view.cpp: app/a/views.hpp\n", False, "a loop of feature folders: app/a app/b app/c"),
    ("a one-way allowed include makes no pair and no loop",
     {"src/app/a/view.cpp": inc("app/b/views.hpp"), "src/app/b/view.cpp": inc("app/c/views.hpp")},
     "allow src/app/a/view.cpp: app/b/views.hpp\nallow src/app/b/view.cpp: app/c/views.hpp\n",
     True, "all allowed"),
    ("a wait line is refused",
     {"src/app/a/view.cpp": inc("app/b/messages.hpp")},
     "wait pair: app/a app/b\n", False, "a pair or loop of features cannot wait"),
    ("a feature may not include the build's registry of every feature",
     {"src/app/a/view.cpp": inc("app/registry/states.hpp")},
     "", False, "may not include the whole App \"app/registry/states.hpp\""),
    ("a feature may not read the Host event stream",
     {"src/app/a/update.cpp": "void f(Room& room) {\n  while (auto e = room.host_link->events->try_recv()) take(*e);\n}\n"},
     "", False, "src/app/a/update.cpp:2: app/a reads the Host event stream"),
    ("the core may not read the Host event stream either",
     {"src/app/core/tasks.cpp": "auto e = link.events->recv();\n"},
     "", False, "app/core reads the Host event stream"),
    ("a feature may not put a command on the Host's command channel",
     {"src/app/a/update.cpp": "void f(Room& room) { room.host_link->commands.send(cmd::ListSessions{}); }\n"},
     "", False, "app/a reaches the Host's command channel; a Host command goes into the effect sink"),
    ("a feature may not call the App's command send",
     {"src/app/b/view.cpp": "send_host_command(link, cmd::ListSessions{});\n"},
     "", False, "app/b reaches the Host's command channel"),
    ("the App's aggregate drains the stream and sends; a comment naming them is no use of them",
     {"src/app/host_events.cpp": "while (auto e = host_link->events->try_recv()) {}\nsend_host_command(host_link, c);\n",
      "src/app/a/update.cpp": "// never host_link->commands here\n"},
     "", True, "all allowed"),
    ("an allow line lets one file reach the command channel, and goes when it no longer does",
     {"src/app/a/update.cpp": "auto sender = room.host_link->commands;\n", "src/app/b/update.cpp": "int x;\n"},
     "allow src/app/a/update.cpp: the Host's command channel\nallow src/app/b/update.cpp: the Host's command channel\n",
     False, "'allow src/app/b/update.cpp: the Host's command channel' is no longer needed"),
    ("a feature may not write a file itself; the effect sink's write and the App's runner may",
     {"src/app/a/update.cpp": "void f(Context& c) {\n  (void)base::atomic_write_file(path, text, 0600);\n}\n",
      "src/app/b/replies.cpp": "void g(Context& c) { c.effects.write_file(path, text, how, answer); }\n",
      "src/app/context.cpp": "return why(base::write_export_file(write.bytes, path));\n"},
     "", False, "src/app/a/update.cpp:2: app/a writes a file itself; a handler asks for the write as an effect "
                "(effects.write_file)\n"
                "1 include-direction problem(s)"),
    ("the root view and the kit write no file either, a dialog's answer included",
     {"src/app/window/dialog_tasks.cpp": "std::ofstream out(path, std::ios::binary | std::ios::trunc);\n",
      "src/app/kit/input.cpp": "int x;\nFILE* f = fopen(path, \"wb\");\n"},
     "", False, "src/app/kit/input.cpp:2: app/kit writes a file itself; a handler asks for the write as an "
                "effect (effects.write_file)\n"
                "src/app/window/dialog_tasks.cpp:1: app/window writes a file itself"),
    ("an allow line lets one file write while its writes move, and goes when it no longer does",
     {"src/app/a/update.cpp": "std::ofstream out(temp);\n", "src/app/b/update.cpp": "int x;\n"},
     "allow src/app/a/update.cpp: a file write\nallow src/app/b/update.cpp: a file write\n",
     False, "'allow src/app/b/update.cpp: a file write' is no longer needed"),
    ("a feature's room may not send a Host command itself",
     {"src/app/a/update.cpp": "void f(Room& room) {\n  room.send(protocol::cmd::CancelTurn{id});\n}\n"},
     "", False, "src/app/a/update.cpp:2: app/a sends a Host command itself; it goes into the effect sink"),
    ("nor may the App's aggregate",
     {"src/app/tick.cpp": "void App::tick() { send( cmd::ListSessions{}); }\n"},
     "", False, "src/app/tick.cpp:1: app sends a Host command itself"),
    ("effects, posts, other channels' sends and code outside the App are no direct Host send",
     {"src/app/a/update.cpp": "effects.host(protocol::cmd::ListSessions{});\nroom.host(cmd::LoadGoals{id});\n"
                              "effects.post(msg::SessionShow(id));\nsocket.send_text(frame);\ntx.send(outcome);\n"
                              "// never send(cmd::ListSessions{}) here\n",
      "src/app/host_events.cpp": "send_host_command(host_link, std::move(command));\n",
      "src/base/client.cpp": "client.send(protocol::cmd::FollowSession{id});\n"},
     "", True, "all allowed"),
    ("the folders of a split service are checked apart: what a row lists passes, a sibling it does "
     "not list is refused, and so is a file or an include outside the subfolders",
     {"src/svc/server/routes.cpp": inc("svc/owner/access.hpp", "svc/common/values.hpp", "base/text.hpp"),
      "src/svc/client/join.cpp": inc("svc/common/values.hpp", "svc/owner/store.hpp", "svc/values.hpp"),
      "src/svc/left.cpp": inc("base/text.hpp")},
     "layer platform:\nlayer net:\nlayer vek:\nservice svc/common:\nservice svc/owner: svc/common\n"
     "service svc/server: svc/owner svc/common\nservice svc/client: svc/common\n",
     False, "src/svc/left.cpp: folder 'svc' has no row in rules.txt\n"
            "src/svc/client/join.cpp:2: svc/client may not include \"svc/owner/store.hpp\" (svc/owner)\n"
            "src/svc/client/join.cpp:3: \"svc/values.hpp\" is in none of svc's folders\n"
            "3 include-direction problem(s)"),
    ("the system helpers include nothing of ours, the wire library nothing but them, and every other "
     "folder includes them without listing them",
     {"vek-sys/src/pages.cpp": inc("vek/sys/pages.hpp", "vek/wire/rpc.hpp", "base/text.hpp"),
      "vek-wire/src/rpc.cpp": inc("vek/sys/uuid.hpp", "vek/wire/rpc.hpp", "base/text.hpp"),
      "src/toolkit/window.cpp": inc("vek/sys/pages.hpp", "base/text.hpp", "vek/wire/rpc.hpp"),
      "src/app/a/send.cpp": inc("vek/sys/uuid.hpp")},
     "layer sys:\nlayer vek:\n", False,
     "src/toolkit/window.cpp:3: toolkit may not include \"vek/wire/rpc.hpp\" (vek)\n"
     "vek-wire/src/rpc.cpp:3: vek may not include \"base/text.hpp\" (base)\n"
     "vek-sys/src/pages.cpp:2: sys may not include \"vek/wire/rpc.hpp\" (vek)\n"
     "vek-sys/src/pages.cpp:3: sys may not include \"base/text.hpp\" (base)\n"
     "4 include-direction problem(s)"),
    ("a Host event step that takes the App and the event variant",
     {"src/app/a/host_events.def": "// the kinds it takes\nVEK_HOST_EVENT(Before, Error, a, a_look)\n",
      "src/app/a/replies.cpp": "bool a_look(App& app, protocol::HostEvent& event) {\n  return false;\n}\n"},
     "", False, "src/app/a/replies.cpp:1: the Host event step \"a_look\" takes the App or the whole event variant"),
    ("a capture declared over lines that takes the event variant, registered with its namespace",
     {"src/app/a/host_events.def": "VEK_HOST_EVENT_AFTER(Error, a, none, replies::a_capture)\n",
      "src/app/a/replies.hpp": "struct ACapture {};\n// a_capture(App& app) was its old form\nACapture a_capture(\n    const protocol::HostEvent& event);\n"},
     "", False, "src/app/a/replies.hpp:3: the Host event step \"a_capture\" takes the App or the whole event variant"),
    ("typed steps pass, and so do their calls and the App's own functions beside them",
     {"src/app/a/host_events.def": "VEK_HOST_EVENT(Before, Error, a, a_look)\nVEK_HOST_EVENT_AFTER(Error, a, none, a_capture)\n",
      "src/app/a/replies.hpp": "bool a_look(ARoom& room, const protocol::ev::Error& error);\nACapture a_capture(const protocol::ev::Error& e);\n",
      "src/app/host_events.cpp": "void route(App& app, protocol::HostEvent& event) { a_look(room, std::get<protocol::ev::Error>(event)); }\n"},
     "", True, "all allowed"),
    ("a count of kinds kept as a number in the core",
     {"src/app/core/message.hpp": "// the kinds\ninline constexpr std::size_t kMessageKindCount = 605;\n"},
     "", False, "src/app/core/message.hpp:2: kMessageKindCount is kept by hand"),
    ("a generated count, the counts' uses and a generator that counts pass",
     {"src/ui/text_count.hpp": "// Generated by scripts/gen_texts.py; do not edit.\ninline constexpr int kUiTextCount = 7;\n",
      "src/app/a/view.cpp": "std::array<int, kMessageKindCount> t{};  // kMessageKindCount = 605 once\n",
      "scripts/gen_texts.py": "# The count of keys, read from the tables.\nCOUNT = 0\n"},
     "gui ui: base\n", True, "all allowed"),
    ("the text generator keeping its count",
     {"scripts/gen_texts.py": "import re\nCOUNT = 2055\n"},
     "", False, "scripts/gen_texts.py:2: the count of texts is kept by hand"),
    ("a test pinning the count of kinds with a payload and of texts with placeholders",
     {"tests/app/core/message_test.cpp": "TEST(M, K) {\n  EXPECT_EQ(with_payload, 307u);\n  EXPECT_EQ(kMessageKindCount - with_payload,\n            298u);\n}\n",
      "tests/ui/texts_test.cpp": "ASSERT_NE(282, with_placeholders) << k;\n"},
     "", False, "tests/app/core/message_test.cpp:2: a test pins a count of kinds or texts to a number; it compares "
                "with the count the build derives\n"
                "tests/app/core/message_test.cpp:3: a test pins a count of kinds or texts to a number; it compares "
                "with the count the build derives\n"
                "tests/ui/texts_test.cpp:1: a test pins"),
    ("a test comparing with the derived counts, bounding them or pinning other numbers passes",
     {"tests/app/core/message_test.cpp": "EXPECT_EQ(with_payload, kMessageKindsWithPayload);\nEXPECT_GT(with_placeholders, 0);\n"
                                         "EXPECT_EQ(f(kUiTextCount, 2), g(kUiTextCount));\nEXPECT_EQ(unbuilt.size(), 490u - 37u);\n"
                                         "// EXPECT_EQ(with_payload, 307u) was its old pin\n"},
     "", True, "all allowed"),
    ("the dispatch table including a feature's messages or record by hand",
     {"src/app/dispatch.cpp": inc("app/registry/messages.hpp", "app/a/messages.hpp", "app/core/tasks.hpp", "app/window/state.hpp"),
      "src/app/tick.cpp": inc("app/a/messages.hpp")},
     "", False, "src/app/dispatch.cpp:2: the dispatch table includes \"app/a/messages.hpp\" by hand; a feature's kinds "
                "and handler lists reach it through the build's registry (app/registry/…)\n"
                "src/app/dispatch.cpp:4: the dispatch table includes \"app/window/state.hpp\" by hand"),
    ("a feature folder without a row stands on the core and the kit and is reached by the aggregate and the root",
     {"src/app/d/view.cpp": inc("app/a/messages.hpp", "app/core/message.hpp", "app/kit/parts.hpp", "toolkit/widgets.hpp"),
      "src/app/dispatch_d.cpp": inc("app/d/update.hpp"), "src/app/window/view.cpp": inc("app/d/views.hpp")},
     "", True, "all allowed"),
    ("a feature folder without a row is still refused what a feature may not include",
     {"src/app/d/view.cpp": inc("app/a/views.hpp", "git/repo.hpp"), "src/app/a/view.cpp": inc("app/d/state.hpp")},
     "layer git:\n", False,
     "src/app/a/view.cpp:1: app/a may not include another feature's record or handlers \"app/d/state.hpp\"\n"
     "src/app/d/view.cpp:1: app/d may not include another feature's \"app/a/views.hpp\" (only its messages.hpp and payloads.hpp)\n"
     "src/app/d/view.cpp:2: app/d may not include \"git/repo.hpp\" (git)"),
    ("the root view's Escape order may not read a feature's record or handlers, even where its row allows "
     "the feature; the rest of the root view may",
     {"src/app/window/escape_order.cpp": inc("app/window/state.hpp", "app/a/messages.hpp", "app/a/state.hpp",
                                             "app/b/update.hpp"),
      "src/app/window/view_root.cpp": inc("app/a/state.hpp")},
     "", False, "src/app/window/escape_order.cpp:3: the Escape order reads a feature's record or handlers "
                "\"app/a/state.hpp\"; the feature answers for its own (its update_entries.hpp)\n"
                "src/app/window/escape_order.cpp:4: the Escape order reads a feature's record or handlers "
                "\"app/b/update.hpp\"; the feature answers for its own (its update_entries.hpp)\n"
                "2 include-direction problem(s)"),
    ("the window's keys may not read a feature's record or handlers, even where its row allows the "
     "feature; its own record, and the features' messages, are theirs to read",
     {"src/app/window/update_keys.cpp": inc("app/window/keys.hpp", "app/a/messages.hpp", "app/a/state.hpp",
                                            "app/core/key_answers.hpp"),
      "src/app/window/keys.hpp": inc("app/window/state.hpp", "app/b/update_entries.hpp"),
      "src/app/window/view_root.cpp": inc("app/a/state.hpp")},
     "", False, "src/app/window/keys.hpp:2: the window's keys read a feature's record or handlers "
                "\"app/b/update_entries.hpp\"; the feature answers its own keys (its update_entries.hpp)\n"
                "src/app/window/update_keys.cpp:3: the window's keys read a feature's record or handlers "
                "\"app/a/state.hpp\"; the feature answers its own keys (its update_entries.hpp)\n"
                "2 include-direction problem(s)"),
    ("the fixture feature under tests/ is checked as a feature folder of the App, its steps too",
     {"tests/feature_fixture/app/d/view.cpp": inc("app/d/state.hpp", "app/core/message.hpp", "app/a/views.hpp"),
      "tests/feature_fixture/app/d/host_events.def": "VEK_HOST_EVENT(Before, SessionList, own<DSlice>, d::follow)\n",
      "tests/feature_fixture/app/d/update.hpp": "void follow(App& app, const protocol::ev::SessionList& list);\n"},
     "", False,
     "tests/feature_fixture/app/d/view.cpp:3: app/d may not include another feature's \"app/a/views.hpp\" (only its messages.hpp and payloads.hpp)\n"
     "tests/feature_fixture/app/d/update.hpp:1: the Host event step \"follow\" takes the App"),
    ("the root view's files that draw from its input hand no feature's record to a view, and the input names "
     "no feature's record; its own record, and a file drawing from a feature's input, are theirs to read",
     {"src/app/a/feature.def": "VEK_FEATURE_RECORD(ASlice, a_record)  // a feature\n",
      "tests/feature_fixture/app/d/feature.def": "VEK_FEATURE_RECORD(DSlice, d_record)\n",
      "src/app/window/feature.def": "VEK_FEATURE_RECORD(WindowSlice, window)\n",
      "src/app/window/root_view.hpp": "struct RootViewInput {\n  const WindowSlice& window;\n  const ASlice& a;\n};\n",
      "src/app/window/view_root.cpp": "Element f(const RootViewInput& app) {\n  if (app.window.open) return g(app.a_record);\n"
                                      "  return h(app.d_record, app.window);\n}\n",
      "src/app/window/view_session.cpp": "Element s(const ASessionsView& app) { return t(app.a_record); }\n",
      "src/app/window/layout.cpp": "void l(const RootViewInput& app) { m(app.a_record); }\n"},
     "", False,
     "src/app/window/root_view.hpp:3: the root view's input names the feature record \"ASlice\"; a view takes its "
     "record by registration\n"
     "src/app/window/view_root.cpp:2: the root view hands the feature record \"app.a_record\" to a view; the feature "
     "registers the view with its place (its update_entries.hpp)\n"
     "src/app/window/view_root.cpp:3: the root view hands the feature record \"app.d_record\" to a view; the feature "
     "registers the view with its place (its update_entries.hpp)\n"
     "3 include-direction problem(s)"),
    ("an allow line whose include is gone",
     {"src/app/a/view.cpp": inc("app/b/messages.hpp")},
     "allow src/app/a/view.cpp: app/b/views.hpp\n", False, "is no longer needed"),
]


def run(files, extra):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        rules = os.path.join(root, "rules.txt")
        with open(rules, "w", encoding="utf-8") as f:
            f.write(RULES + extra)
        done = subprocess.run([sys.executable, CHECKER, root, rules], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    for name, files, extra, passes, expected in CASES:
        code, report = run(files, extra)
        if (code == 0) != passes or expected not in report:
            failures += 1
            print(f"FAIL: {name}: exit {code}, expected {'pass' if passes else 'refusal'} naming {expected!r}")
            print("  " + report.replace("\n", "\n  "))
    print(f"{len(CASES) - failures} of {len(CASES)} checker cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
