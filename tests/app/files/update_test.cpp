// The files feature's handlers on their own record: the slice after a message and the effects
// it put into the sink, in order; the file operations run for real on a temporary project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/payload_names.hpp"
#include "app/core/services.hpp"
#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/files/payloads.hpp"
#include "app_harness.hpp"
#include "slice_run.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
namespace ff = files_feature;
using Slice = testing::SliceRun<FilesSlice>;

// The tree's notice as the view shows it in `language`.
std::optional<std::string> worded(const std::optional<NoticeText>& notice, ui::UiLanguage language) {
  return notice ? std::optional(notice->render(language)) : std::nullopt;
}

// A record whose tree shows `root` for session "s1", the root listed and open.
Slice tree_at(const std::string& root) {
  Slice s;
  s.facts.selected_session = "s1";
  s.state.tree.open = true;
  s.state.tree.scope = "s1";
  s.state.tree.session_id = "s1";
  s.state.tree.root = root;
  s.state.tree.expanded = {root};
  s.state.tree.listings[root] = {};
  return s;
}

// Runs every task among the effects and hands back their messages, in order.
std::vector<Message> run_tasks(Slice& s) {
  testing::TaskRunner runner;
  std::vector<Message> out;
  for (const auto& e : s.effects.effects())
    if (const auto* t = std::get_if<toolkit::Task>(&e))
      for (auto& m : runner.run(*t)) out.push_back(std::move(m));
  return out;
}

// The folders asked of the Host by the effects, in order.
std::vector<std::string> listed(const Slice& s) {
  std::vector<std::string> out;
  for (const auto& c : s.effects.host_commands())
    if (const auto* l = std::get_if<protocol::cmd::ListExplorerDirectory>(&c)) out.push_back(l->path);
  return out;
}

