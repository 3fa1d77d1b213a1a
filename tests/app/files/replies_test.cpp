// The Host's file replies: directory listings of the explorer (their order, the awaited listing,
// a failed listing), the Host desktop's capabilities, failed reads answered from this computer's
// disk, files that have no text to show and the texts of failed previews.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "app/files/messages.hpp"
#include "app/files/replies.hpp"
#include "app/replies.hpp"
#include "app/files/state.hpp"
#include "app/files/payloads.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

namespace ev = protocol::ev;
namespace fs = std::filesystem;

// A connected English window that lists no workspace.
struct FilesWindow : testing::ConnectedWindow {
  FilesWindow() : ConnectedWindow(std::vector<std::string>{}) {}
  // The Host says whether it shares this computer's file system.
  void host_disk_is_ours(bool local) { event(ev::DesktopCapabilitiesLoaded{true, std::nullopt, std::nullopt, local}); }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = h.root() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The file tree asks for `path`, and the Host fails to read it.
  void tree_read_fails(const std::string& path) {
    auto& a = app();
    a.files.pane.requested = path;
    a.files.pane.loading = true;
    a.files.pane.listing.open_file.reset();
    a.files.pane.listing.error.reset();
    event(ev::Error{"workspaceFiles/read", "E", "EACCES: denied"});
  }
};

std::vector<std::string> names(const std::vector<model::ExplorerRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name + (r.is_directory ? "/" : ""));
  return out;
}

TEST(FileReplies, ListingsAreSortedFoldersFirstAndEndTheWait) {
  FilesWindow w;
  auto& a = w.app();
  a.files.tree.scope = "s1";
  a.files.tree.last_request = "/p";
  a.files.tree.error = "an earlier failure";
  w.event(ev::ExplorerDirectoryLoaded{
      "/p", {{"b.txt", "file", 3.0}, {"Docs", "directory", std::nullopt}, {"A.txt", "file", 1.0}, {"a", "file", -1.0}}});
  EXPECT_EQ(names(a.files.tree.listings["/p"].entries), (std::vector<std::string>{"Docs/", "a", "A.txt", "b.txt"}));
  EXPECT_EQ(a.files.tree.listings["/p"].entries[1].size, std::nullopt);  // a negative size is no size
  EXPECT_FALSE(a.files.tree.last_request);
  EXPECT_FALSE(a.files.tree.error);

  // A failed listing while one is awaited ends the wait with the Host's reason.
  a.files.tree.last_request = "/p/Docs";
  w.event(ev::Error{"workspaceFiles/list", "E", "no such folder"});
  EXPECT_EQ(a.files.tree.error, "no such folder");
  EXPECT_EQ(a.files.tree.listings["/p/Docs"], (DirListing{{}, false, "no such folder"}));  // drawn in its place
  EXPECT_EQ(a.session_model.status_line, "workspaceFiles/list: no such folder");
  EXPECT_FALSE(a.files.tree.last_request);

  // Without an explorer a listing is dropped.
  a.files.tree.scope.reset();
  w.event(ev::ExplorerDirectoryLoaded{"/q", {{"x", "file", 1.0}}});
  EXPECT_FALSE(a.files.tree.listings.count("/q"));
}

