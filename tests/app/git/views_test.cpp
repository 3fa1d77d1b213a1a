// The failure dialog's choice of repairs and the height of its body; both views build in both
// languages and appearances from a busy panel and each dialog kind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/git/failure_help.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/git/views.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace git_views_test {

using K = ::veknative::git::GitFailureKind;

GitFailureDialog dialog(GitOpKind op, K kind, std::optional<std::string> url) {
  GitFailureDialog d;
  d.operation = op;
  d.kind = kind;
  d.branch = "main";
  d.url = std::move(url);
  return d;
}

TEST(GitViews, RepairsOfferedByOperationKindAndUrl) {
  struct Row {
    GitOpKind op;
    K kind;
    std::optional<std::string> url;
    std::optional<std::string> ssh;
    bool credentials, ssh_form, upstream;
  };
  const std::string https = "https://forge.example/team/app.git";
  for (const Row& row : {
           Row{GitOpKind::Push, K::HttpsCredentials, https, std::nullopt, true, false, false},
           Row{GitOpKind::Push, K::RemoteUnreachable, https, std::nullopt, true, false, false},
           Row{GitOpKind::Pull, K::HttpsCredentials, std::nullopt, std::nullopt, false, false, false},
           Row{GitOpKind::Pull, K::HttpsCredentials, "git@forge.example:x.git", std::nullopt, false, false, false},
           Row{GitOpKind::Push, K::Diverged, https, "git@forge.example:team/app.git", false, true, false},
           Row{GitOpKind::Pull, K::NoUpstream, https, std::nullopt, false, false, true},
           // A repository without a remote has nothing to set an upstream on.
           Row{GitOpKind::Pull, K::NoUpstream, std::nullopt, std::nullopt, false, false, false},
           Row{GitOpKind::Delete, K::HttpsCredentials, https, "git@x:y", false, false, false},
           Row{GitOpKind::Create, K::NoUpstream, https, std::nullopt, false, false, false},
       }) {
    GitFailureDialog d = dialog(row.op, row.kind, row.url);
    d.ssh_url = row.ssh;
    EXPECT_EQ(git::offers_credentials(d), row.credentials) << static_cast<int>(row.op) << " " << static_cast<int>(row.kind);
    EXPECT_EQ(git::offers_ssh(d), row.ssh_form);
    EXPECT_EQ(git::offers_upstream(d), row.upstream);
    d.busy = true;  // a running retry hides every form
    EXPECT_FALSE(git::offers_credentials(d) || git::offers_ssh(d) || git::offers_upstream(d));
  }
  for (auto [window, body] : {std::pair{500.0f, 280.0f}, std::pair{700.0f, 400.0f}, std::pair{1000.0f, 540.0f}}) {
    EXPECT_EQ(git::failure_body_height(window), body);
  }
}

TEST(GitViews, PanelAndEveryDialogKindBuild) {
  GitSlice g;
  g.branch_list = {"main", "feature", std::string(40, 'x')};
  g.branch_notice = "pushed main";
  g.branch_notice_ok = true;
  g.push_summary = "One line\n- two\n";
  g.new_branch_input_open = true;
  g.branch_delete_pending = "feature";
  for (std::optional<GitOpKind> op : {std::optional<GitOpKind>{}, std::optional(GitOpKind::Push), std::optional(GitOpKind::Summary)}) {
    g.branch_op = op;
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese})
      for (int appearance : {0, 1}) (void)git::view_branches(g, language, ui::palette_for(appearance), 0.3f);
  }
  EXPECT_NO_THROW((void)git::view_failure_dialog(GitSlice{}, ui::UiLanguage::English, ui::palette_for(0), 800, 0));
  for (int k = 0; k <= 8; ++k) {
    g.git_failure_dialog = dialog(GitOpKind::Push, static_cast<K>(k), "https://u:p@forge.example/x.git");
    g.git_failure_dialog->ssh_url = "git@forge.example:x.git";
    g.git_failure_dialog->diagnosis_pending = k % 2 == 0;
    g.git_failure_dialog->status = "Could not switch to SSH: denied";
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) (void)git::view_failure_dialog(g, language, ui::palette_for(k % 2), 800, 0.5f);
  }
}

