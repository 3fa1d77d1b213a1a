// The files of a session in a real window under the virtual X server, against the fake Host
// program serving a real temporary project: the program starts with --open-files on the session,
// so the left rail shows the project tree. By pointer input a folder is expanded, a right click
// (through the X server) opens the entry menu, a new file is created and renamed, then moved to the
// trash and brought back with undo, each checked on disk (and the trash read by trash-list). The
// file preview pages a 3,000-line file in, renders markdown and opens the reader, draws an SVG and
// a picture, the lightbox enlarges the picture and the arrow keys step through the two pictures
// the session's reply links (and round); the header's files button closes and opens the rail's files mode; the side files pane lists the project and opens a file. Pictures of the rail, the menu, the preview and the pane are taken in the starting
// language and appearance (Chinese, dark), then in English and light. The fake Host's record must
// hold the listings, the pages and the picture requests.
//
//   e2e_walks files <fake_host program> <screenshot folder>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/files/state.hpp"
#include "app/pictures/state.hpp"
#include "app/settings/state.hpp"
#include "app/core/tasks.hpp"
#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/payloads.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/walks.hpp"

namespace files_walk {

namespace files_e2e {

using namespace veknative;
using json = nlohmann::json;
namespace fs = std::filesystem;
using K = app::MessageKind;

// The menu's action codes for the entries this walk uses.
constexpr std::uint8_t kNewFile = 7, kRename = 9, kDelete = 13;

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

void write_picture(const fs::path& file, QColor colour, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QPainter p(&image);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(w / 4, h / 4, w / 2, h / 2);
  p.end();
  image.save(QString::fromStdString(file.string()));
}

// The project: a README with headings, a guide in docs/, a 3,000-line text, an SVG and two pictures.
void make_project(const fs::path& proj) {
  fs::create_directories(proj / "docs");
  fs::create_directories(proj / "art");
  std::ofstream(proj / "README.md") << "# Parser\n\nA small parser for release notes.\n\n## Building\n\nRun `make`.\n\n"
                                    << "## Testing\n\n| case | result |\n|---|---|\n| empty | ok |\n| long | ok |\n\n"
                                    << "## Releasing\n\nTag the commit.\n";
  std::ofstream(proj / "docs" / "guide.md") << "# Guide\n\nStart with the README.\n";
  {
    std::ofstream out(proj / "long.txt");
    for (int i = 1; i <= 3000; ++i) out << "line " << i << " of the long file\n";
  }
  std::ofstream(proj / "art" / "logo.svg")
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" viewBox="0 0 120 80">)"
      << R"(<rect x="4" y="4" width="112" height="72" rx="12" fill="#316fd8"/>)"
      << R"(<circle cx="60" cy="40" r="22" fill="#f7dc8f"/></svg>)";
  write_picture(proj / "art" / "photo.png", QColor(0x24, 0x8b, 0x80), 320, 200);
  write_picture(proj / "art" / "photo2.png", QColor(0xc0, 0x44, 0x44), 240, 240);
}

json script(const std::string& cwd) {
  const json follow_items = e2e::snapshot_items(
      "Parser files", cwd,
      e2e::chat_records({"Show me the pictures of the project.",
                         "Here they are:\n\n![photo](art/photo.png)\n\n![photo2](art/photo2.png)"}));
  json workspace_items = json::array(
      {{{"type", "baseline"},
        {"value",
         {{"items", json::array({{{"workspaceId", "w1"}, {"title", "parser"}, {"path", cwd}, {"sessionIds", json::array({"s-files"})}}})}}}}});
  return {{"rpc",
           {{"session/list",
             {{"value",
               {{"items", json::array({{{"sessionId", "s-files"},
                                        {"cwd", cwd},
                                        {"projections", {{"values", {{"title", "Parser files"}}}}}}})}}}}},
            {"session/canOpenWorkspacePath", {{"value", false}}}}},
          {"streams", {{"session/follow", {{"items", follow_items}}}, {"workspace/follow", {{"items", workspace_items}}}}},
          {"workspaceFolder", cwd}};
}

bool lists(const app::ProjectTree& tree, const std::string& folder, const std::string& name) {
  auto it = tree.listings.find(folder);
  if (it == tree.listings.end()) return false;
  return std::any_of(it->second.entries.begin(), it->second.entries.end(), [&](const auto& row) { return row.name == name; });
}

// The lines of a preview's text and the count it keeps, when they agree; else 0.
std::size_t line_count(const app::FilePreview& f) {
  const auto breaks = static_cast<std::size_t>(std::count(f.text.begin(), f.text.end(), '\n'));
  const std::size_t lines = f.text.empty() ? 0 : breaks + 1;
  return lines == f.lines_loaded ? lines : 0;
}

int fail(const std::string& what) { return e2e::fail("files", what); }

}  // namespace files_e2e

int run(int argc, char** argv) {
  using namespace files_e2e;
  if (argc < 3) return fail("usage: e2e_walks files <fake_host> <screenshot folder>");
  const fs::path shots = argv[2];
  fs::create_directories(shots);
  const fs::path root = e2e::walk_root("files");
  fs::remove_all(root);
  fs::create_directories(root / "share");
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  // The fake Host names itself "fake-host": this computer by the same name, so the Host counts as
  // local and shares this disk.
  ::setenv("HOSTNAME", "fake-host", 1);
  const fs::path proj = root / "parser";
  make_project(proj);
  const std::string P = proj.string();
  const std::string docs = (proj / "docs").string(), art = (proj / "art").string();
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("files", argv[1], script(P), host); !failure.empty()) return fail(failure);
  const fs::path& record_file = host.record_file;
  e2e::FakeHostProcess& fake = host.fake;
  const auto& endpoint = host.endpoint;