void open_menu(Slice& s, const std::string& path, bool dir, bool root = false) {
  s.run(ff::file_menu_open, msg::FileMenuOpen(FileMenuTarget{path, std::uint8_t(dir), std::uint8_t(root)}));
  s.effects.take();
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The trash of these tests lives in the test's own folder.
struct ScopedTrash {
  std::string old;
  bool had = false;
  explicit ScopedTrash(const fs::path& data) {
    if (const char* v = std::getenv("XDG_DATA_HOME")) old = v, had = true;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  ~ScopedTrash() {
    if (had) ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
};

TEST(ProjectTreeSlice, FoldersListOnlyWhenTheirListingIsNotLoaded) {
  Slice s = tree_at("/w");
  s.state.tree.listings["/w/loaded"] = {};
  s.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/loaded"));
  EXPECT_TRUE(s.state.tree.expanded.count("/w/loaded"));
  EXPECT_TRUE(s.effects.effects().empty());

  s.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/new"));
  EXPECT_EQ(listed(s), std::vector<std::string>{"/w/new"});
  EXPECT_EQ(s.state.tree.last_request, "/w/new");

  s.effects.take();
  s.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/new"));  // folds it again
  EXPECT_FALSE(s.state.tree.expanded.count("/w/new"));
  EXPECT_TRUE(s.effects.effects().empty());

  // A folder the Host refused is asked for again when it is opened once more.
  s.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/new"));
  s.state.tree.listings["/w/new"].error = "EACCES";
  s.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/new"));
  s.effects.take();
  s.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/new"));
  EXPECT_EQ(listed(s), std::vector<std::string>{"/w/new"});
  EXPECT_FALSE(s.state.tree.listings.count("/w/new"));  // "loading…" until the answer

  Slice none;  // without a tree nothing happens
  none.run(ff::folder_toggled, msg::ExplorerFolderToggled("/w/a"));
  EXPECT_TRUE(none.effects.effects().empty());
  EXPECT_TRUE(none.state.tree.expanded.empty());
}

TEST(ProjectTreeSlice, MenuActionsLocalAndRemote) {
  struct Row {
    const char* name;
    std::uint8_t code;
    std::string path;
    bool dir, root, local;
    std::optional<std::string> notice;
    std::function<void(const Slice&)> check;
  };
  auto no_effects = [](const Slice& s) { EXPECT_TRUE(s.effects.effects().empty()); };
  auto opened = [](bool reveal) {
    return [reveal](const Slice& s) {
      const auto commands = s.effects.host_commands();
      ASSERT_EQ(commands.size(), 1u);
      const auto* open = std::get_if<protocol::cmd::OpenWorkspacePath>(&commands[0]);
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(open->reveal, reveal);
    };
  };
  auto prompt = [](std::string folder, std::string input, std::optional<std::string> target, std::uint8_t kind) {
    return [=](const Slice& s) {
      ASSERT_TRUE(s.state.tree.name_prompt);
      EXPECT_EQ(s.state.tree.name_prompt->folder, folder);
      EXPECT_EQ(s.state.tree.name_prompt->input, input);
      EXPECT_EQ(s.state.tree.name_prompt->target, target);
      EXPECT_EQ(s.state.tree.name_prompt->kind, kind);
      // The field takes the keyboard as it opens: the focus task is the prompt's one effect.
      ASSERT_EQ(s.effects.effects().size(), 1u);
      EXPECT_TRUE(std::holds_alternative<toolkit::Task>(s.effects.effects()[0]));
    };
  };
  const std::vector<Row> rows = {
      {"open folder toggles it", 0, "/w/src", true, false, true, std::nullopt,
       [](const Slice& s) { EXPECT_TRUE(s.state.tree.expanded.count("/w/src")); }},
      {"open root opens the preview, no toggle", 0, "/w", true, true, true, std::nullopt,
       [](const Slice& s) {
         EXPECT_TRUE(s.state.tree.expanded.count("/w"));
         EXPECT_EQ(s.effects.effects().size(), 1u);  // the FilePreviewOpen delivery
       }},
      {"open with default app", 1, "/w/a.md", false, false, true, "opening with the default app…", opened(false)},
      {"open in browser is the same", 2, "/w/a.html", false, false, true, "opening with the default app…", opened(false)},
      {"show in file manager", 3, "/w/src", true, false, false, "revealing file location…", opened(true)},
      {"copy path", 4, "/w/a.md", false, false, false, "path copied",
       [](const Slice& s) {
         ASSERT_EQ(s.effects.effects().size(), 1u);
         const auto* copy = std::get_if<effect::CopyText>(&s.effects.effects()[0]);
         ASSERT_NE(copy, nullptr);
         EXPECT_EQ(copy->text, "/w/a.md");
       }},
      {"copy content of a file not loaded", 5, "/w/none.md", false, false, true, "no text content loaded", no_effects},
      {"download remote", 6, "/w/a.md", false, false, false, "download needs a local Host for now", no_effects},
      {"new file in a folder", 7, "/w/src", true, false, true, std::nullopt, prompt("/w/src", "untitled.md", std::nullopt, 0)},
      {"new folder beside a file", 8, "/w/src/a.c", false, false, true, std::nullopt, prompt("/w/src", "new-folder", std::nullopt, 1)},
      {"rename", 9, "/w/src/a.c", false, false, true, std::nullopt, prompt("/w/src", "a.c", "/w/src/a.c", 2)},
      {"new file remote", 7, "/w/src", true, false, false, "remote Host is read-only",
       [](const Slice& s) { EXPECT_FALSE(s.state.tree.name_prompt); }},
      {"rename remote", 9, "/w/a", false, false, false, "remote Host is read-only",
       [](const Slice& s) { EXPECT_FALSE(s.state.tree.name_prompt); }},
      {"copy", 10, "/w/a", false, false, true, "copied to paste",
       [](const Slice& s) { EXPECT_EQ(s.state.tree.clipboard, (FileClipboard{"/w/a", false})); }},
      {"cut", 11, "/w/a", false, false, true, "cut to paste",
       [](const Slice& s) { EXPECT_EQ(s.state.tree.clipboard, (FileClipboard{"/w/a", true})); }},
      {"copy remote", 10, "/w/a", false, false, false, "remote Host is read-only",
       [](const Slice& s) { EXPECT_FALSE(s.state.tree.clipboard); }},
      {"paste with nothing copied", 12, "/w", true, true, true, "clipboard is empty", no_effects},
      {"delete asks first", 13, "/w/a", false, false, true, std::nullopt,
       [](const Slice& s) { EXPECT_EQ(s.state.tree.pending_trash, "/w/a"); }},
      {"delete the root is no entry", 13, "/w", true, true, true, std::nullopt,
       [](const Slice& s) { EXPECT_FALSE(s.state.tree.pending_trash); }},
      {"delete remote", 13, "/w/a", false, false, false, "remote Host is read-only",
       [](const Slice& s) { EXPECT_FALSE(s.state.tree.pending_trash); }},
      {"refresh a file's folder", 14, "/w/src/a.c", false, false, false, std::nullopt,
       [](const Slice& s) { EXPECT_EQ(listed(s), std::vector<std::string>{"/w/src"}); }},
      {"collapse all", 15, "/w", true, true, true, std::nullopt,
       [](const Slice& s) { EXPECT_EQ(s.state.tree.expanded, std::set<std::string>{"/w"}); }},
      {"undo with nothing trashed", 16, "/w", true, true, true, std::nullopt, no_effects},
  };
  for (const auto& row : rows) {
    Slice s = tree_at("/w");
    s.facts.host_local = row.local;
    s.facts.host_can_open = true;
    s.state.tree.expanded.insert("/w/other");
    open_menu(s, row.path, row.dir, row.root);
    s.run(ff::file_menu_action, msg::FileMenuAction(row.code));
    EXPECT_FALSE(overlay_is<FileMenu>(s.overlay)) << row.name;  // every entry closes the menu
    EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), row.notice) << row.name;
    SCOPED_TRACE(row.name);
    row.check(s);
  }
}

// New file and Rename open with the name before its extension selected, so that typing a name
// keeps ".md" instead of making "untitled.mdnotes.md": an archive keeps ".tar.gz" and a hidden
// file keeps its leading dot; a folder's name is selected whole.
TEST(ProjectTreeSlice, TheNameFieldSelectsTheNameWithoutItsExtension) {
  struct Row {
    const char* name;
    bool folder;
    int from, to;
  };
  for (const Row& r : {Row{"untitled.md", false, 0, 8}, Row{"archive.tar.gz", false, 0, 7},
                       Row{"backup.TAR.XZ", false, 0, 6}, Row{"my.report.pdf", false, 0, 9},
                       Row{".env.local", false, 1, 4}, Row{".env", false, 1, 4}, Row{"..hidden.txt", false, 2, 8},
                       Row{".tar.gz", false, 1, 4}, Row{"Makefile", false, 0, 8}, Row{"v1.2", true, 0, 4},
                       Row{".git", true, 0, 4}, Row{"笔记.md", false, 0, 2},
                       Row{"\xF0\x9F\x93\x9D.txt", false, 0, 2}, Row{"", false, 0, 0}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ff::name_stem_units(r.name, r.folder), (ff::NameStem{r.from, r.to}));
  }
}

TEST(ProjectTreeSlice, PasteWithoutATreeKeepsTheClipboardAndCopyThenCutKeepsTheSecond) {
  Slice s = tree_at("/w");
  open_menu(s, "/w/a", false);
  s.run(ff::file_menu_action, msg::FileMenuAction(10));
  open_menu(s, "/w/b", false);
  s.run(ff::file_menu_action, msg::FileMenuAction(11));
  EXPECT_EQ(s.state.tree.clipboard, (FileClipboard{"/w/b", true}));

  s.state.tree.root.reset();
  open_menu(s, "/w", true, true);
  s.run(ff::file_menu_action, msg::FileMenuAction(12));
  EXPECT_EQ(s.state.tree.clipboard, (FileClipboard{"/w/b", true}));
  EXPECT_TRUE(s.effects.effects().empty());

  // Without a desktop the Host opens nothing.
  Slice t = tree_at("/w");
  open_menu(t, "/w/a", false);
  t.run(ff::file_menu_action, msg::FileMenuAction(1));
  EXPECT_EQ(worded(t.state.tree.notice, t.facts.language), "the Host has no desktop to open this path");
  EXPECT_TRUE(t.effects.effects().empty());
}

TEST(ProjectTreeSlice, FinishedOperationsReportAndReloadOnlyOnSuccess) {
  Slice s = tree_at("/w");
  s.state.tree.expanded.insert("/w/src");
  s.state.tree.op_running = true;
  s.run(ff::file_op_finished, msg::FileOpFinished(FileOpNotice{true, "同名文件已存在：a"}));
  EXPECT_FALSE(s.state.tree.op_running);
  EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), "同名文件已存在：a");
  EXPECT_EQ(s.status(0), "同名文件已存在：a");
  EXPECT_TRUE(listed(s).empty());

  s.effects.take();
  s.state.file_preview = FilePreview{};
  s.state.file_preview->path = "/w/old.md";
  FileOpNotice renamed{false, "renamed new.md"};
  renamed.renamed = std::pair<std::string, std::string>{"/w/old.md", "/w/new.md"};
  s.run(ff::file_op_finished, msg::FileOpFinished(renamed));
  EXPECT_EQ(s.state.file_preview->path, "/w/new.md");  // the preview follows the rename
  EXPECT_EQ(listed(s), (std::vector<std::string>{"/w", "/w/src"}));

  // A failed trash keeps the confirmation and the undo offer as they were.
  s.effects.take();
  s.state.tree.pending_trash = "/w/x";
  s.state.tree.undo_name = "y";
  s.run(ff::trash_finished, msg::TrashFinished(TrashOutcome(err("移入回收站失败"))));
  EXPECT_EQ(s.state.tree.pending_trash, "/w/x");
  EXPECT_EQ(s.state.tree.undo_name, "y");
  EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), "移入回收站失败");
  EXPECT_TRUE(listed(s).empty());

  s.effects.take();
  s.run(ff::trash_finished, msg::TrashFinished(TrashOutcome(TrashReceipt{"x", "/w", {}})));
  EXPECT_FALSE(s.state.tree.pending_trash);
  EXPECT_EQ(s.state.tree.undo_name, "x");
  ASSERT_TRUE(s.state.tree.last_trash);
  EXPECT_EQ(s.status(0), "moved to trash: x");
  EXPECT_FALSE(s.state.tree.notice) << "the undo line says it; a notice would say it twice";
  EXPECT_EQ(listed(s), (std::vector<std::string>{"/w", "/w/src"}));

  // Two undo requests: the second finds nothing to restore.
  s.effects.take();
  s.run(ff::trash_undo, msg::TrashUndo());
  EXPECT_TRUE(s.state.tree.op_running);
  EXPECT_FALSE(s.state.tree.undo_name);
  EXPECT_EQ(s.effects.effects().size(), 1u);
  s.effects.take();
  s.run(ff::trash_undo, msg::TrashUndo());
  EXPECT_TRUE(s.effects.effects().empty());
}