// A long list builds only the rows near where it is scrolled, and those rows are where the list
// shows them: pressing down the list after each scroll switches to consecutive branches starting
// with the one the offset puts at the top, and the last branch is reachable.
TEST(GitViews, LongListShowsTheRowsWhereItIsScrolled) {
  testing::offscreen_gui();
  GitSlice g;
  g.git_dir = "/repo";
  g.current_branch_text = "main";  // checked out: its row switches nowhere
  g.branch_list.push_back("main");
  for (int i = 1; i < 5000; ++i) g.branch_list.push_back(fmt::format("topic-{:04}", i));
  std::vector<std::string> switched;
  toolkit::Program program;
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* v = m.get<Message>()) {
      if (v->kind() == kind::BranchPanelScrolled) g.branch_list_scroll = v->get<kind::BranchPanelScrolled>();
      if (v->kind() == kind::BranchSwitch) switched.push_back(v->get<kind::BranchSwitch>());
    }
    return {};
  };
  program.view = [&] { return git::view_branches(g, ui::UiLanguage::English, ui::palette_for(0), 0); };
  program.theme = [] { return ui::app_theme(0); };
  toolkit::Runtime rt(program);
  rt.resize({340, 420}, 1);
  rt.start();
  auto send = [&](const toolkit::Event& e) {
    rt.dispatch(e);
    rt.process_messages();
  };
  // The branches presses at x = 80 switch to, top to bottom every 8 px, each once.
  auto pressed = [&] {
    switched.clear();
    for (float y = 0; y < 420; y += 8) {
      send(toolkit::ev::CursorMoved{{80, y}});
      send(toolkit::ev::ButtonPressed{});
      send(toolkit::ev::ButtonReleased{});
    }
    std::vector<std::string> names;
    for (auto& n : switched)
      if (names.empty() || names.back() != n) names.push_back(n);
    return names;
  };
  struct Row {
    float wheel_px;  // scrolled down by this much more
    int top;         // the branch number the offset puts at the top of the list
  };
  for (const Row& row : {Row{0, 1}, Row{40 * 32, 40}, Row{(2500 - 40) * 32 + 16, 2500}, Row{1e7f, 4991}}) {
    send(toolkit::ev::CursorMoved{{80, 120}});
    if (row.wheel_px > 0) send(toolkit::ev::WheelScrolled{false, 0, -row.wheel_px});
    const auto span = git::branch_rows_in_view(g.branch_list.size(), g.branch_list_scroll);
    EXPECT_LT(span.last - span.first, 100u) << row.top;
    const auto names = pressed();
    ASSERT_GE(names.size(), 8u) << row.top;
    // The first row may be the one half scrolled out of view; main itself (current) switches nothing.
    const int first = std::stoi(names.front().substr(6));
    EXPECT_LE(std::abs(first - row.top), 1) << names.front();
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(names[i], fmt::format("topic-{:04}", first + static_cast<int>(i)));
    if (row.top > 4000) {
      EXPECT_EQ(names.back(), "topic-4999");
    }
  }
}

// The picture of `element` on the window's background, under artefacts/git_dialogs/<name>.png.
QImage git_picture(toolkit::Element element, toolkit::Size size, int appearance, const std::string& name) {
  const ui::Palette& p = ui::palette_for(appearance);
  toolkit::Element view = toolkit::container(std::move(element))
                              .width(toolkit::Length::fill())
                              .height(toolkit::Length::fill())
                              .center()
                              .style(toolkit::BoxStyle{.background = p.background});
  return testing::save_artefact(view, size, appearance, "git_dialogs", name, 1);
}

