// A dialog's keys do what its buttons do: Escape on the git error dialog puts it away as its Close
// does (the failure stays to be shown again from the branch panel), and the sharing panel closes
// on Escape as by its close chip and starts sharing on Enter as by its gold "Start sharing".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/collab/parts.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "root_fixtures.hpp"

namespace veknative::app {
namespace {

using toolkit::NamedKey;

Message key(NamedKey named) {
  return msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{named, ""}, 0, named == NamedKey::Enter ? "\r" : ""}));
}

struct KeyAsButton {
  const char* name;
  std::function<void(App&)> open;
  Message button;
  NamedKey key;
  std::function<std::string(const App&)> state;  // what the button changes, in words
};

TEST(DialogKeys, EachKeyDoesWhatItsButtonDoes) {
  const auto git_state = [](const App& a) {
    std::string s = a.git.git_failure_dialog ? "dialog open" : "dialog closed";
    if (a.git.closed_failure) s += "; Branches shows why: " + a.git.closed_failure->error;
    if (a.window.status_notice) s += "; line: " + a.window.status_notice->text.render(UiLanguage::English);
    return s;
  };
  const auto share_state = [](const App& a) {
    std::string s = overlay_is<overlay::SharePanel>(a.overlay) ? "panel open" : "panel closed";
    if (const auto& p = a.collab_panel.panel) {
      s += "; phase " + std::to_string(static_cast<int>(p->phase));
      if (p->notice) s += "; " + collab_feature::notice_text(UiLanguage::English, *p->notice);
    }
    return s;
  };
  const auto open_git = [](App& a) { testing::overlay_cases()[1].open(a); };
  const auto open_share = [](App& a) {
    testing::overlay_cases()[18].open(a);
    SharePanelState panel;
    panel.workspace_id = "w1";
    panel.workspace_path = "/w";
    panel.title = "w";
    a.collab_panel.panel = panel;
  };
  using Kind = collab_feature::Kind;
  const KeyAsButton cases[] = {
      {"git error dialog, Escape as Close", open_git, msg::GitErrorClose(), NamedKey::Escape, git_state},
      {"git error dialog, Enter as Close", open_git, msg::GitErrorClose(), NamedKey::Enter, git_state},
      {"sharing panel, Escape as its close chip", open_share, collab_feature::panel_msg(Kind::Close), NamedKey::Escape, share_state},
      {"sharing panel, Enter as Start sharing", open_share, collab_feature::panel_msg(Kind::StartSharing), NamedKey::Enter, share_state},
  };
  for (const auto& c : cases) {
    testing::Harness by_button(testing::english()), by_key(testing::english());
    c.open(by_button.app());
    c.open(by_key.app());
    const std::string before = c.state(by_key.app());
    by_button.deliver(c.button);
    by_key.deliver(key(c.key));
    EXPECT_NE(c.state(by_key.app()), before) << c.name << ": the key did nothing";
    EXPECT_EQ(c.state(by_key.app()), c.state(by_button.app())) << c.name;
  }
}

}  // namespace
}  // namespace veknative::app