TEST(ProjectTreeSlice, PromptRenameWithoutTargetAndRemoteWritesTouchNothing) {
  Slice s = tree_at("/w");
  s.state.tree.name_prompt = NamePrompt{"/w", "x", std::nullopt, 2};
  s.run(ff::name_prompt_confirm, msg::NamePromptConfirm());
  EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), "missing rename target");
  EXPECT_FALSE(s.state.tree.name_prompt);
  EXPECT_EQ(s.effects.effects().size(), 1u);  // the status line only

  Slice r = tree_at("/w");
  r.facts.host_local = false;
  r.state.tree.name_prompt = NamePrompt{"/w", "x", std::nullopt, 0};
  r.run(ff::name_prompt_confirm, msg::NamePromptConfirm());
  r.state.tree.pending_trash = "/w/a";
  r.run(ff::trash_confirm, msg::TrashConfirm());
  EXPECT_EQ(worded(r.state.tree.notice, r.facts.language), "remote Host is read-only");
  EXPECT_FALSE(r.state.tree.op_running);
  EXPECT_TRUE(run_tasks(r).empty());
}

// A name the naming rules refuse is told in the window's language before any file task runs.
TEST(ProjectTreeSlice, RefusedNamesInTheUsersLanguage) {
  struct Case {
    std::string typed;
    std::uint8_t kind;
    const char* en;
    const char* chinese;
  };
  const std::vector<Case> cases = {
      {" a/b ", 0, "The name cannot contain a slash /", "名称不能包含斜杠 /"},
      {"..", 1, "\"..\" is not a valid name", "“..”不是有效的名称"},
      {"   ", 2, "The name cannot be empty", "名称不能为空"},
      {"a\\b", 0, "The name cannot contain a backslash \\", "名称不能包含反斜杠 \\"},
      {"a\tb", 0, "The name cannot contain control characters", "名称不能包含控制字符"},
      {std::string("a\0b", 3), 0, "The name cannot contain a NUL character", "名称不能包含NUL 字符"},
      {"notes.", 2, "The name cannot end with a space or a dot", "名称不能以空格或点结尾"},
      {"CON.txt", 1, "\"CON.txt\" is a name the system reserves", "“CON.txt”是系统保留名称"},
  };
  for (const auto& c : cases)
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      SCOPED_TRACE(c.typed + (language == ui::UiLanguage::Chinese ? " zh" : " en"));
      Slice s = tree_at("/w");
      s.facts.language = language;
      s.state.tree.name_prompt = NamePrompt{"/w", c.typed, std::string("/w/old.md"), c.kind};
      s.run(ff::name_prompt_confirm, msg::NamePromptConfirm());
      EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), language == ui::UiLanguage::Chinese ? c.chinese : c.en);
      EXPECT_FALSE(s.state.tree.op_running);
      EXPECT_TRUE(run_tasks(s).empty());
    }
}

