// The file views' menus and the project tree drawn and pressed offscreen: the plus and link menus,
// the tree menu and its rows, which answer left and right presses as their entries call for, each
// folder state, huge listings, the side files pane, and the texts in either language.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/cast/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/files/payloads.hpp"
#include "feature_views.hpp"
#include "app/pickers/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/state.hpp"
#include "app/pictures/view_input.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "files/preview_fixture.hpp"
#include "view_probe.hpp"
#include "window_runtime.hpp"

namespace veknative::app {
namespace {

using testing::has;
using testing::kPane;
using testing::png_of;
using testing::preview_of;
using testing::PreviewView;

// The menu in the fixed-width frame the root view gives it.
toolkit::Element tk_frame(toolkit::Element menu) { return toolkit::container(std::move(menu)).width(toolkit::Length::fixed(300)); }

TEST_F(PreviewView, ThePlusMenuAndTheLinkMenuOfferTheirRows) {
  auto& a = h.app();
  const auto& p = ui::palette_for(false);
  auto rows = [&] {
    testing::ViewProbe probe(tk_frame(view_plus_menu(a, p)), toolkit::Size{300, 260});
    testing::save_artefact(probe.render(), "files", "plus-menu");
    return probe.scan(150, 2, 258, 4);
  };
  a.sessions.new_session.reset();
  EXPECT_EQ(rows(), (std::vector<Message>{msg::PlusMenuAttachFile(), msg::PlusMenuModel(), msg::PlusMenuCompact(), msg::PlusMenuExportLog()}));
  a.sessions.new_session.emplace();
  EXPECT_EQ(rows(), (std::vector<Message>{msg::PlusMenuAttachFile(), msg::PlusMenuModel()}));

  // A description too long for its row ("Choose the model for the new Session") goes on more lines
  // inside the row: nothing is drawn in the row's right padding, in either language.
  for (const ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
    testing::ViewProbe probe(tk_frame(view_plus_menu(a, p)), toolkit::Size{300, 260});
    const QImage picture = probe.render();
    const QRgb background = picture.pixel(288, 20);
    for (int y = 20; y < 115; ++y)
      for (int x = 284; x <= 292; ++x) ASSERT_EQ(picture.pixel(x, y), background) << "at " << x << "," << y << " language=" << static_cast<int>(language);
  }
  a.ui_language = UiLanguage::English;

  const std::string url = "https://example.com/" + std::string(23, 'a');  // 43 characters
  a.overlay = LinkPrompt{url, {10, 10}};
  testing::ViewProbe probe(view_link_menu(a), toolkit::Size{234, 200});
  EXPECT_EQ(probe.scan(117, 2, 198, 3), (std::vector<Message>{msg::LinkCopy(url), msg::LinkOpenInBrowser(url)}));
}

// The project tree's menu offers what its target allows, in groups between rules: the tree's
// background the new entries and paste, a folder paste only with something to paste and no rename
// on the root, a file the desktop's openers by its kind and its text only when it has one; a remote
// Host loses every write entry and ends with a note. Its box is as high as its rows, rules and note.
TEST_F(PreviewView, TheTreeMenuOffersWhatItsTargetAllows) {
  auto& a = h.app();
  auto& tree = open_tree();
  struct Row {
    const char* what;
    FileMenu target;
    bool desktop, local, clipboard, undo;
    std::vector<int> codes;
    float height;
  };
  const std::vector<Row> rows = {
      {"background, local", {"/w", {}, true, true}, false, true, false, false, {7, 8, 12, 14, 15}, 12 + 5 * 31 + 9},
      {"background, remote, undo", {"/w", {}, true, true}, false, false, false, true, {14, 15, 16}, 12 + 3 * 31 + 2 * 9 + 30},
      {"the root folder", {"/w", {}, true, false}, true, true, true, false, {0, 3, 4, 7, 8, 12, 10, 11, 13, 14, 15}, 12 + 11 * 31 + 2 * 9},
      {"a folder without a clipboard", {"/w/docs", {}, true, false}, false, true, false, false, {0, 4, 7, 8, 9, 10, 11, 13, 14, 15}, 12 + 10 * 31 + 2 * 9},
      {"a page", {"/w/report.HTML", {}, false, false}, true, true, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14}, 12 + 14 * 31 + 2 * 9},
      {"a page, remote", {"/w/report.HTML", {}, false, false}, true, false, false, false, {0, 1, 2, 3, 4, 5, 6, 14}, 12 + 8 * 31 + 2 * 9 + 30},
      {"a picture", {"/w/photo.png", {}, false, false}, true, true, false, false, {0, 1, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14}, 12 + 12 * 31 + 2 * 9},
      {"an archive, no desktop", {"/w/archive.zip", {}, false, false}, false, true, false, false, {0, 4, 6, 7, 8, 9, 10, 11, 13, 14}, 12 + 10 * 31 + 2 * 9},
      {"a file without an extension", {"/w/LICENSE", {}, false, false}, false, true, false, false, {0, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14}, 12 + 11 * 31 + 2 * 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    a.overlay = row.target;
    a.settings.desktop_capabilities = protocol::ev::DesktopCapabilitiesLoaded{row.desktop, std::string("host"), std::nullopt, row.local};
    tree.clipboard.reset();
    if (row.clipboard) tree.clipboard = FileClipboard{"/w/a.txt", false};
    tree.last_trash.reset();
    if (row.undo) tree.last_trash = TrashReceipt{"a.txt", "/w", {}};
    const float height = tree_menu_height(a);
    EXPECT_FLOAT_EQ(height, row.height);
    testing::ViewProbe probe(view_tree_menu(a, ui::palette_for(false)), toolkit::Size{216, height});
    std::vector<int> codes;
    for (const auto& m : probe.scan(100, 0, height, 2))
      if (m.kind() == kind::FileMenuAction && std::find(codes.begin(), codes.end(), m.get<kind::FileMenuAction>()) == codes.end())
        codes.push_back(m.get<kind::FileMenuAction>());
    EXPECT_EQ(codes, row.codes);
  }
  // An entry of the header's files pane while the rail shows no tree: only what needs no tree.
  {
    SCOPED_TRACE("the header's pane, no tree");
    auto kept = tree;
    tree = ProjectTree{};
    a.overlay = overlay::FileMenu{"/w/LICENSE", {}, false, false};
    a.settings.desktop_capabilities = protocol::ev::DesktopCapabilitiesLoaded{false, std::string("host"), std::nullopt, true};
    const float height = tree_menu_height(a);
    EXPECT_FLOAT_EQ(height, 12 + 3 * 31);
    testing::ViewProbe probe(view_tree_menu(a, ui::palette_for(false)), toolkit::Size{216, height});
    std::vector<int> codes;
    for (const auto& m : probe.scan(100, 0, height, 2))
      if (m.kind() == kind::FileMenuAction && std::find(codes.begin(), codes.end(), m.get<kind::FileMenuAction>()) == codes.end())
        codes.push_back(m.get<kind::FileMenuAction>());
    EXPECT_EQ(codes, (std::vector<int>{0, 4, 5}));
    tree = std::move(kept);
  }
  a.overlay.reset();
  EXPECT_FLOAT_EQ(tree_menu_height(a), 12);
}

// Each entry of the tree menu has its own icon.
TEST(FileMenuIcons, EachEntryHasItsIcon) {
  using enum ui::IconKind;
  const ui::IconKind icons[] = {File, CornerBrackets, Monitor, Folder, Copy, Copy, Download, Plus, Folder, Pencil, Copy, Pencil, Copy, Trash, Refresh, ChevronUp, Trash};
  for (std::uint8_t action = 0; action < 17; ++action)
    EXPECT_EQ(files_feature::file_menu_icon(action, false), icons[action]) << int(action);
  EXPECT_EQ(files_feature::file_menu_icon(0, true), ui::IconKind::Folder);
}

// The tree's rows are kept between frames while nothing they show changes, and are built again
// when a listing changes under the same folder.
TEST_F(PreviewView, TheTreeRowsFollowAChangedListing) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.title = "w";
  tree.expanded = {"/w"};
  tree.listings["/w"].entries = {{"alpha.txt", 1, false}};
  a.root_view = [](const App& app) { return *view_files_pane(app); };
  toolkit::Runtime rt(toolkit::program_of(a));
  rt.resize(toolkit::Size{300, 300}, 1);
  rt.start();
  const QImage before = rt.render();
  rt.dispatch(toolkit::ev::CursorMoved{{150, 150}});
  EXPECT_EQ(rt.render(), before);  // nothing changed: the same rows
  tree.listings["/w"].entries = {{"a-much-longer-name-for-the-file.txt", 1, false}};
  rt.dispatch(toolkit::ev::CursorMoved{{151, 150}});
  EXPECT_NE(rt.render(), before);
}

// A notice, the name prompt, the trash question and the undo offer come and go under the tree:
// no row moves under the pointer as they do.
TEST_F(PreviewView, TheTreeRowsStayPutAsItsNoticesComeAndGo) {
  auto& a = h.app();
  a.ui_language = UiLanguage::English;
  auto& tree = open_tree();
  tree.title = "w";
  tree.expanded = {"/w"};
  tree.listings["/w"].entries = {{"docs", std::nullopt, true}, {"a.txt", 1024, false}, {"b.txt", 2048, false}};
  auto tops = [&] {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(*view_files_pane(a), {300, 500}, 1, ui::app_theme(0));
    std::map<std::string, float> at;
    for (const auto& l : drawn.lines())
      if (l.text == "docs" || l.text == "a.txt" || l.text == "b.txt") at[l.text] = l.bounds.y;
    return at;
  };
  const auto before = tops();
  ASSERT_EQ(before.size(), 3u);
  struct Step {
    const char* what;
    std::function<void()> set;
  };
  const Step steps[] = {
      {"renamed notice", [&] { tree.notice = NoticeText(ui::text_key::Renamed); }},
      {"trash question", [&] { tree.pending_trash = "/w/a.txt"; }},
      {"undo offer", [&] {
         tree.pending_trash.reset();
         tree.undo_name = "a.txt";
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.set();
    EXPECT_EQ(tops(), before) << "a row moved";
  }
}

// A rename's field stands in the row of the entry it renames, where the name was, and no row
// moves; a new entry's field stands under the tree.
TEST_F(PreviewView, TheRenameFieldStandsInItsRow) {
  auto& a = h.app();
  a.ui_language = UiLanguage::English;
  auto& tree = open_tree();
  tree.title = "w";
  tree.expanded = {"/w"};
  for (int i = 0; i < 12; ++i) tree.listings["/w"].entries.push_back({fmt::format("file-{:02}.txt", i), 10, false});
  const toolkit::Size size{300, 700};
  auto drawn = [&] {
    toolkit::DrawnTextCollector collector;
    (void)toolkit::render_to_image(*view_files_pane(a), size, 1, ui::app_theme(0));
    std::map<std::string, float> at;
    for (const auto& l : collector.lines()) at[l.text] = l.bounds.y + l.bounds.height / 2;
    return at;
  };
  const auto before = drawn();
  ASSERT_TRUE(before.count("file-03.txt"));
  tree.name_prompt = NamePrompt{"/w", "renamed.txt", std::string("/w/file-03.txt"), 2};
  auto after = drawn();
  ASSERT_TRUE(after.count("renamed.txt")) << "the field's text is not drawn";
  EXPECT_NEAR(after["renamed.txt"], before.at("file-03.txt"), 4.0f) << "the field is not where its row is";
  EXPECT_FALSE(after.count("file-03.txt")) << "the name shows beside its field";
  for (const char* other : {"file-02.txt", "file-04.txt", "file-11.txt"}) EXPECT_EQ(after[other], before.at(other)) << other;
  // Its field presses as the foot's did: confirm and cancel.
  testing::ViewProbe probe(*view_files_pane(a), size);
  std::vector<Message> row;
  for (float x = 0; x < size.width; x += 2)
    for (auto& m : probe.press(x, after["renamed.txt"]))
      if (!has(row, m)) row.push_back(std::move(m));
  EXPECT_TRUE(has(row, msg::NamePromptConfirm()));
  EXPECT_TRUE(has(row, msg::NamePromptCancel()));
  // A new file's field stands under the last row.
  tree.name_prompt = NamePrompt{"/w", "untitled.md", std::nullopt, 0};
  after = drawn();
  ASSERT_TRUE(after.count("untitled.md"));
  EXPECT_GT(after["untitled.md"], before.at("file-11.txt"));
}

// The project tree as the Host listed it: the header goes back and refreshes, folders toggle and
// files open on a left click, every row has its entry's menu on a right press and the area below
// the rows the root's menu, a failed listing shows its error in red above the tree. With the root
// collapsed a single row opens it.
TEST_F(PreviewView, TheProjectTreeRowsAndTheirPresses) {
  auto& a = h.app();
  a.ui_language = UiLanguage::English;
  auto& tree = a.files.tree;
  tree.open = true;
  tree.scope = "s1";
  tree.root = "/w";
  tree.title = "w";
  tree.expanded = {"/w", "/w/docs"};
  tree.listings["/w"].entries = {{"docs", std::nullopt, true}, {"gone", std::nullopt, true}, {"a.txt", 1024, false}};
  tree.error = "permission denied";
  const toolkit::Size size{300, 500};

  testing::ViewProbe probe(*view_files_pane(a), size);
  std::vector<Message> left;
  for (float x : {20.0f, 120.0f, 280.0f})
    for (auto& m : probe.scan(x, 0, 500, 3))
      if (!has(left, m)) left.push_back(std::move(m));
  EXPECT_TRUE(has(left, msg::FilesPaneClose()));
  EXPECT_TRUE(has(left, msg::ExplorerReload(std::nullopt)));
  EXPECT_TRUE(has(left, msg::ExplorerFolderToggled("/w/docs")));
  EXPECT_TRUE(has(left, msg::ExplorerFolderToggled("/w/gone")));
  EXPECT_TRUE(has(left, msg::FilePreviewOpen(ScopedPath{"s1", "/w/a.txt"})));

  std::vector<Message> right;
  for (float y = 0; y < 500; y += 4)
    for (auto& m : probe.right_press({120, y}))
      if (!has(right, m)) right.push_back(std::move(m));
  EXPECT_TRUE(has(right, msg::FileMenuOpen(FileMenuTarget{"/w/a.txt", 0, 0})));
  EXPECT_TRUE(has(right, msg::FileMenuOpen(FileMenuTarget{"/w/docs", 1, 0})));
  EXPECT_TRUE(has(right, msg::FileMenuOpen(FileMenuTarget{"/w", 1, 1})));

  // The failed listing's box is drawn in the palette's red.
  const QImage drawn = testing::save_artefact(*view_files_pane(a), size, a.appearance, "files", "project-tree", 1);
  const QColor red = toolkit::to_qcolor(ui::palette_for(a.appearance == 1).red);
  bool red_seen = false;
  for (int y = 0; y < drawn.height() && !red_seen; ++y)
    for (int x = 0; x < drawn.width() && !red_seen; ++x) {
      const QColor c = drawn.pixelColor(x, y);
      red_seen = std::abs(c.red() - red.red()) < 24 && std::abs(c.green() - red.green()) < 24 && std::abs(c.blue() - red.blue()) < 24;
    }
  EXPECT_TRUE(red_seen);

  tree.expanded.clear();
  testing::ViewProbe collapsed(*view_files_pane(a), size);
  const auto rows = collapsed.scan(120, 0, 500, 3);
  EXPECT_TRUE(has(rows, msg::ExplorerFolderToggled("/w")));
  EXPECT_FALSE(has(rows, msg::ExplorerFolderToggled("/w/docs")));
}

// How close the picture comes to `colour` inside `area`: the smallest channel distance of a pixel.
int nearest_to(const QImage& image, toolkit::Rect area, toolkit::Color colour) {
  const QColor want = toolkit::to_qcolor(colour);
  int best = 255;
  for (int y = std::max(0, int(area.y)); y < std::min(image.height(), int(area.y + area.height)); ++y)
    for (int x = std::max(0, int(area.x)); x < std::min(image.width(), int(area.x + area.width)); ++x) {
      const QColor c = image.pixelColor(x, y);
      best = std::min(best, std::max({std::abs(c.red() - want.red()), std::abs(c.green() - want.green()), std::abs(c.blue() - want.blue())}));
    }
  return best;
}

// Every state of a folder in the tree: a refused listing shows the Host's words in red, cut to 60
// characters, in place of its rows (its open subfolders stay open for later, undrawn); a listing
// the Host cut short ends in the amber note, an empty one too after "Empty directory"; an entry
// that is neither file nor folder is drawn faint, takes no left click and still has its menu.
TEST_F(PreviewView, EachFolderStateIsDrawnInItsPlace) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.title = "w";
  tree.expanded = {"/w", "/w/docs", "/w/docs/deep", "/w/empty", "/w/many"};
  const std::string refusal = "EACCES: permission denied, scandir '/w/docs' (the folder belongs to root)";
  tree.listings["/w"].entries = {{"docs", std::nullopt, true}, {"empty", std::nullopt, true}, {"many", std::nullopt, true},
                                 {"a.txt", 10, false}, {"agent.sock", std::nullopt, false, true}};
  tree.listings["/w/docs"].error = refusal;
  tree.listings["/w/docs/deep"].entries = {{"hidden.txt", 1, false}};
  tree.listings["/w/empty"].truncated = true;
  tree.listings["/w/many"] = DirListing{{{"x.txt", 1, false}}, true, std::nullopt};
  const std::string cut = refusal.substr(0, 60) + "\xE2\x80\xA6";
  const std::string too_many = "Too many entries; only the first page is shown.";
  const auto& p = ui::palette_for(a.appearance == 1);
  const toolkit::Size size{480, 600};

  toolkit::DrawnTextCollector drawn;
  const QImage image = toolkit::render_to_image(*view_files_pane(a), size, 1, ui::app_theme(a.appearance));
  std::vector<std::string> texts;
  std::map<std::string, toolkit::Rect> where;
  bool started = false;
  for (const auto& line : drawn.lines()) {
    started = started || line.text == "docs";
    if (!started) continue;  // the header
    texts.push_back(line.text);
    where.emplace(line.text, line.bounds);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"docs", cut, "empty", "Empty directory", too_many, "many", "x.txt", "1 B", too_many, "a.txt",
                                             "10 B", "agent.sock"}));
  EXPECT_LT(nearest_to(image, where[cut], p.red), 40);
  EXPECT_LT(nearest_to(image, where[too_many], p.amber), 40);
  EXPECT_LT(nearest_to(image, where["agent.sock"], p.faint), nearest_to(image, where["agent.sock"], p.muted));
  EXPECT_LT(nearest_to(image, where["a.txt"], p.muted), nearest_to(image, where["a.txt"], p.faint));