  QGuiApplication qapp(argc, argv);
  app::AppInputs inputs = e2e::walk_inputs(*endpoint);
  inputs.session = "s-files";
  inputs.open_files = true;
  auto [created, boot] = e2e::create_walk_app(inputs, root);
  app::App& a = *created;

  const QRect rail(10, 40, 290, 770), side(560, 40, 715, 775), header(280, 36, 990, 64);
  // The file preview's own part of the side: the transcript's pictures open the lightbox too.
  const QRect preview_pane(800, 40, 475, 775);
  auto fixed = [](QRect r) { return [r] { return r; }; };
  auto click = [&a, fixed](e2e::MessageTest wanted, QRect area, std::string what) {
    return e2e::click_on(a, std::move(wanted), fixed(area), std::move(what), 3);
  };
  auto right_click = [&a, fixed](const std::string& path, std::string what) {
    return e2e::right_click_on(
        a, [path](const app::Message& m) { return m.kind() == app::kind::FileMenuOpen && m.get<app::kind::FileMenuOpen>().path == path; },
        fixed(QRect(10, 40, 290, 770)), std::move(what), 3);
  };
  auto menu_action = [&](std::uint8_t code, std::string what) {
    return [&a, code, what](std::string& error) {
      // The menu hangs from the point it was opened at.
      const auto anchor = *app::overlay_anchor(a.overlay);
      const QRect near(std::max(0, int(anchor.x) - 20), std::max(0, int(anchor.y) - 400), 300, 800);
      return e2e::click_on(
          a, [code](const app::Message& m) { return m.kind() == app::kind::FileMenuAction && m.get<app::kind::FileMenuAction>() == code; },
          [near] { return near; }, what, 3)(error);
    };
  };
  auto menu_on = [&a](const std::string& path) {
    const auto* menu = app::overlay_as<app::FileMenu>(a.overlay);
    return menu && menu->path == path;
  };
  auto opens = [](const std::string& path) {
    return [path](const app::Message& m) { return m.kind() == app::kind::FilePreviewOpen && m.get<app::kind::FilePreviewOpen>().path == path; };
  };
  auto toggles = [](const std::string& path) {
    return [path](const app::Message& m) { return m.kind() == app::kind::ExplorerFolderToggled && m.get<app::kind::ExplorerFolderToggled>() == path; };
  };
  auto kind_is = [](K k) { return [k](const app::Message& m) { return m.kind() == k; }; };
  auto edit_prompt = [](std::string text) {
    return [text](std::string&) -> toolkit::Task { return app::deliver(app::msg::NamePromptEdited(text)); };
  };
  auto tree_idle = [&a] { return !a.files.tree.op_running; };
  auto preview_of = [&a](const std::string& path) -> const app::FilePreview* {
    const auto& f = a.files.file_preview;
    return f && f->path == path && !f->loading ? &*f : nullptr;
  };
  const std::string notes = docs + "/notes.md", plan = docs + "/plan.md", long_txt = P + "/long.txt";