// Names sort by their lowercase forms byte by byte, whatever their script: an accented capital
// goes with its small letter, "İ" with the i's, a capital sigma that ends a word with "ς", and
// names equal but for case keep the Host's order. A socket or a device is neither file nor folder; a cut-short listing is kept as such.
TEST(FileReplies, ListingsSortByUnicodeLowercaseAndKeepWhatTheHostSaid) {
  struct Case {
    std::vector<std::string> sent;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"Éclair", "zeta", "éa", "Ärger", "apple"}, {"apple", "zeta", "Ärger", "éa", "Éclair"}},
      {{"jam", "İzmir", "hat"}, {"hat", "İzmir", "jam"}},
      {{"Ωμέγα", "οδοσ", "ΟΔΟΣ", "άλφα"}, {"άλφα", "ΟΔΟΣ", "οδοσ", "Ωμέγα"}},  // a word's last Σ is ς
      {{"B", "b", "a", "ab", "A"}, {"a", "A", "ab", "B", "b"}},
  };
  FilesWindow w;
  auto& a = w.app();
  a.files.tree.scope = "s1";
  for (const auto& c : cases) {
    std::vector<vek::wire::WorkspaceDirectoryEntry> entries;
    for (const auto& name : c.sent) entries.push_back({name, "file", std::nullopt});
    w.event(ev::ExplorerDirectoryLoaded{"/p", entries, false});
    EXPECT_EQ(names(a.files.tree.listings["/p"].entries), c.shown) << c.sent.front();
  }

  w.event(ev::ExplorerDirectoryLoaded{"/p", {{"run.sock", "other", std::nullopt}, {"d", "directory", 1e30}, {"f", "symlink", 2.0}}, true});
  const DirListing& l = a.files.tree.listings["/p"];
  EXPECT_TRUE(l.truncated);
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[0], (model::ExplorerRow{"d", std::numeric_limits<std::uint64_t>::max(), true, false}));
  EXPECT_EQ(l.entries[1], (model::ExplorerRow{"f", 2, false, false}));
  EXPECT_EQ(l.entries[2], (model::ExplorerRow{"run.sock", std::nullopt, false, true}));
}

TEST(FileReplies, DesktopCapabilitiesAndOpenedPathsAreKept) {
  FilesWindow w;
  auto& a = w.app();
  a.files.tree.scope = "s1";  // the tree the open was asked from
  w.event(ev::DesktopCapabilitiesLoaded{true, std::string("box"), std::nullopt, false});
  ASSERT_TRUE(a.settings.desktop_capabilities);
  EXPECT_TRUE(a.settings.desktop_capabilities->can_open);
  EXPECT_EQ(a.settings.desktop_capabilities->host_name, "box");
  // The tree's foot tells how the Host's open went, in the language of the moment.
  w.event(ev::PathOpened{"/w/a.txt", false});
  EXPECT_EQ(testing::worded_in(a.files.tree.notice), "opened /w/a.txt");
  w.event(ev::Error{"session/openWorkspacePath", "E", "denied"});
  EXPECT_EQ(testing::worded_in(a.files.tree.notice), "open failed: denied");
  EXPECT_EQ(testing::worded_in(a.files.tree.notice, ui::kChinese), "打开失败: denied");
  // With no tree open, only the status line says it.
  a.files.tree = ProjectTree{};
  w.event(ev::PathOpened{"/w/b.txt", true});
  EXPECT_FALSE(a.files.tree.notice);
  EXPECT_EQ(a.session_model.status_line, "revealed /w/b.txt");
}

// The capabilities message keeps the record as the Host event does; the handlers' facts follow
// it, and the tick asks no more.
TEST(FileReplies, TheCapabilitiesMessageDecidesWhatTheHandlersMayDo) {
  FilesWindow w;
  auto& a = w.app();
  struct Row {
    DesktopCapabilities caps;
    std::uint8_t local_files;
  };
  for (const auto& row : {Row{{false, std::string("box"), std::string("Files"), false}, 2},
                          Row{{true, std::nullopt, std::nullopt, true}, 1}}) {
    a.settings.capabilities_requested = false;
    w.h.deliver(msg::DesktopCapabilitiesLoaded(row.caps));
    ASSERT_TRUE(a.settings.desktop_capabilities);
    const auto& kept = *a.settings.desktop_capabilities;
    EXPECT_EQ(kept.can_open, row.caps.can_open);
    EXPECT_EQ(kept.host_name, row.caps.host_name);
    EXPECT_EQ(kept.file_manager, row.caps.file_manager);
    EXPECT_EQ(kept.is_local, row.caps.is_local);
    EXPECT_EQ(a.settings.local_files, row.local_files);
    EXPECT_TRUE(a.settings.capabilities_requested);
    EffectSink sink;
    const auto facts = a.context(sink).facts;
    EXPECT_EQ(facts.host_local, row.caps.is_local);
    EXPECT_EQ(facts.host_can_open, row.caps.can_open);
    w.h.take_commands();
    w.h.tick();
    for (const auto& n : w.h.take_command_names()) EXPECT_NE(n, "LoadDesktopCapabilities");
  }
}