  testing::ViewProbe probe(*view_files_pane(a), size);
  const toolkit::Rect sock = where["agent.sock"];
  const toolkit::Point on_sock{sock.x + 4, sock.y + sock.height / 2};
  EXPECT_TRUE(probe.press(on_sock).empty());
  EXPECT_EQ(probe.right_press(on_sock), (std::vector<Message>{msg::FileMenuOpen(FileMenuTarget{"/w/agent.sock", 0, 0})}));
  const toolkit::Rect file = where["a.txt"];
  EXPECT_EQ(probe.press({file.x + 4, file.y + file.height / 2}), (std::vector<Message>{msg::FilePreviewOpen(ScopedPath{"s1", "/w/a.txt"})}));
}

// A listing far larger than any tree shows, with names that are not plain file names: the rows
// stop at a bound and say how many were left out, the Host's cut is still noted, every name stays
// on its row's one line, and a name that walks out of its folder is only a row like the others.
TEST_F(PreviewView, AHugeListingOfOddNamesIsDrawnBounded) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.expanded = {"/w"};
  auto& listing = tree.listings["/w"];
  listing.truncated = true;
  listing.entries = {{"../../etc", std::nullopt, true}, {"a/b", 1, false}, {"two\nlines", 2, false}, {"..", 3, false}};
  for (int i = 0; i < 100000; ++i) listing.entries.push_back({"f" + std::to_string(i), 1, false});
  const std::size_t total = listing.entries.size();

  toolkit::DrawnTextCollector drawn;
  // Tall enough for every row the tree draws, at a small scale (the tree builds the rows a window
  // of that height shows).
  a.window_size = {320, 150000};
  toolkit::render_to_image(*view_files_pane(a), {320, 150000}, 0.05f, ui::app_theme(a.appearance));
  std::size_t rows = 0;
  bool left_out = false, cut = false;
  std::map<std::string, float> heights;
  for (const auto& line : drawn.lines()) {
    rows += line.text.rfind("f", 0) == 0 || line.text == "../../etc" || line.text == "a/b" || line.text == "..";
    left_out = left_out || line.text == fmt::format("{} more entries not shown", total - 5000);
    cut = cut || line.text == "Too many entries; only the first page is shown.";
    heights[line.text] = line.bounds.height;
  }
  EXPECT_LE(rows, 5000u);
  EXPECT_TRUE(left_out);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(heights.count("two\xEF\xBF\xBDlines"));  // the line break does not start a second line
  EXPECT_FLOAT_EQ(heights["a/b"], heights["f1"]);

  // The row of "../../etc" toggles that path as it stands; nothing resolves it here.
  testing::ViewProbe probe(*view_files_pane(a), {320, 300});
  EXPECT_TRUE(has(probe.scan(120, 0, 300, 3), msg::ExplorerFolderToggled("/w/../../etc")));
}