  std::vector<e2e::Stage> stages = {
      {"files_rail_zh_dark.png", "the window did not connect, open the session and list its project",
       [&] {
         const auto& caps = a.settings.desktop_capabilities;
         return a.session_model.connection == model::Connection::Connected && a.files.tree.open && a.files.tree.root == P &&
                lists(a.files.tree, P, "docs") && caps && caps->is_local;
       },
       click(toggles(docs), rail, "row of the docs folder")},
      {"", "the docs folder did not expand", [&] { return a.files.tree.expanded.count(docs) && lists(a.files.tree, docs, "guide.md"); },
       right_click(docs, "row of the docs folder")},
      {"files_tree_menu_zh_dark.png", "the right click did not open the menu of docs", [&] { return menu_on(docs); },
       menu_action(kNewFile, "New file in the menu")},
      {"", "New file did not open the name prompt", [&] { return a.files.tree.name_prompt && a.files.tree.name_prompt->input == "untitled.md"; },
       edit_prompt("notes.md")},
      {"files_name_prompt_zh_dark.png", "the name prompt did not take the name",
       [&] { return a.files.tree.name_prompt && a.files.tree.name_prompt->input == "notes.md"; },
       click(kind_is(app::kind::NamePromptConfirm), rail, "confirm button of the name prompt")},
      {"", "notes.md was not created and listed",
       [&] { return tree_idle() && !a.files.tree.name_prompt && lists(a.files.tree, docs, "notes.md"); },
       [&](std::string& error) -> toolkit::Task {
         if (!fs::is_regular_file(notes)) error = "notes.md is not on disk";
         return right_click(notes, "row of notes.md")(error);
       }},
      {"", "the right click did not open the menu of notes.md", [&] { return menu_on(notes); },
       menu_action(kRename, "Rename in the menu")},
      {"", "Rename did not open the prompt with the current name",
       [&] { return a.files.tree.name_prompt && a.files.tree.name_prompt->input == "notes.md" && a.files.tree.name_prompt->target; },
       // Typed over the name the prompt selected as it opened: the whole name goes, ".md" stays.
       [](std::string&) -> toolkit::Task {
         e2e::type_text(QStringLiteral("plan"));
         return {};
       }},
      {"", "the rename prompt did not take the new name",
       [&] { return a.files.tree.name_prompt && a.files.tree.name_prompt->input == "plan.md"; },
       click(kind_is(app::kind::NamePromptConfirm), rail, "confirm button of the rename prompt")},
      {"", "plan.md was not listed after the rename",
       [&] { return tree_idle() && !a.files.tree.name_prompt && lists(a.files.tree, docs, "plan.md") && !lists(a.files.tree, docs, "notes.md"); },
       [&](std::string& error) -> toolkit::Task {
         if (!fs::is_regular_file(plan) || fs::exists(notes)) error = "the rename did not happen on disk";
         return right_click(plan, "row of plan.md")(error);
       }},
      {"", "the right click did not open the menu of plan.md", [&] { return menu_on(plan); }, menu_action(kDelete, "Delete in the menu")},
      {"files_trash_confirm_zh_dark.png", "Delete did not ask to confirm the move to the trash",
       [&] { return a.files.tree.pending_trash == plan; }, click(kind_is(app::kind::TrashConfirm), rail, "confirm button of the trash")},
      {"files_undo_zh_dark.png", "plan.md did not go to the trash with an undo offer",
       [&] { return tree_idle() && a.files.tree.undo_name && !lists(a.files.tree, docs, "plan.md"); },
       [&](std::string& error) -> toolkit::Task {
         if (fs::exists(plan)) error = "plan.md is still in its folder";
         if (!fs::exists(root / "share" / "Trash" / "info" / "plan.md.trashinfo")) error = "the trash holds no record of plan.md";
         const std::string listed = run_output("trash-list 2>/dev/null");
         if (listed.find(plan) == std::string::npos) error = "trash-list does not list " + plan + ": " + listed;
         return click(kind_is(app::kind::TrashUndo), rail, "undo button")(error);
       }},
      {"", "undo did not bring plan.md back", [&] { return tree_idle() && lists(a.files.tree, docs, "plan.md"); },
       [&](std::string& error) -> toolkit::Task {
         if (!fs::is_regular_file(plan)) error = "plan.md is not back on disk";
         return click(opens(long_txt), rail, "row of long.txt")(error);
       }},
      {"", "the preview did not show the first 800 lines of long.txt",
       [&] {
         const auto* f = preview_of(long_txt);
         return f && line_count(*f) == 800 && !f->eof;
       },
       click(kind_is(app::kind::FilePreviewLoadMore), side, "Load more in the preview")},
  };
  // Then 400 lines at a time to the end.
  for (std::size_t want : {1200, 1600, 2000, 2400, 2800, 3000}) {
    stages.push_back({"", "the preview did not page in " + std::to_string(want) + " lines",
                      [&, want] {
                        const auto* f = preview_of(long_txt);
                        return f && line_count(*f) == want;
                      },
                      [&, want](std::string& error) -> toolkit::Task {
                        if (want < 3000) return click(kind_is(app::kind::FilePreviewLoadMore), side, "Load more in the preview")(error);
                        return {};
                      }});
  }
  const std::string readme = P + "/README.md", svg = art + "/logo.svg", photo = art + "/photo.png", photo2 = art + "/photo2.png";
  // The lightbox shows `path`, fetched, among the session's pictures (the reply links both).
  auto lightbox_on = [&a](const std::string& path) {
    return [&a, path] {
      const auto& v = a.pictures;
      return v.picture_viewer_open && v.viewer_linked && v.viewer_linked->first == path && !v.viewer_loading &&
             app::current_picture_index(a).has_value();
    };
  };
  // An arrow key pressed through the X server, the pointer over the middle of the window.
  auto arrow_key = [](std::string key) {
    return [key](std::string&) -> toolkit::Task {
      e2e::system_input_at(QPoint(640, 420), "key " + key);
      return {};
    };
  };
  std::vector<e2e::Stage> rest = {
      {"files_preview_text_zh_dark.png", "the preview did not reach the end of long.txt",
       [&] {
         const auto* f = preview_of(long_txt);
         return f && f->eof;
       },
       click(opens(readme), rail, "row of README.md")},
      {"files_preview_markdown_zh_dark.png", "the preview did not render README.md",
       [&] {
         const auto* f = preview_of(readme);
         return f && f->markdown.has_value();
       },
       click(kind_is(app::kind::ReaderOpen), side, "reader button of the preview")},
      {"files_reader_zh_dark.png", "the reader did not open with the README's headings",
       [&] { return a.files.code_view && a.files.code_view->document.headings >= 4; },
       [&](std::string&) -> toolkit::Task { return app::deliver(app::msg::ReaderClose()); }},
      {"", "the reader did not close", [&] { return !a.files.code_view; }, click(toggles(art), rail, "row of the art folder")},
      {"", "the art folder did not expand", [&] { return lists(a.files.tree, art, "logo.svg"); }, click(opens(svg), rail, "row of logo.svg")},
      {"files_preview_svg_zh_dark.png", "the preview did not draw logo.svg",
       [&] {
         const auto* f = preview_of(svg);
         return f && f->drawing.has_value();
       },
       click(opens(photo), rail, "row of photo.png")},
      {"files_preview_picture_zh_dark.png", "the preview did not show photo.png",
       [&] {
         const auto* f = preview_of(photo);
         return f && f->picture.has_value();
       },
       click(kind_is(app::kind::PictureShowLinked), preview_pane, "enlarge button of the picture")},
      {"files_lightbox_zh_dark.png", "the lightbox did not open on photo.png", lightbox_on(photo), arrow_key("Right")},
      {"files_lightbox_step_zh_dark.png", "the right arrow did not step to photo2.png", lightbox_on(photo2), arrow_key("Right")},
      {"", "the right arrow did not wrap round to photo.png", lightbox_on(photo), arrow_key("Left")},
      {"", "the left arrow did not step back to photo2.png", lightbox_on(photo2),
       [&](std::string&) -> toolkit::Task {
         return toolkit::Task::batch({app::deliver(app::msg::PictureViewerClose()), app::deliver(app::msg::FilePreviewClose())});
       }},
      // The header's files button is the road to the rail's files mode: it closes the open tree and
      // opens it again on the project.
      {"", "the lightbox and the preview did not close", [&] { return !a.pictures.picture_viewer_open && !a.files.file_preview; },
       click(kind_is(app::kind::FileTreeToggle), header, "files button in the header")},
      {"", "the header's files button did not close the rail's files mode", [&] { return !a.files.tree.open; },
       click(kind_is(app::kind::FileTreeToggle), header, "files button in the header")},
      {"", "the header's files button did not open the rail's files mode on the project",
       [&] { return a.files.tree.open && a.files.tree.root == P && a.files.tree.listings.count(P) && !a.files.pane.open; },
       // The side pane's listing, as a reply's link to a folder opens it.
       [&](std::string&) -> toolkit::Task { return app::deliver(app::msg::FileTreeOpen()); }},
      {"files_pane_zh_dark.png", "the side files pane did not list the project",
       [&] { return a.files.pane.open && !a.files.pane.listing.entries.empty() && a.files.pane.folder == P; },
       click([&](const app::Message& m) { return m.kind() == app::kind::FilePreviewListFolder && m.get<app::kind::FilePreviewListFolder>() == docs; }, side,
             "docs in the files pane")},
      {"", "the files pane did not open docs", [&] { return a.files.pane.folder == docs && !a.files.pane.listing.entries.empty(); },
       click([&](const app::Message& m) { return m.kind() == app::kind::FilePreviewOpenLink && m.get<app::kind::FilePreviewOpenLink>().find("guide.md") != std::string::npos; },
             side, "guide.md in the files pane")},
      {"files_pane_file_zh_dark.png", "the files pane did not show guide.md",
       [&] { return a.files.pane.shown && a.files.pane.shown->find("guide.md") != std::string::npos && a.files.pane.text.find("Guide") != std::string::npos; },
       [&](std::string&) -> toolkit::Task {
         return toolkit::Task::batch({app::deliver(app::msg::LanguageToggle()), app::deliver(app::msg::AppearanceToggled())});
       }},
      {"files_pane_file_en_light.png", "the window did not turn English and light",
       [&] { return a.appearance == 1 && a.ui_language != ui::UiLanguage::Chinese; },
       [&](std::string&) -> toolkit::Task { return app::deliver(app::msg::FilesPaneHide()); }},
      {"", "the files pane did not close", [&] { return !a.files.pane.open && a.files.tree.open; }, click(opens(readme), rail, "row of README.md")},
      {"files_preview_markdown_en_light.png", "the preview did not render README.md again",
       [&] {
         const auto* f = preview_of(readme);
         return f && f->markdown.has_value();
       },
       // The tree opened afresh from the header: its folders are folded again.
       click(toggles(art), rail, "row of the art folder")},
      {"", "the art folder did not expand again", [&] { return lists(a.files.tree, art, "photo.png"); },
       click(opens(photo), rail, "row of photo.png")},
      {"files_preview_picture_en_light.png", "the preview did not show photo.png again",
       [&] {
         const auto* f = preview_of(photo);
         return f && f->picture.has_value();
       },
       right_click(docs, "row of the docs folder")},
      {"files_tree_menu_en_light.png", "the right click did not open the menu of docs again", [&] { return menu_on(docs); },
       [&](std::string&) -> toolkit::Task {
         return toolkit::Task::batch({app::deliver(app::msg::FileMenuClose()), app::deliver(app::msg::FilePreviewClose())});
       }},
      {"files_rail_en_light.png", "the menu and the preview did not close", [&] { return !app::overlay_is<app::FileMenu>(a.overlay) && !a.files.file_preview; },
       [&](std::string&) -> toolkit::Task { return app::deliver(app::msg::FilesPaneToggle()); }},
      {"rail_sessions_en_light.png", "the rail did not go back to its sessions", [&] { return !a.files.tree.open; },
       [&](std::string&) -> toolkit::Task {
         return toolkit::Task::batch({app::deliver(app::msg::LanguageToggle()), app::deliver(app::msg::AppearanceToggled())});
       }},
      {"rail_sessions_zh_dark.png", "the window did not turn Chinese and dark",
       [&] { return a.appearance != 1 && a.ui_language == ui::UiLanguage::Chinese; }, [&](std::string&) -> toolkit::Task { return {}; }},
  };
  stages.insert(stages.end(), rest.begin(), rest.end());