TEST(FileReplies, AFailedReadIsAnsweredFromThisDiskOnlyWhenTheHostSharesIt) {
  FilesWindow w;
  auto& a = w.app();
  const fs::path file = w.write("notes.txt", "one\ntwo\n");
  // Nothing known of the Host's disk while a Host link exists, or a Host elsewhere: its error stands.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) w.host_disk_is_ours(false);
    w.tree_read_fails(file.string());
    EXPECT_FALSE(a.files.pane.listing.open_file) << round;
    EXPECT_EQ(a.files.pane.listing.error, "EACCES: denied") << round;
  }
  w.host_disk_is_ours(true);
  w.tree_read_fails(file.string());
  ASSERT_TRUE(a.files.pane.listing.open_file);
  const auto& got = *a.files.pane.listing.open_file;
  EXPECT_EQ(got.absolute_path, file.string());
  EXPECT_EQ(got.text, "one\ntwo");
  EXPECT_EQ(got.lines, 2);
  EXPECT_TRUE(got.eof);
  EXPECT_EQ(got.bytes, 8);
  EXPECT_FALSE(a.files.pane.listing.error);
  EXPECT_FALSE(a.files.pane.loading);
  EXPECT_EQ(a.session_model.status_line, "previewed from the local disk " + file.string());

  // A file of the session's folder is also looked for below the current directory.
  const fs::path here = fs::current_path();
  const fs::path inside = w.write("sub/inner.txt", "inner");
  a.session_model.selected_session_id = "s1";
  a.session_model.open_session.emplace();
  a.session_model.open_session->session_id = "s1";
  a.session_model.open_session->cwd = "/no-such-root/project/";
  fs::current_path(w.h.root());
  w.tree_read_fails("/no-such-root/project/sub/inner.txt");
  fs::current_path(here);
  ASSERT_TRUE(a.files.pane.listing.open_file);
  EXPECT_EQ(a.files.pane.listing.open_file->text, "inner");
  EXPECT_EQ(a.session_model.status_line, "previewed from the local disk " + inside.string());
  w.tree_read_fails("/no-such-root/elsewhere/sub/inner.txt");  // outside the session's folder
  EXPECT_FALSE(a.files.pane.listing.open_file);
}

TEST(FileReplies, LocalPreviewsKeepFourHundredLinesAndRefuseBinaryAndLargeFiles) {
  FilesWindow w;
  auto& a = w.app();
  w.host_disk_is_ours(true);
  auto lines = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "x\n";
    return s;
  };
  struct Case {
    std::string name;
    std::string bytes;
    bool read;
    double lines;
    bool eof;
  };
  const std::vector<Case> cases = {
      {"thousand.txt", lines(1000), true, 400, false},
      {"four-hundred.txt", lines(400), true, 400, true},
      {"zero-at-8192.txt", std::string(8191, 'a') + '\0', false, 0, false},
      {"zero-at-8193.txt", std::string(8192, 'a') + '\0', true, 1, true},
      {"sixteen.txt", std::string(16777216, 'a'), true, 1, true},
      {"sixteen-and-one.txt", std::string(16777217, 'a'), false, 0, false},
      {"broken.txt", "caf\xC3", true, 1, true},
  };
  for (const auto& c : cases) {
    w.tree_read_fails(w.write(c.name, c.bytes).string());
    ASSERT_EQ(a.files.pane.listing.open_file.has_value(), c.read) << c.name;
    if (!c.read) {
      EXPECT_EQ(a.files.pane.listing.error, "EACCES: denied") << c.name;
      continue;
    }
    const auto& got = *a.files.pane.listing.open_file;
    EXPECT_EQ(got.lines, c.lines) << c.name;
    EXPECT_EQ(got.eof, c.eof) << c.name;
    EXPECT_EQ(got.bytes, static_cast<double>(c.bytes.size())) << c.name;
  }
  EXPECT_EQ(a.files.pane.listing.open_file->text, "caf\xEF\xBF\xBD");  // the broken sequence replaced
  w.tree_read_fails(w.write("thousand.txt", lines(1000)).string());
  EXPECT_EQ(a.files.pane.listing.open_file->text, lines(400).substr(0, 799));
}