// A tree of thousands of rows builds only the rows near its view, with room for the others above
// and below them: a scroll shows the rows that belong there at their places, the end holds the
// last row shown and the count of the entries left out (those of the open folders past the limit
// among them), and a row far down takes its presses as the first one does.
TEST_F(PreviewView, TheTreeBuildsTheRowsNearItsViewAndReachesEveryRow) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.title = "w";
  tree.expanded = {"/w"};
  // 30 open folders of 200 files each: 6,030 entries; the first 5,000 are shown, up to d24-f174.
  auto& top = tree.listings["/w"].entries;
  for (int d = 0; d < 30; ++d) {
    const std::string folder = fmt::format("d{:02}", d);
    top.push_back({folder, std::nullopt, true});
    tree.expanded.insert("/w/" + folder);
    auto& files = tree.listings["/w/" + folder].entries;
    for (int f = 0; f < 200; ++f) files.push_back({fmt::format("{}-f{:03}", folder, f), 1, false});
  }
  std::map<std::string, float> line_of;  // each folder's row, then its files
  for (std::size_t k = 0; k < 5000; ++k)
    line_of[k % 201 == 0 ? fmt::format("d{:02}", k / 201) : fmt::format("d{:02}-f{:03}", k / 201, k % 201 - 1)] = static_cast<float>(k);
  const std::string left_out = "1030 more entries not shown";
  const toolkit::Size window{300, 600};
  a.window_size = window;
  a.prefs.sidebar_width = window.width + 16;  // the rail's inner width is the window's
  a.root_view = [](const App& app) { return view_files_pane(app).value_or(toolkit::Element()); };  // empty while closed

  // What the tree built: all that a render as tall as every row together draws.
  {
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(*view_files_pane(a), {300, 200000}, 0.05f, ui::app_theme(a.appearance));
    std::size_t rows = 0;
    bool counted = false;
    for (const auto& l : drawn.lines()) {
      rows += line_of.count(l.text);
      counted = counted || l.text == left_out;
    }
    EXPECT_GT(rows, 20u);
    EXPECT_LT(rows, 200u);
    EXPECT_TRUE(counted);
  }

  toolkit::Runtime rt(toolkit::program_of(a));
  rt.resize(window, 1);
  rt.start();
  // The tree's lines in the window, with their places.
  const auto shown = [&] {
    return testing::drawn_lines(rt, [&](const std::string& text) { return line_of.count(text) > 0 || text == left_out; });
  };
  const auto at_rest = shown();
  ASSERT_GE(at_rest.size(), 2u);
  ASSERT_EQ(at_rest[0].text, "d00");
  ASSERT_EQ(at_rest[1].text, "d00-f000");
  const float first = at_rest[0].bounds.y, row = at_rest[1].bounds.y - at_rest[0].bounds.y;
  // Every entry in the window stands where its line belongs at the tree's offset.
  const auto in_place = [&](const std::vector<toolkit::DrawnLine>& lines) {
    for (const auto& l : lines) {
      if (l.text == left_out) continue;
      EXPECT_NEAR(l.bounds.y, first + line_of[l.text] * row - a.files.tree.scroll_offset, 0.5f) << l.text;
    }
  };
  in_place(at_rest);

  rt.dispatch(toolkit::ev::CursorMoved{{150, 300}});
  rt.dispatch(toolkit::ev::WheelScrolled{false, 0, -30000});
  EXPECT_FLOAT_EQ(a.files.tree.scroll_offset, 30000);
  const auto middle = shown();
  ASSERT_FALSE(middle.empty());
  EXPECT_NEAR(line_of[middle.front().text], 30000 / row, 1.5f);
  in_place(middle);

  rt.dispatch(toolkit::ev::WheelScrolled{false, 0, -1e7f});
  const auto end = shown();
  ASSERT_GE(end.size(), 2u);
  in_place(end);
  EXPECT_EQ(end.back().text, left_out);
  EXPECT_LE(end.back().bounds.bottom(), window.height);
  const toolkit::DrawnLine last = end[end.size() - 2];
  ASSERT_EQ(last.text, "d24-f174");

  const toolkit::Point on_last{last.bounds.x + 4, last.bounds.y + last.bounds.height / 2};
  rt.dispatch(toolkit::ev::CursorMoved{on_last});
  rt.dispatch(toolkit::ev::ButtonPressed{toolkit::MouseButton::Right});
  rt.dispatch(toolkit::ev::ButtonReleased{toolkit::MouseButton::Right});
  const auto* menu = overlay_as<FileMenu>(a.overlay);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->path, "/w/d24/d24-f174");
  rt.dispatch(toolkit::ev::ButtonPressed{});
  rt.dispatch(toolkit::ev::ButtonReleased{});
  ASSERT_TRUE(a.files.file_preview);
  EXPECT_EQ(a.files.file_preview->path, "/w/d24/d24-f174");

  // Closed and opened again, the tree starts at its top: rows and scroll agree.
  model::SessionTranscript session;
  session.session_id = "s1";
  session.cwd = "/w";
  a.session_model.selected_session_id = "s1";
  a.session_model.open_session = session;
  const auto listings = tree.listings;
  rt.send(toolkit::Msg(Message(msg::FilesPaneToggle())));
  rt.send(toolkit::Msg(Message(msg::FilesPaneToggle())));
  rt.process_messages();
  ASSERT_TRUE(tree.open);
  tree.listings = listings;
  tree.expanded = {"/w"};
  for (int d = 0; d < 30; ++d) tree.expanded.insert(fmt::format("/w/d{:02}", d));
  rt.dispatch(toolkit::ev::CursorMoved{{150, 310}});  // the window takes in what changed
  const auto reopened = shown();
  ASSERT_FALSE(reopened.empty());
  EXPECT_EQ(reopened.front().text, "d00");
  in_place(reopened);
}