// The panel's states and each dialog kind as git reports it, in both languages and appearances,
// kept as pictures under artefacts/git_dialogs for review: the failure classified from its text,
// the remote shown without the token it was configured with, and the repairs each kind offers.
TEST(GitViews, PanelAndEveryDialogKindPictured) {
  GitSlice full;
  full.branch_list = {"main", "feature/login", "release/1.2", std::string(40, 'x')};
  full.branch_notice = "pushed feature/login";
  full.branch_notice_ok = true;
  full.push_summary = "Adds the login form.\n- validates the e-mail address\n- keeps the session";
  full.new_branch_input_open = true;
  full.new_branch_name = "feature/search";
  full.branch_delete_pending = "release/1.2";
  GitSlice failed;
  failed.branch_error = "fatal: not a git repository (or any of the parent directories): .git";
  GitSlice loading;
  loading.branch_listing = true;
  GitSlice busy = full;
  busy.new_branch_input_open = false;
  busy.branch_delete_pending.reset();
  busy.branch_op = GitOpKind::Summary;
  GitSlice long_list;
  long_list.branch_list.push_back("main");
  for (int i = 1; i < 14; ++i) long_list.branch_list.push_back(fmt::format("feature/topic-{}", i));
  for (const auto& [name, g] : {std::pair{"panel", &full}, std::pair{"panel_long_list", &long_list},
                                std::pair{"panel_not_a_repository", &failed},
                                std::pair{"panel_loading", &loading}, std::pair{"panel_summarizing", &busy}})
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese})
      for (int appearance : {0, 1}) {
        const QImage picture = git_picture(git::view_branches(*g, language, ui::palette_for(appearance), 0.2f), {420, 640},
                                           appearance, fmt::format("{}_{}_{}", name, language == ui::UiLanguage::Chinese ? "zh" : "en", appearance ? "light" : "dark"));
        EXPECT_FALSE(picture.isNull());
      }

  struct Case {
    const char* name;
    GitOpKind op;
    const char* error;
    K kind;
    const char* url;
  };
  const char* https = "https://dev:s3cr3t-token@forge.example/team/parser.git";
  const Case cases[] = {
      {"credentials", GitOpKind::Pull,
       "fatal: could not read Username for 'https://forge.example': terminal prompts disabled", K::HttpsCredentials, https},
      {"ssh_key", GitOpKind::Push, "git@forge.example: Permission denied (publickey).\nfatal: Could not read from remote repository.",
       K::SshAuth, "git@forge.example:team/parser.git"},
      {"no_upstream", GitOpKind::Pull,
       "There is no tracking information for the current branch.\nPlease specify which branch you want to merge with.",
       K::NoUpstream, https},
      {"diverged", GitOpKind::Push,
       " ! [rejected]        release/1.2 -> release/1.2 (non-fast-forward)\nerror: failed to push some refs to "
       "'https://dev:s3cr3t-token@forge.example/team/parser.git'",
       K::Diverged, https},
      {"conflict", GitOpKind::Pull, "CONFLICT (content): Merge conflict in notes.txt\nAutomatic merge failed; fix conflicts "
       "and then commit the result.", K::Conflict, https},
      {"unreachable", GitOpKind::Pull, "remote: Repository not found.\nfatal: repository 'https://forge.example/x.git/' not found",
       K::RemoteUnreachable, https},
      {"rejected", GitOpKind::Push, "remote: release branches are frozen\n ! [remote rejected] release/1.2 -> release/1.2 "
       "(pre-receive hook declined)", K::RemoteRejected, nullptr},
      {"not_merged", GitOpKind::Delete, "error: the branch 'old-spike' is not fully merged.\nIf you are sure you want to "
       "delete it, run 'git branch -D old-spike'.", K::NotMerged, nullptr},
      {"other", GitOpKind::Create, "fatal: cannot lock ref 'refs/heads/x': unable to create lock file", K::Other, nullptr},
  };
  for (const Case& c : cases) {
    GitSlice g;
    GitFailureDialog d;
    d.operation = c.op;
    d.branch = c.op == GitOpKind::Delete ? "old-spike" : "release/1.2";
    d.error = c.error;
    d.kind = ::veknative::git::classify_git_error(d.error);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    d.remote = "origin";
    if (c.url) d.url = c.url;
    if (d.url) d.ssh_url = git::ssh_url_from_remote(*d.url);
    if (d.kind == K::Conflict) d.diagnosis_pending = true;
    g.git_failure_dialog = d;
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese})
      for (int appearance : {0, 1}) {
        const QImage picture = git_picture(git::view_failure_dialog(g, language, ui::palette_for(appearance), 900, 0.2f),
                                           {760, 900}, appearance,
                                           fmt::format("{}_{}_{}", c.name, language == ui::UiLanguage::Chinese ? "zh" : "en", appearance ? "light" : "dark"));
        EXPECT_FALSE(picture.isNull());
      }
  }
}