TEST(FileReplies, APictureTheHostCannotSendIsTakenFromThisDisk) {
  FilesWindow w;
  auto& a = w.app();
  const fs::path png = w.write("shot.png", "\x89PNG-bytes");
  auto preview = [&] {
    FilePreview p;
    p.scope = "s1";
    p.path = png.string();
    p.kind = 3;
    p.loading = true;
    a.files.file_preview = p;
    w.event(ev::Error{"GET /api/file", "E", "HTTP 404 Not Found"});
  };
  w.host_disk_is_ours(false);
  preview();
  ASSERT_TRUE(a.files.file_preview->error);
  EXPECT_EQ(a.files.file_preview->error->render(ui::kEnglish), "cannot preview: file not found — " + png.string());
  EXPECT_FALSE(a.files.file_preview->image);

  w.host_disk_is_ours(true);
  preview();
  EXPECT_FALSE(a.files.file_preview->loading);
  EXPECT_FALSE(a.files.file_preview->error);
  ASSERT_TRUE(a.files.file_preview->image);
  EXPECT_EQ(a.files.file_preview->image->size(), 10u);
  EXPECT_EQ(a.files.file_preview->media_type, "image/png");
  EXPECT_EQ(a.session_model.status_line, "previewed from the local disk " + png.string());
}

TEST(FileReplies, AFileThatIsNotTextBecomesADocumentCard) {
  FilesWindow w;
  auto& a = w.app();
  a.files.tree.scope = "s1";
  a.files.tree.listings["/w/"].entries = {{"data.bin", 4096, false}, {"docs", std::nullopt, true}};
  FilePreview p;
  p.scope = "s1";
  p.path = "/w/data.bin";
  p.kind = 4;
  p.loading = true;
  p.text = "partial";
  p.error = "an earlier failure";
  p.content = toolkit::EditorContent("partial");
  p.content_key = std::pair<std::string, bool>{"/w/data.bin", false};
  p.markdown_key = std::pair<std::string, std::size_t>{"/w/data.bin", 7};
  a.files.file_preview = p;
  w.event(ev::Error{"workspaceFiles/read", "workspace-file/not-text", "binary file"});
  const auto& card = *a.files.file_preview;
  EXPECT_EQ(card.kind, 5);
  EXPECT_TRUE(card.is_document);
  EXPECT_FALSE(card.loading);
  EXPECT_FALSE(card.error);
  EXPECT_EQ(card.size, std::optional<std::uint64_t>(4096));  // the listed size
  EXPECT_TRUE(card.text.empty());
  EXPECT_FALSE(card.content || card.content_key || card.markdown || card.markdown_key);
  EXPECT_EQ(a.session_model.status_line, "no text to preview: /w/data.bin");

  // The file tree's file: no listing names it and this disk is not the Host's, so no size.
  a.files.file_preview.reset();
  a.files.pane.requested = "/w/other.bin";
  a.files.pane.loading = true;
  a.files.pane.shown = "other.bin";
  a.files.pane.text = "old caption";
  a.files.pane.error = "old error";
  w.event(ev::Error{"GET /api/file", "E", "file is not UTF-8 text"});
  EXPECT_EQ(a.files.pane.external, (TreePreviewExternal{false, 0, "/w/other.bin"}));
  EXPECT_FALSE(a.files.pane.loading);
  EXPECT_FALSE(a.files.pane.shown);
  EXPECT_TRUE(a.files.pane.text.empty());
  EXPECT_FALSE(a.files.pane.error);
  EXPECT_EQ(a.session_model.status_line, "no text to preview: /w/other.bin");

  // When the Host shares this disk, an unlisted file's size is read here.
  w.host_disk_is_ours(true);
  const fs::path local = w.write("blob.bin", "12345");
  a.files.pane.requested = local.string();
  w.event(ev::Error{"workspaceFiles/read", "workspace-file/not-text", "binary file"});
  EXPECT_EQ(a.files.pane.external, (TreePreviewExternal{true, 5, local.string()}));

  // With nothing waiting for a file the error goes on to the session model.
  a.files.pane.requested.reset();
  w.event(ev::Error{"workspaceFiles/read", "workspace-file/not-text", "binary file"});
  EXPECT_EQ(a.files.pane.listing.error, "binary file");
}