// The side files pane lists a folder as the tree does: a folder lists itself, a file opens, and a
// socket takes no press.
TEST_F(PreviewView, TheSideFilesPaneOpensFilesAndFoldersButNotASocket) {
  auto& pane = h.app().files.pane;
  pane.open = 1;
  pane.base = pane.folder = "/w";
  pane.listing.directory_path = "/w";
  pane.listing.entries = {{"docs", std::nullopt, true}, {"a.txt", 1, false}, {"run.sock", std::nullopt, false, true}};
  testing::ViewProbe probe(*view_side_files_pane(h.app()), kPane);
  const auto pressed = probe.scan(120, 0, kPane.height, 3);
  EXPECT_TRUE(has(pressed, msg::FilePreviewListFolder("/w/docs")));
  EXPECT_TRUE(has(pressed, msg::FilePreviewOpenLink("/w/a.txt")));
  EXPECT_FALSE(has(pressed, msg::FilePreviewOpenLink("/w/run.sock")));
  // A right press on an entry opens the tree's menu for it.
  std::vector<Message> menus;
  for (float y = 0; y < kPane.height; y += 3)
    for (const auto& m : probe.right_press({120, y}))
      if (m.kind() == kind::FileMenuOpen && !has(menus, m)) menus.push_back(m);
  EXPECT_TRUE(has(menus, msg::FileMenuOpen(FileMenuTarget{"/w/docs", 1, 0})));
  EXPECT_TRUE(has(menus, msg::FileMenuOpen(FileMenuTarget{"/w/a.txt", 0, 0})));
}

