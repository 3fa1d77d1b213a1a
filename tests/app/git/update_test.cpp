// The branch panel's handler on its own: the git record after a toggle, read through the git port
// and the App's answer for the working folder.
#include <gtest/gtest.h>

#include "app/core/services.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

struct Folder : Queries {
  std::optional<std::string> folder;
  std::optional<std::string> working_folder() const override { return folder; }
};

struct FakeGit : GitInfo {
  std::optional<std::string> current_branch(const std::string&) const override { return "feature"; }
  Result<std::string> local_branch_names(const std::string& folder) const override {
    if (folder == "/broken") return err("git branches: not a repository");
    return std::string("zeta\n  main\nfeature\n\n");
  }
};

struct Panel {
  GitSlice state;
  CoreFacts facts;
  Folder ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  Panel() { services.git = std::make_shared<FakeGit>(); }
  // Toggles the panel; the listing it starts runs here and its answer is handled.
  void toggle() {
    Context context{facts, ask, services, effects, overlay};
    Message message = msg::BranchPanelToggle();
    git::branch_panel_toggle(state, context, message);
    for (auto& e : effects.take()) {
      ASSERT_TRUE(std::holds_alternative<toolkit::Task>(e));
      testing::TaskRunner runner;
      for (auto& answer : runner.run(std::get<toolkit::Task>(e))) git::git_task_finished(state, context, answer);
      ++listings;
    }
  }
  int listings = 0;
};

TEST(GitSlice, BranchPanelListsTheFolderCurrentBranchFirstAndClosesClean) {
  Panel p;
  p.ask.folder = "/repo";
  p.facts.window = {1000, 700};
  p.toggle();
  EXPECT_TRUE(overlay_is<overlay::BranchPanel>(p.overlay));
  EXPECT_EQ(p.state.git_dir, "/repo");
  EXPECT_EQ(p.state.current_branch_text, "feature");
  EXPECT_EQ(p.state.branch_list, (std::vector<std::string>{"feature", "main", "zeta"}));
  EXPECT_FALSE(p.state.branch_error);
  EXPECT_EQ(overlay_anchor(p.overlay)->x, 700.0f);  // no pointer seen yet: near the top right
  EXPECT_EQ(overlay_anchor(p.overlay)->y, 64.0f);
  EXPECT_EQ(p.listings, 1);
  EXPECT_FALSE(p.state.branch_listing);
  EXPECT_TRUE(p.effects.effects().empty());

  p.toggle();
  EXPECT_FALSE(overlay_is<overlay::BranchPanel>(p.overlay));
  EXPECT_TRUE(p.state.branch_list.empty());
  EXPECT_FALSE(p.state.git_dir);

  // Another overlay that takes the panel's place leaves its lines behind; the panel opened again
  // starts clean all the same.
  p.toggle();
  p.state.push_summary = "3 commits";
  p.state.branch_notice = "pushed";
  p.state.branch_delete_pending = "zeta";
  p.overlay = overlay::PlusMenu{};
  p.toggle();
  EXPECT_TRUE(overlay_is<overlay::BranchPanel>(p.overlay));
  EXPECT_FALSE(p.state.push_summary);
  EXPECT_FALSE(p.state.branch_notice);
  EXPECT_FALSE(p.state.branch_delete_pending);
  EXPECT_EQ(p.state.branch_list, (std::vector<std::string>{"feature", "main", "zeta"}));
}

TEST(GitSlice, BranchPanelShowsWhyThereIsNoList) {
  for (std::optional<std::string> folder : {std::optional<std::string>(), std::optional<std::string>("/broken")}) {
    Panel p;
    p.ask.folder = folder;
    p.facts.cursor = {5, 6};
    p.toggle();
    EXPECT_TRUE(overlay_is<overlay::BranchPanel>(p.overlay));
    EXPECT_TRUE(p.state.branch_list.empty());
    ASSERT_TRUE(p.state.branch_error);
    if (folder) { EXPECT_EQ(p.state.branch_error->render(ui::kEnglish), "git branches: not a repository"); }
    EXPECT_EQ(overlay_anchor(p.overlay)->x, 5.0f);
  }
}

}  // namespace
}  // namespace veknative::app