// The tree's operations on a real project: create, rename, refuse bad names and escapes, paste a
// copy next to the original, delete to the trash and undo, all checked on disk.
TEST(ProjectTreeSlice, OperationsOnARealProject) {
  testing::TempRoot temp;
  const fs::path base = fs::canonical(temp.path());
  const fs::path project = base / "project";
  fs::create_directories(project / "docs");
  std::ofstream(project / "docs" / "notes.md") << "# notes\n";
  fs::create_directories(base / "outside");
  fs::create_directory_symlink(base / "outside", project / "out");
  ScopedTrash trash(base / "data");
  const std::string root = project.string();

  auto confirm = [&](Slice& s, NamePrompt prompt) {
    s.effects.take();
    s.state.tree.name_prompt = std::move(prompt);
    s.run(ff::name_prompt_confirm, msg::NamePromptConfirm());
    auto out = run_tasks(s);
    EXPECT_EQ(out.size(), 1u);
    s.effects.take();
    FileOpNotice notice = out.empty() ? FileOpNotice{} : out[0].get<kind::FileOpFinished>();
    s.run(ff::file_op_finished, msg::FileOpFinished(notice));
    return notice;
  };

  Slice s = tree_at(root);
  auto made = confirm(s, NamePrompt{root + "/docs", "  todo.md ", std::nullopt, 0});
  EXPECT_FALSE(made.failed) << made.text.render(ui::kEnglish);
  EXPECT_EQ(made.text.render(ui::kEnglish), "created todo.md");
  EXPECT_TRUE(fs::is_regular_file(project / "docs" / "todo.md"));
  EXPECT_EQ(listed(s), std::vector<std::string>{root});
  EXPECT_FALSE(s.state.tree.op_running);

  auto renamed = confirm(s, NamePrompt{root + "/docs", "plan.md", root + "/docs/todo.md", 2});
  EXPECT_EQ(renamed.text.render(ui::kEnglish), "renamed plan.md");
  EXPECT_TRUE(fs::exists(project / "docs" / "plan.md"));
  EXPECT_FALSE(fs::exists(project / "docs" / "todo.md"));

  // Refusals: a bad name, an existing name, a folder through a link that leads out.
  const auto listing_outside = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(base / "outside")) names.push_back(e.path().filename().string());
    return names;
  };
  const auto before = listing_outside();
  const std::vector<std::pair<NamePrompt, std::string>> refusals = {
      {NamePrompt{root + "/docs", "plan.md", std::nullopt, 0},
       "A file of that name already exists: " + root + "/docs/plan.md"},
      {NamePrompt{root + "/out", "x.md", std::nullopt, 0},
       "Path is outside the project folder: " + (base / "outside").string()},
  };
  for (const auto& [bad, told] : refusals) {
    auto refused = confirm(s, bad);
    EXPECT_TRUE(refused.failed) << bad.input;
    EXPECT_EQ(refused.text.render(ui::kEnglish), told);
    // Kept unworded: it reads in the language of the moment, the path as it was.
    const std::string chinese = refused.text.render(ui::kChinese);
    EXPECT_NE(chinese, told);
    EXPECT_NE(chinese.find(base.string()), std::string::npos) << chinese;
    EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), told);
    EXPECT_TRUE(listed(s).empty()) << bad.input;  // no reload after a failure
  }
  EXPECT_EQ(listing_outside(), before);
  EXPECT_FALSE(fs::exists(project / "a"));

  // Copy and paste into the same folder: a second name beside the first.
  open_menu(s, root + "/docs/notes.md", false);
  s.run(ff::file_menu_action, msg::FileMenuAction(10));
  open_menu(s, root + "/docs", true);
  s.run(ff::file_menu_action, msg::FileMenuAction(12));
  EXPECT_TRUE(s.state.tree.op_running);
  EXPECT_FALSE(s.state.tree.clipboard);
  auto pasted = run_tasks(s);
  ASSERT_EQ(pasted.size(), 1u);
  // The done notice reads in English in the Chinese window too.
  EXPECT_EQ(pasted[0].get<kind::FileOpFinished>().text.render(ui::kEnglish), "pasted " + root + "/docs/notes (1).md");
  EXPECT_EQ(pasted[0].get<kind::FileOpFinished>().text.render(ui::kChinese), "pasted " + root + "/docs/notes (1).md");
  EXPECT_EQ(read_text(project / "docs" / "notes (1).md"), "# notes\n");

  // Delete: confirm, the entry goes to the trash; undo puts it back.
  s.effects.take();
  open_menu(s, root + "/docs/plan.md", false);
  s.run(ff::file_menu_action, msg::FileMenuAction(13));
  ASSERT_EQ(s.state.tree.pending_trash, root + "/docs/plan.md");
  s.run(ff::trash_confirm, msg::TrashConfirm());
  EXPECT_FALSE(s.state.tree.pending_trash);
  auto trashed = run_tasks(s);
  ASSERT_EQ(trashed.size(), 1u);
  s.effects.take();
  s.run(ff::trash_finished, std::move(trashed[0]));
  EXPECT_EQ(s.state.tree.undo_name, "plan.md");
  EXPECT_FALSE(fs::exists(project / "docs" / "plan.md"));
  ASSERT_TRUE(s.state.tree.last_trash);
  ASSERT_EQ(s.state.tree.last_trash->items.size(), 1u);
  EXPECT_EQ(s.state.tree.last_trash->items[0].trashed_path, (base / "data" / "Trash" / "files" / "plan.md").string());
  EXPECT_TRUE(fs::exists(base / "data" / "Trash" / "files" / "plan.md"));
  EXPECT_TRUE(fs::exists(base / "data" / "Trash" / "info" / "plan.md.trashinfo"));

  s.effects.take();
  s.run(ff::trash_undo, msg::TrashUndo());
  auto restored = run_tasks(s);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_FALSE(restored[0].get<kind::FileOpFinished>().failed);
  EXPECT_EQ(restored[0].get<kind::FileOpFinished>().text.render(ui::kEnglish), "restored");
  EXPECT_EQ(restored[0].get<kind::FileOpFinished>().text.render(ui::kChinese), "restored");
  EXPECT_TRUE(fs::exists(project / "docs" / "plan.md"));
  EXPECT_FALSE(fs::exists(base / "data" / "Trash" / "info" / "plan.md.trashinfo"));

  // Deleting through the link that leads out is refused, and the outside stays as it was.
  s.effects.take();
  s.state.tree.pending_trash = root + "/out/../outside";
  s.run(ff::trash_confirm, msg::TrashConfirm());
  auto escaped = run_tasks(s);
  ASSERT_EQ(escaped.size(), 1u);
  ASSERT_FALSE(escaped[0].get<kind::TrashFinished>().ok());
  EXPECT_EQ(escaped[0].get<kind::TrashFinished>().error().render(ui::kEnglish),
            "Path is outside the project folder: " + root + "/out/../outside");
  EXPECT_EQ(listing_outside(), before);
}