// The undo offer after a move to the trash is said in the language of the moment, also when the
// language changes while it shows.
// In the window, a name typed into New file and confirmed with Enter, then Rename on README.md with
// "GUIDE" typed over the selected name: the whole of "README" goes and ".md" stays. The field is
// the same one both times, and it kept its caret after the first name's "notes".
TEST_F(PreviewView, RenameAfterANewFileReplacesTheWholeName) {
  const std::string dir = (h.root() / "project").string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/README.md") << "# Readme\n";
  auto& tree = open_tree();
  tree.session_id = "s1";
  tree.root = dir;
  tree.expanded = {dir};
  tree.listings[dir].entries = {{"README.md", 9, false}};
  protocol::ev::DesktopCapabilitiesLoaded caps;
  caps.is_local = true;
  h.app().settings.desktop_capabilities = caps;
  testing::WindowRuntime window(h);
  constexpr std::uint8_t kNewFile = 7, kRename = 9;
  window.send(msg::FileMenuOpen(FileMenuTarget{dir, 1, 1}));
  window.send(msg::FileMenuAction(kNewFile));
  ASSERT_TRUE(tree.name_prompt);
  window.type("notes");
  EXPECT_EQ(tree.name_prompt->input, "notes.md");
  window.key(toolkit::NamedKey::Enter);
  EXPECT_FALSE(tree.name_prompt) << "Enter did not confirm the new file's name";

  window.send(msg::FileMenuOpen(FileMenuTarget{dir + "/README.md", 0, 0}));
  window.send(msg::FileMenuAction(kRename));
  ASSERT_TRUE(tree.name_prompt);
  EXPECT_EQ(tree.name_prompt->input, "README.md");
  window.type("GUIDE");
  EXPECT_EQ(tree.name_prompt->input, "GUIDE.md");
}

