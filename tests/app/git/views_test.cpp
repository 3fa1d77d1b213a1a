// The failure dialog's choice of repairs and the height of its body; both views build in both
// languages and appearances from a busy panel and each dialog kind.
#include <gtest/gtest.h>

#include "app/git/views.hpp"

namespace veknative::app {
namespace git_views_test {

using K = ::veknative::git::GitFailureKind;

GitFailureDialog dialog(GitOpKind op, K kind, std::optional<std::string> url) {
  GitFailureDialog d;
  d.operation = op;
  d.kind = kind;
  d.branch = "main";
  d.url = std::move(url);
  d.help = ::veknative::git::git_failure_help(kind, "main", false);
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
           Row{GitOpKind::Pull, K::NoUpstream, std::nullopt, std::nullopt, false, false, true},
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
  for (std::uint8_t op : {std::uint8_t{255}, std::uint8_t{1}, std::uint8_t{5}}) {
    g.branch_op = op;
    for (bool zh : {false, true})
      for (int appearance : {0, 1}) (void)git::view_branches(g, zh, ui::palette_for(appearance), 0.3f);
  }
  EXPECT_NO_THROW((void)git::view_failure_dialog(GitSlice{}, false, ui::palette_for(0), 800, 0));
  for (int k = 0; k <= 8; ++k) {
    g.git_failure_dialog = dialog(GitOpKind::Push, static_cast<K>(k), "https://u:p@forge.example/x.git");
    g.git_failure_dialog->ssh_url = "git@forge.example:x.git";
    g.git_failure_dialog->diagnosis_pending = k % 2 == 0;
    g.git_failure_dialog->status = "Could not switch to SSH: denied";
    for (bool zh : {false, true}) (void)git::view_failure_dialog(g, zh, ui::palette_for(k % 2), 800, 0.5f);
  }
}

}  // namespace git_views_test
}  // namespace veknative::app