  toolkit::Program program = toolkit::program_of(a);
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(30));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);

  json record;
  if (const std::string failure = e2e::stop_and_read_record(fake, record_file, record); !failure.empty()) return fail(failure);
  bool listed_docs = false, paged = false, fetched_picture = false, fetched_svg = false;
  for (const auto& r : record.value("requests", json::array())) {
    const std::string text = r.dump();
    if (text.find("workspaceFiles/list") != std::string::npos && text.find(docs) != std::string::npos) listed_docs = true;
    if (text.find("workspaceFiles/read") != std::string::npos && text.find("801") != std::string::npos) paged = true;
    if (text.find("/api/file") != std::string::npos && text.find("photo.png") != std::string::npos) fetched_picture = true;
    if (text.find("/api/file") != std::string::npos && text.find("logo.svg") != std::string::npos) fetched_svg = true;
  }
  if (!listed_docs) return fail("the fake Host was never asked to list docs");
  if (!paged) return fail("the fake Host was never asked for the page from line 801");
  if (!fetched_picture || !fetched_svg) return fail("the fake Host was not asked for the picture and the SVG bytes");
  std::error_code ec;
  fs::remove_all(root, ec);
  std::cout << "files e2e: with --open-files expanded, right-clicked, created, renamed, trashed and restored on disk; "
               "paged 3,000 lines in, rendered markdown with the reader, an SVG and a picture in the lightbox stepped with the arrow keys, "
               "browsed the files pane\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("files", run);

}  // namespace files_walk