// The name prompt's field stands on the deep ground of text fields, not on the sidebar's colour
// (the two differ in both appearances).
TEST_F(PreviewView, TheNamePromptFieldIsDrawnOnTheDeepGround) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.name_prompt = NamePrompt{"/w", "notes.md", std::nullopt, 0};
  for (int appearance : {0, 1}) {
    a.appearance = appearance;
    const auto& p = ui::palette_for(appearance == 1);
    toolkit::DrawnTextCollector drawn;
    const QImage image = toolkit::render_to_image(*view_files_pane(a), {320, 400}, 1, ui::app_theme(appearance));
    std::optional<toolkit::Rect> value;
    for (const auto& l : drawn.lines())
      if (l.text == "notes.md") value = l.bounds;
    ASSERT_TRUE(value) << appearance;
    // Inside the field's padding, just before its text.
    const QColor ground = image.pixelColor(int(value->x) - 3, int(value->y + value->height / 2));
    EXPECT_EQ(ground, toolkit::to_qcolor(p.sunken)) << "appearance " << appearance;
    EXPECT_NE(ground, toolkit::to_qcolor(p.background_deep)) << "appearance " << appearance;
  }
}

TEST_F(PreviewView, TheUndoLineFollowsTheLanguage) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.undo_name = "a.md";
  tree.last_trash = TrashReceipt{"a.md", "/w", {}};
  for (const auto& [language, line] : {std::pair{UiLanguage::English, std::string("moved to trash: a.md")},
                                       std::pair{UiLanguage::Chinese, std::string("已移入回收站： a.md")}}) {
    a.ui_language = language;
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(*view_files_pane(a), {320, 400}, 1, ui::app_theme(a.appearance));
    bool seen = false;
    for (const auto& l : drawn.lines()) seen = seen || l.text == line;
    EXPECT_TRUE(seen) << line;
  }
  // A long name stands whole, once.
  a.ui_language = UiLanguage::English;
  tree.undo_name = "meeting-notes-2026.md";
  toolkit::DrawnTextCollector drawn;
  toolkit::render_to_image(*view_files_pane(a), {320, 400}, 1, ui::app_theme(a.appearance));
  int lines = 0;
  for (const auto& l : drawn.lines()) lines += l.text.find("meeting-notes") != std::string::npos;
  EXPECT_EQ(lines, 1);
  bool whole = false;
  for (const auto& l : drawn.lines()) whole = whole || l.text == "moved to trash: meeting-notes-2026.md";
  EXPECT_TRUE(whole);
}