TEST(GitFailureHelp, HelpCardsFillTheBranchAndKeepCommandsAcrossLanguages) {
  for (int k = 0; k <= 8; ++k) {
    const auto kind = static_cast<::veknative::git::GitFailureKind>(k);
    const auto en = app::git::git_failure_help(kind, "feat/x", ui::UiLanguage::English);
    const auto chinese = app::git::git_failure_help(kind, "feat/x", ui::UiLanguage::Chinese);
    SCOPED_TRACE(en.title);
    EXPECT_EQ(en.commands, chinese.commands);
    EXPECT_NE(en.title, chinese.title);
    EXPECT_EQ(en.steps.size(), chinese.steps.size());
    EXPECT_EQ(std::make_tuple(en.needs_credentials, en.suggest_ssh, en.needs_upstream),
              std::make_tuple(chinese.needs_credentials, chinese.suggest_ssh, chinese.needs_upstream));
  }
  const auto not_merged = app::git::git_failure_help(::veknative::git::GitFailureKind::NotMerged, "feat/x", ui::UiLanguage::Chinese);
  EXPECT_EQ(not_merged.commands, (std::vector<std::string>{"git branch -d feat/x"}));
  EXPECT_EQ(not_merged.title, "分支还有未合并的提交");
  const auto upstream = app::git::git_failure_help(::veknative::git::GitFailureKind::NoUpstream, "b", ui::UiLanguage::English);
  EXPECT_EQ(upstream.commands, (std::vector<std::string>{"git branch --set-upstream-to=origin/b b"}));
  EXPECT_EQ(upstream.steps, (std::vector<std::string>{"Set origin/<branch> as the upstream"}));
  EXPECT_TRUE(upstream.needs_upstream);
  const auto https = app::git::git_failure_help(::veknative::git::GitFailureKind::HttpsCredentials, "b", ui::UiLanguage::English);
  EXPECT_TRUE(https.needs_credentials && https.suggest_ssh && !https.needs_upstream);
  EXPECT_EQ(app::git::git_failure_help(::veknative::git::GitFailureKind::SshAuth, "b", ui::UiLanguage::English).commands,
            (std::vector<std::string>{"ssh -T git@github.com"}));
}

// The dialog's badge is the amber shield: the picture of the badge is the shield's, not another
// icon's drawn in the same box.
TEST(GitViews, FailureDialogBadgeIsTheShield) {
  const ui::Palette& p = ui::palette_for(0);
  GitSlice g;
  g.git_failure_dialog = dialog(GitOpKind::Push, K::Diverged, std::nullopt);
  testing::ViewProbe probe(git::view_failure_dialog(g, ui::UiLanguage::English, p, 900, 0), {760, 900});
  // mouse area > card > column > title margin > title row > badge
  toolkit::Point at{0, 0};
  const toolkit::Node* n = &probe.layout();
  for (int depth = 0; depth < 5; ++depth) {
    ASSERT_FALSE(n->children.empty());
    n = &n->children.front();
    at = at + n->pos;
  }
  ASSERT_EQ(n->size.width, 32);
  const QImage shown = probe.render().copy(static_cast<int>(at.x), static_cast<int>(at.y), 32, 32);
  auto badge = [&](ui::IconKind kind) {
    toolkit::Element b = toolkit::container(ui::icon(kind, 16, p.amber))
                             .width(toolkit::Length::fixed(32))
                             .height(toolkit::Length::fixed(32))
                             .center()
                             .style(toolkit::BoxStyle{.background = p.amber.scale_alpha(0.1f), .border = toolkit::Border::rounded(10)});
    toolkit::Element on_card = toolkit::container(std::move(b)).style(toolkit::BoxStyle{.background = p.hover});
    testing::ViewProbe one(std::move(on_card), {32, 32});
    return one.render().copy(0, 0, 32, 32);
  };
  auto distance = [&](const QImage& other) {
    long sum = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const QColor a = shown.pixelColor(x, y), b = other.pixelColor(x, y);
        sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
      }
    return sum;
  };
  EXPECT_LT(distance(badge(ui::IconKind::Shield)), distance(badge(ui::IconKind::Info)));
}

}  // namespace git_views_test
}  // namespace veknative::app