// Download asks where to save with the native dialog (the entry's name suggested, nothing else
// set) and copies only there: a dismissed dialog writes nothing and reloads nothing; a chosen path
// gets the file, also over an existing one; a copy that cannot be made says why in the user's
// language, leaves no part file behind and keeps what stood at the chosen path.
TEST(ProjectTreeSlice, DownloadSavesWhereTheSaveDialogSays) {
  testing::TempRoot temp;
  const fs::path base = fs::canonical(temp.path());
  const fs::path project = base / "project", saves = base / "saves";
  fs::create_directories(project / "docs");
  fs::create_directories(saves);
  std::ofstream(project / "docs" / "notes.md") << "# notes\n";
  std::ofstream(saves / "old.md") << "old";
  const std::string root = project.string();
  const std::string source = root + "/docs/notes.md";

  struct Row {
    const char* name;
    std::vector<std::string> answer;  // empty: dismissed
    bool failed;
    std::string english;
    std::optional<fs::path> written;  // where the file's text must stand afterwards
  };
  const std::vector<Row> rows = {
      {"dismissed", {}, true, "cancelled", std::nullopt},
      {"a new file", {(saves / "copy.md").string()}, false, "saved to " + (saves / "copy.md").string(), saves / "copy.md"},
      {"over an existing file", {(saves / "old.md").string()}, false, "saved to " + (saves / "old.md").string(), saves / "old.md"},
      {"into a folder that is not there", {(saves / "gone" / "x.md").string()}, true,
       "Cannot copy " + source + " \xE2\x86\x92 " + (saves / "gone" / "x.md").string() + ": No such file or directory", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(saves / "old.md", std::ios::trunc) << "old";
    Slice s = tree_at(root);
    s.facts.host_local = true;
    s.facts.language = ui::kChinese;
    open_menu(s, source, false);
    s.run(ff::file_menu_action, msg::FileMenuAction(6));
    EXPECT_TRUE(s.state.tree.op_running);
    testing::TaskRunner runner;
    runner.dialog_answer = row.answer;
    std::vector<Message> chosen;
    for (const auto& e : s.effects.take())
      if (const auto* t = std::get_if<toolkit::Task>(&e))
        for (auto& m : runner.run(*t)) chosen.push_back(std::move(m));
    ASSERT_EQ(runner.dialogs, 1);
    EXPECT_EQ(runner.dialog_options[0].suggested_name, "notes.md");
    EXPECT_EQ(runner.dialog_options[0].start_folder, "");
    EXPECT_EQ(runner.dialog_options[0].title, "");
    EXPECT_TRUE(runner.dialog_options[0].filters.empty());
    ASSERT_EQ(chosen.size(), 1u);
    s.run(ff::download_target_chosen, std::move(chosen[0]));
    for (auto& m : run_tasks(s)) {
      s.effects.take();
      s.run(ff::file_op_finished, std::move(m));
    }
    EXPECT_FALSE(s.state.tree.op_running);
    ASSERT_TRUE(s.state.tree.notice);
    EXPECT_EQ(s.state.tree.notice->render(ui::kEnglish), row.english);
    if (row.failed && !row.answer.empty()) {
      EXPECT_NE(s.state.tree.notice->render(ui::kChinese), row.english);  // the failure speaks the user's language
    } else {
      EXPECT_EQ(s.state.tree.notice->render(ui::kChinese), row.english);  // done notices stay in English
    }
    EXPECT_EQ(listed(s).empty(), row.failed);  // only a saved file reloads the tree
    if (row.written) {
      EXPECT_EQ(read_text(*row.written), "# notes\n");
    } else {
      EXPECT_EQ(read_text(saves / "old.md"), "old");
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(saves)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    const bool copied = row.written && row.written->filename() == "copy.md";
    const std::vector<std::string> expected = copied ? std::vector<std::string>{"copy.md", "old.md"} : std::vector<std::string>{"old.md"};
    EXPECT_EQ(names, expected);
    if (copied) fs::remove(saves / "copy.md");
  }
  EXPECT_FALSE(fs::exists(base / "Downloads"));
}

TEST(FilePreviewSlice, PagesLoadOneAtATimeAndCopyNeedsText) {
  Slice s;
  s.state.file_preview = FilePreview{};
  auto& p = *s.state.file_preview;
  p.scope = "s1";
  p.path = "/w/big.txt";
  p.lines_loaded = 800;
  s.run(ff::preview_load_more, msg::FilePreviewLoadMore());
  const auto commands = s.effects.host_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* read = std::get_if<protocol::cmd::ReadFilePage>(&commands[0]);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->offset, 801.0);
  EXPECT_EQ(read->limit, 400.0);
  EXPECT_TRUE(s.state.file_preview->loading);
  s.run(ff::preview_load_more, msg::FilePreviewLoadMore());  // still loading: ignored
  EXPECT_EQ(s.effects.host_commands().size(), 1u);

  s.effects.take();
  s.run(ff::preview_copy_text, msg::FilePreviewCopyText());
  EXPECT_TRUE(s.effects.effects().empty());  // nothing to copy
  s.state.file_preview->text = "abc";
  s.run(ff::preview_copy_text, msg::FilePreviewCopyText());
  ASSERT_EQ(s.effects.effects().size(), 1u);
  EXPECT_EQ(std::get<effect::CopyText>(s.effects.effects()[0]).text, "abc");
  EXPECT_EQ(std::get<effect::CopyText>(s.effects.effects()[0]).confirmation.render(ui::kEnglish), "content copied");

  s.run(ff::preview_source_toggled, msg::FilePreviewSourceToggled());
  EXPECT_TRUE(s.state.preview_source_by_path.at("/w/big.txt"));
  s.state.file_preview->is_attachment = true;
  s.run(ff::preview_open_externally, msg::FilePreviewOpenExternally(true));
  EXPECT_EQ(worded(s.state.tree.notice, s.facts.language), "attachments have no file path");
}

// The preview's text is read-only: moves and selections apply, every editing action is dropped.
TEST(FilePreviewSlice, TheTextTakesSelectionsButNoEdits) {
  using Kind = toolkit::EditorAction::Kind;
  Slice s;
  s.run(ff::preview_editor_action, msg::FilePreviewEditorAction(toolkit::EditorAction{}));  // no preview: dropped
  s.state.file_preview = FilePreview{};
  s.state.file_preview->text = "alpha beta";
  s.run(ff::preview_editor_action, msg::FilePreviewEditorAction(toolkit::EditorAction{}));  // no content yet
  s.state.file_preview->content = toolkit::EditorContent("alpha beta");
  auto& content = *s.state.file_preview->content;
  auto action = [](Kind kind, std::string text = {}) {
    toolkit::EditorAction a;
    a.kind = kind;
    a.text = std::move(text);
    return a;
  };
  s.run(ff::preview_editor_action, msg::FilePreviewEditorAction(action(Kind::SelectAll)));
  EXPECT_EQ(content.selection(), "alpha beta");
  for (auto kind : {Kind::Insert, Kind::Paste, Kind::Enter, Kind::Backspace, Kind::Delete, Kind::Cut}) {
    s.run(ff::preview_editor_action, msg::FilePreviewEditorAction(action(kind, "x")));
    EXPECT_EQ(content.text(), "alpha beta") << static_cast<int>(kind);
  }
  EXPECT_EQ(content.selection(), "alpha beta");  // the selection survived the dropped edits
  toolkit::EditorAction home = action(Kind::Move);
  home.motion = toolkit::Motion::DocumentStart;
  s.run(ff::preview_editor_action, msg::FilePreviewEditorAction(home));
  EXPECT_EQ(content.cursor(), 0u);
  EXPECT_TRUE(content.selection().empty());
  EXPECT_TRUE(s.effects.effects().empty());
}

// Where a task's scroll operations put the reader's two columns (content far taller than the
// 100-unit view, so no offset is clamped): by column id.
std::map<std::string, float> scrolled(const toolkit::Task& task) {
  std::map<std::string, float> out;
  for (const auto& action : task.actions()) {
    const auto* op = std::get_if<toolkit::act::Operate>(&action->what);
    if (!op) continue;
    auto operation = op->make();
    for (const std::string id : {"markdown-reader", "markdown-reader-toc"}) {
      toolkit::ScrollState st;
      st.y.value = -1;
      operation->scrollable(&id, st, toolkit::Rect(0, 0, 100, 100), toolkit::Size{100, 10000});
      if (st.y.value != -1) out[id] = st.y.value;
    }
  }
  return out;
}

toolkit::Task run_reader(Slice& s, const toolkit::LayoutQuery& laid, toolkit::Task (*handler)(FilesSlice&, Context&, Message&),
                         Message m) {
  Context context{s.facts, s.ask, s.services, s.effects, s.overlay, laid};
  return handler(s.state, context, m);
}

// The heights the layout gave the widgets named by `id(0)`, `id(1)`, ….
void measured(toolkit::FixedLayout& laid, std::string (*id)(std::size_t), const std::vector<float>& heights) {
  for (std::size_t i = 0; i < heights.size(); ++i) laid.map().set(id(i), toolkit::Rect(0, 0, 200, heights[i]));
}

// A reader over text before its first heading and three headings: sections 40, 100, 200 and 50
// units tall start at 18, 68, 178 and 388; the entries are 20 units tall in a 40-unit column.
TEST(ReaderSlice, TheContentsFollowTheDocumentAndAChosenHeadingScrollsToIt) {
  Slice s;
  auto layout = std::make_shared<MarkdownReaderState>(make_markdown_reader(
      "/w/guide.md", "intro\n\n# One\n\ntext\n\n## Two\n\nmore\n\n# Three\n\nend", 0, true, MarkdownSource::FilePreview));
  ASSERT_EQ(layout->sections.size(), 4u);
  ASSERT_EQ(layout->toc.size(), 3u);
  s.state.code_view = CodeView{};
  s.state.code_view->layout = layout;
  auto& view = *s.state.code_view;
  toolkit::FixedLayout laid;

  // Nothing measured yet: a chosen heading does nothing and scrolling keeps the first entry.
  EXPECT_TRUE(run_reader(s, laid, ff::reader_heading_selected, msg::ReaderHeadingSelected(1)).empty());
  EXPECT_TRUE(run_reader(s, laid, ff::reader_scrolled, msg::ReaderScrolled(500)).empty());
  EXPECT_EQ(view.heading, 0u);
  EXPECT_EQ(view.scroll, 500);

  measured(laid, reader_section_id, {40, 100, 200, 50});
  measured(laid, reader_toc_entry_id, {20, 20, 20});
  EXPECT_EQ(ff::reader_section_top(*layout, laid, 0), 68.0f);  // below the leading section
  EXPECT_EQ(ff::reader_section_top(*layout, laid, 2), 388.0f);
  EXPECT_EQ(ff::reader_section_top(*layout, laid, 3), std::nullopt);
  // The contents column's own height is not known yet: the entry moves, the column does not.
  EXPECT_TRUE(run_reader(s, laid, ff::reader_scrolled, msg::ReaderScrolled(160)).empty());
  EXPECT_EQ(view.heading, 1u);
  laid.map().set(kReaderTocViewportId, toolkit::Rect(0, 0, 200, 40));

  struct Row {
    float offset;
    std::size_t entry;
    std::map<std::string, float> scrolls;
  };
  for (const auto& row : {Row{0, 0, {}},  // no section starts within 24 units of the top: the first entry
                          Row{44, 0, {}},  // 68 is within 24 of 44
                          Row{160, 1, {{"markdown-reader-toc", 2}}},  // entry 1 (22..42) shows to its bottom
                          Row{170, 1, {}},  // the same entry: nothing more
                          Row{400, 2, {{"markdown-reader-toc", 24}}},
                          Row{0, 0, {{"markdown-reader-toc", 0}}}}) {  // back up: the column scrolls up to it
    auto task = run_reader(s, laid, ff::reader_scrolled, msg::ReaderScrolled(row.offset));
    EXPECT_EQ(view.heading, row.entry) << row.offset;
    EXPECT_EQ(scrolled(task), row.scrolls) << row.offset;
  }

  // Choosing an entry scrolls the document 6 units above its section and the contents to it.
  auto task = run_reader(s, laid, ff::reader_heading_selected, msg::ReaderHeadingSelected(2));
  EXPECT_EQ(view.heading, 2u);
  EXPECT_EQ(scrolled(task), (std::map<std::string, float>{{"markdown-reader", 382}, {"markdown-reader-toc", 24}}));
  task = run_reader(s, laid, ff::reader_heading_selected, msg::ReaderHeadingSelected(3));  // no such entry
  EXPECT_TRUE(task.empty());
  EXPECT_EQ(view.heading, 2u);

  // A document that starts with its heading: the first section is at 18, the jump goes to 12.
  auto first = std::make_shared<MarkdownReaderState>(make_markdown_reader("/w/a.md", "# Top\n\ntext", 0, true, MarkdownSource::FilesPane));
  laid.map().clear();  // a new document is laid out anew
  measured(laid, reader_toc_entry_id, {20});
  s.state.code_view->layout = first;
  task = run_reader(s, laid, ff::reader_heading_selected, msg::ReaderHeadingSelected(0));
  EXPECT_EQ(scrolled(task), (std::map<std::string, float>{{"markdown-reader", 12}}));
  EXPECT_EQ(s.state.code_view->heading, 0u);

  // Without headings there are no entries: scrolling never moves the highlight.
  auto plain = std::make_shared<MarkdownReaderState>(make_markdown_reader("/w/b.md", "just text\n\nmore", 0, true, MarkdownSource::FilesPane));
  laid.map().clear();
  measured(laid, reader_section_id, {300});
  s.state.code_view->layout = plain;
  EXPECT_TRUE(run_reader(s, laid, ff::reader_scrolled, msg::ReaderScrolled(250)).empty());
  EXPECT_EQ(s.state.code_view->heading, 0u);

  // With the reader closed both do nothing.
  s.state.code_view.reset();
  EXPECT_TRUE(run_reader(s, laid, ff::reader_scrolled, msg::ReaderScrolled(10)).empty());
  EXPECT_TRUE(run_reader(s, laid, ff::reader_heading_selected, msg::ReaderHeadingSelected(0)).empty());
}

TEST(FilesPaneSlice, LinkPathsResolveAndTheParentStopsAtTheBase) {
  struct Row {
    std::string target;
    std::optional<std::string> base;
    std::string expected;
  };
  for (const auto& row : std::vector<Row>{{"", "/w", ""},
                                          {"./src/a.md", "/w/", "/w/src/a.md"},
                                          {"src/a.md", "/w//", "/w/src/a.md"},
                                          {"/etc/passwd", "/w", "/etc/passwd"},
                                          {"file:///etc/passwd", "/w", "file:///etc/passwd"},
                                          {"C:\\x", "/w", "C:\\x"},
                                          {"../../x", "/w", "/w/../../x"},
                                          {"a.md", std::nullopt, "a.md"},
                                          {"a.md", "", "a.md"}})
    EXPECT_EQ(ff::resolve_link_path(row.target, row.base), row.expected) << row.target;

  struct Up {
    std::string folder, base, asked;
  };
  for (const auto& up : std::vector<Up>{{"/w/src/lib", "/w", "/w/src"},
                                        {"/w/src", "/w/", "/w"},
                                        {"/w", "/w", "/w"},
                                        {"/w2/x", "/w", "/w"},
                                        {"/w//src//", "/w", "/w"}}) {
    Slice s;
    s.facts.selected_session = "s1";
    s.state.pane.folder = up.folder;
    s.state.pane.base = up.base;
    s.run(ff::pane_parent_folder, msg::FilePreviewParentFolder());
    ASSERT_EQ(s.effects.host_commands().size(), 1u) << up.folder;
    EXPECT_EQ(std::get<protocol::cmd::ListDirectory>(s.effects.host_commands()[0]).path, up.asked) << up.folder;
  }
}

TEST(FilesPaneSlice, OpenLinkReadsThroughTheHostAndCopyFilePutsItsAddress) {
  struct Row {
    std::string target;
    bool fetch, read, card;
  };
  for (const auto& row : std::vector<Row>{{"a.md", false, true, false},
                                          {"pic.PNG", true, false, false},
                                          {"report.pdf", false, false, true},
                                          {"file:///etc/passwd", false, true, false}}) {
    Slice s;
    s.facts.selected_session = "s1";
    s.run(ff::pane_open_link, msg::FilePreviewOpenLink(row.target));
    const auto commands = s.effects.host_commands();
    EXPECT_EQ(s.state.pane.open, 1);
    EXPECT_EQ(!commands.empty() && std::holds_alternative<protocol::cmd::FetchFile>(commands[0]), row.fetch) << row.target;
    EXPECT_EQ(!commands.empty() && std::holds_alternative<protocol::cmd::ReadWorkspaceFile>(commands[0]), row.read) << row.target;
    EXPECT_EQ(s.state.pane.external.has_value(), row.card) << row.target;
    EXPECT_EQ(s.state.pane.loading, !row.card);
  }

  Slice s;
  s.state.pane.requested = "/w/My Notes/ü.md";
  s.run(ff::pane_copy_file, msg::FilePreviewCopyFile());
  ASSERT_EQ(s.effects.effects().size(), 1u);
  const auto& copied = std::get<effect::CopyText>(s.effects.effects()[0]);
  EXPECT_EQ(copied.text, "file:///w/My%20Notes/%C3%BC.md");
  EXPECT_EQ(copied.confirmation.render(ui::kEnglish), "file copied; paste it in the file manager");
  s.effects.take();
  s.state.pane.requested = "rel.md";
  s.run(ff::pane_copy_file, msg::FilePreviewCopyFile());
  EXPECT_EQ(s.status(0), "copy failed: not an absolute path: rel.md");
}

TEST(FilesPaneSlice, WatchToggleStartsOnTheShownFolderAndStops) {
  Slice s;
  s.facts.selected_session = "s1";
  s.state.pane.base = "/w";
  s.run(ff::dir_watch_toggle, msg::DirWatchToggle());
  EXPECT_TRUE(s.state.pane.watch_active);
  EXPECT_EQ(s.status(0), "watching /w");
  EXPECT_EQ(std::get<protocol::cmd::WatchDirectory>(s.effects.host_commands()[0]).path, "/w");
  s.effects.take();
  s.run(ff::dir_watch_toggle, msg::DirWatchToggle());
  EXPECT_FALSE(s.state.pane.watch_active);
  EXPECT_EQ(s.status(1), "directory watch stopped");
}

}  // namespace
}  // namespace veknative::app