// The tree in both languages and appearances, in every state at once (a folder still loading,
// one refused, one empty and cut short, an entry that is neither file nor folder, the name prompt,
// the trash question and the undo line) and its menu: every line the tree itself says is in the
// language of the moment, and the trash question keeps to one line. The pictures are kept for
// review.
TEST_F(PreviewView, TheTreeSpeaksTheLanguageOfTheMomentInEveryState) {
  auto& a = h.app();
  auto& tree = open_tree();
  tree.title = "w";
  tree.expanded = {"/w", "/w/docs", "/w/empty", "/w/src"};
  tree.listings["/w"].entries = {{"docs", std::nullopt, true}, {"empty", std::nullopt, true}, {"src", std::nullopt, true},
                                 {"README.md", 2048, false}, {"agent.sock", std::nullopt, false, true}};
  tree.listings["/w/docs"].error = "EACCES: permission denied";
  tree.listings["/w/empty"].truncated = true;
  tree.selected = "/w/README.md";
  tree.name_prompt = NamePrompt{"/w", "untitled.md", std::nullopt, 0};
  tree.pending_trash = "/w/old.txt";
  tree.undo_name = "b.md";
  tree.last_trash = TrashReceipt{"b.md", "/w", {}};
  a.settings.desktop_capabilities = protocol::ev::DesktopCapabilitiesLoaded{true, std::string("host"), std::nullopt, true};
  const ui::UiTextKey said[] = {ui::text_key::Loading, ui::text_key::EmptyDirectory, ui::text_key::TooManyEntriesOnly, ui::text_key::UndoShared};
  for (const ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    for (const std::uint8_t appearance : {std::uint8_t(0), std::uint8_t(1)}) {
      SCOPED_TRACE(std::string(language == ui::UiLanguage::Chinese ? "zh" : "en") + (appearance == 1 ? " light" : " dark"));
      a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
      a.appearance = appearance;
      const std::string suffix = std::string(language == ui::UiLanguage::Chinese ? "-zh" : "-en") + (appearance == 1 ? "-light" : "-dark");
      std::set<std::string> lines;
      {
        toolkit::DrawnTextCollector drawn;
        const QImage image = testing::save_artefact(*view_files_pane(a), {320, 640}, appearance, "files", "project-tree-states" + suffix, 1);
        for (const auto& l : drawn.lines()) {
          lines.insert(l.text);
          // The trash question's Confirm is the primary button: the accent gradient, one end
          // lighter than the other, not a flat fill.
          if (l.text != ui::ui_text(language, ui::text_key::Confirm)) continue;
          const QColor start = image.pixelColor(int(l.bounds.x - 9), int(l.bounds.y - 3));
          const QColor end = image.pixelColor(int(l.bounds.x + l.bounds.width + 9), int(l.bounds.y + l.bounds.height + 3));
          EXPECT_NE(start.rgb(), end.rgb()) << start.name().toStdString() << " " << end.name().toStdString();
          EXPECT_GT(start.red() + start.green(), end.red() + end.green()) << "the lighter end comes first";
        }
      }
      for (const ui::UiTextKey key : said) {
        EXPECT_TRUE(lines.count(std::string(ui::ui_text(language, key)))) << ui::ui_text(language, key);
        EXPECT_FALSE(lines.count(std::string(ui::ui_text(language == ui::UiLanguage::Chinese ? ui::UiLanguage::English : ui::UiLanguage::Chinese, key)))) << ui::ui_text(language == ui::UiLanguage::Chinese ? ui::UiLanguage::English : ui::UiLanguage::Chinese, key);
      }
      EXPECT_TRUE(lines.count(fmt::format("{} b.md", ui::ui_text(language, ui::text_key::MovedTrash))));
      // The trash question stands on one line in a box as wide as the tree.
      EXPECT_TRUE(lines.count(ui::ui_text_fill(language, ui::text_key::MoveTrash, {{"name", "old.txt"}})));
      a.overlay = FileMenu{"/w/README.md", {}, false, false};
      testing::save_artefact(tk_frame(view_tree_menu(a, ui::palette_for(appearance == 1))), {300, tree_menu_height(a)}, appearance, "files",
                             "tree-menu" + suffix, 1);
      a.overlay.reset();
    }
  }
}