TEST(FileReplies, PreviewErrorTextsNameTheReasonOrCarryTheHostsText) {
  struct Case {
    ui::UiLanguage language;
    std::string error;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{
           {ui::UiLanguage::English, "ENOENT: No Entry", "cannot preview: file not found — /w/a"},
           {ui::UiLanguage::English, "HTTP 404", "cannot preview: file not found — /w/a"},
           {ui::UiLanguage::English, "NOT_FOUND", "cannot preview: file not found — /w/a"},
           {ui::UiLanguage::English, "HTTP 403", "cannot preview: no permission to read it — /w/a"},
           {ui::UiLanguage::Chinese, "HTTP 403", "无法预览: 没有读取权限 — /w/a"},
           {ui::UiLanguage::English, "disk on fire", "/w/a: disk on fire"},
       })
    EXPECT_EQ(replies::preview_error_text(c.error, "/w/a").render(c.language), c.shown) << c.error;
}

// The side files pane keeps the Host's listing, the file it asked for and the watch's reports in
// its own record; a change of the watched folder makes the tick list the folder again.
TEST(FileReplies, FilesPaneTakesListingReadAndWatchInOneRecord) {
  FilesWindow w;
  auto entry = [](std::string name, std::string kind) {
    return vek::wire::WorkspaceDirectoryEntry{std::move(name), std::move(kind), std::nullopt};
  };
  auto& pane = w.app().files.pane;
  pane.loading = true;
  w.event(ev::WorkspaceDirectoryLoaded{"/w", {entry("b.txt", "file"), entry("A", "file"), entry("a", "directory"), entry("C", "directory")}, true});
  EXPECT_EQ(names(pane.listing.entries), (std::vector<std::string>{"a/", "C/", "A", "b.txt"}));
  EXPECT_TRUE(pane.listing.truncated);
  EXPECT_EQ(pane.folder, "/w");
  EXPECT_FALSE(pane.loading);

  pane.requested = "/w/b.txt";
  pane.loading = true;
  vek::wire::WorkspaceFileText file;
  file.absolute_path = "/w/b.txt";
  file.text = "hello";
  w.event(ev::WorkspaceFileLoaded{file});
  EXPECT_EQ(pane.shown, "/w/b.txt");
  EXPECT_EQ(pane.text, "hello");
  EXPECT_FALSE(pane.loading);
  ASSERT_TRUE(pane.listing.open_file);

  w.event(ev::FileWatchChanged{});
  EXPECT_TRUE(pane.listing.watch_changed);
  EXPECT_TRUE(w.app().files.files_changed);
}

}  // namespace
}  // namespace veknative::app