// Pictures of the preview's notices and of the lightbox in both languages and appearances, for
// review: the HTML notice names its size, the document notice its extension badge.
TEST_F(PreviewView, NoticesAndTheLightboxInBothLanguagesAndAppearances) {
  auto& a = h.app();
  const auto png = png_of(QColor(40, 160, 220), 80, 50);
  a.pictures.loaded_images["/w/a.png"] = Picture{"a.png", std::make_shared<const std::vector<std::uint8_t>>(png)};
  a.pictures.viewer_linked = std::make_pair(std::string("/w/a.png"), std::string("a.png"));
  a.pictures.picture_viewer_open = true;
  a.pictures.picture_action_status = "Copied";
  for (const ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    for (const std::uint8_t appearance : {std::uint8_t(0), std::uint8_t(1)}) {
      a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
      a.appearance = appearance;
      const std::string suffix = std::string(language == ui::UiLanguage::Chinese ? "-zh" : "-en") + (appearance == 1 ? "-light" : "-dark");
      auto html = preview_of("/w/site/index.html", 1);
      html.size = 2048;
      a.files.file_preview = html;
      testing::save_artefact(*view_file_preview(a), kPane, appearance, "files", "preview-html" + suffix, 1);
      auto doc = preview_of("/w/slides.Key", 5);
      doc.is_document = true;
      doc.size = 3 * 1048576;
      a.files.file_preview = doc;
      testing::save_artefact(*view_file_preview(a), kPane, appearance, "files", "preview-document" + suffix, 1);
      testing::save_artefact(view_picture_lightbox(a), toolkit::Size{1000, 600}, appearance, "files", "lightbox" + suffix, 1);
    }
  }
  // The document's badge is its extension in upper case; a long extension shows none.
  a.ui_language = UiLanguage::English;
  auto doc = preview_of("/w/archive.verylongext", 5);
  doc.is_document = true;
  a.files.file_preview = doc;
  EXPECT_TRUE(view_file_preview(a).has_value());
}

}  // namespace
}  // namespace veknative::app
