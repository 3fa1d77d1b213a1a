// The keyboard's road through the window's views: every control Tab stops at shows a ring where it
// stands, and Enter and Space there send what a click on it sends. The views are the body's
// overlays as their table opens them and the parts of the base that wait for the user (the agent's
// cards, the join page, the tree's trash question, the settings' new-model form); the controls are
// whatever each view puts in the Tab order, met by pressing Tab.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_operations.hpp"
#include "app/apps/state.hpp"
#include "app/collab/state.hpp"
#include "app/files/state.hpp"
#include "app/models/state.hpp"
#include "app/settings/state.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/window_payloads.hpp"
#include "app/window/view_root.hpp"
#include "model/session_model.hpp"
#include "root_fixtures.hpp"
#include "tab_stops.hpp"
#include "transcript_test_support.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

std::string said(const std::vector<toolkit::Msg>& sent) {
  std::string out;
  for (const auto& m : sent) {
    const auto* message = m.get<Message>();
    out += out.empty() ? "" : ", ";
    out += message ? std::string(message->name()) : std::string("a message the window does not take");
  }
  return out.empty() ? "nothing" : out;
}

struct KeyboardView {
  std::string name;
  std::function<void(App&)> open;
  int least_stops = 0;  // the controls the view puts in the Tab order at least
  // What no stop may send: the controls of a layer under the view, which Tab must not reach.
  std::vector<MessageKind> beneath = {};
};

void open_session(App& a) {
  a.session_model.selected_session_id = "s1";
  a.session_model.sessions.push_back(model::SessionSummary{});
  a.session_model.sessions.back().session_id = "s1";
}

std::vector<KeyboardView> keyboard_views() {
  std::vector<KeyboardView> views;
  // The dialogs and panels of the body, as their table opens them; those that must take the
  // keyboard say how many controls they put in its order at least.
  const std::map<std::string, int> must = {{"git_error_dialog", 1},   {"about_dialog", 1},     {"pairing_request_card", 2},
                                           {"queue_restore_card", 2}, {"settings_window", 2}, {"project_sharing_panel", 3}};
  for (const auto& c : testing::overlay_cases()) {
    const auto at = must.find(c.name);
    views.push_back({c.name, c.open, at == must.end() ? 0 : at->second});
  }
  // The sharing panel of a project not shared yet: its choices and its gold "Start sharing".
  for (auto& v : views)
    if (v.name == "project_sharing_panel")
      v.open = [open = v.open](App& a) {
        open(a);
        SharePanelState panel;
        panel.workspace_id = "w1";
        panel.workspace_path = "/w";
        panel.title = "w";
        a.collab_panel.panel = panel;
      };
  views.push_back({"approval_and_question_cards",
                   [](App& a) {
                     open_session(a);
                     a.session_model.approvals.push_back(model::PendingApproval{"s1", "approval/request", "ev-a", "cl-1", "bash"});
                     model::PendingQuestion q{"s1", "ev-q", "cl-1", {}};
                     q.questions.resize(1);
                     q.questions[0].question = "Which build?";
                     q.questions[0].options = {{"Release", std::nullopt}, {"Debug", std::nullopt}};
                     a.session_model.questions.push_back(q);
                     testing::prune_question_state(a);
                   },
                   // Allow once, Reject, the two options and the free answer.
                   5});
  views.push_back({"join_page", [](App& a) { a.apps.apps_page = AppsPage::GuestRoom; }, 3});
  views.push_back({"trash_question",
                   [](App& a) {
                     open_session(a);
                     auto& tree = a.files.tree;
                     tree.open = true;
                     tree.scope = "s1";
                     tree.root = "/w";
                     tree.title = "w";
                     tree.expanded = {"/w"};
                     tree.listings["/w"].entries = {{"notes.md", 1024, false}};
                     tree.pending_trash = "/w/notes.md";
                   },
                   2});
  views.push_back({"new_model_form",
                   [](App& a) {
                     a.overlay = overlay::Dialog{DialogKind::Settings};
                     a.settings.settings_section = 3;
                     a.models.model_form = providers::ModelFormState{};
                   },
                   1,
                   // The settings' navigation and close stand beside and under the form.
                   {kind::SettingsSectionSelect, kind::SettingsClose}});
  return views;
}

TEST(TabStops, EveryControlTabReachesShowsARingAndTakesEnterAndSpaceAsAClick) {
  testing::gui();
  for (const char* lang : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
    for (const KeyboardView& v : keyboard_views()) {
      testing::HarnessOptions o;
      o.env = {{"LANG", lang}};
      testing::Harness h(o);
      App& a = h.app();
      a.window_size = {1200, 800};
      v.open(a);
      const auto stops = vektest::tab_stops([&a] { return view_root(a); }, [&a] { return ui::app_theme(a.appearance); },
                                            a.window_size);
      const std::string view = v.name + " (" + lang + ")";
      EXPECT_GE(static_cast<int>(stops.size()), v.least_stops) << view << ": Tab reaches too few of its controls";
      for (std::size_t i = 0; i < stops.size(); ++i) {
        const auto& stop = stops[i];
        const std::string where = view + ", stop " + std::to_string(i + 1);
        EXPECT_FALSE(stop.ring.isNull()) << where << ": Tab moved there and the window shows nothing of it";
        for (const auto& m : stop.click) {
          const auto* message = m.get<Message>();
          for (MessageKind k : v.beneath) {
            EXPECT_FALSE(message && message->kind() == k)
                << where << ": Tab left the view for a control under it (" << message->name() << ")";
          }
        }
        if (stop.click.empty()) continue;  // a field: its keys are its own
        EXPECT_EQ(stop.enter, stop.click) << where << ": Enter sent " << said(stop.enter) << ", a click " << said(stop.click);
        EXPECT_EQ(stop.space, stop.click) << where << ": Space sent " << said(stop.space) << ", a click " << said(stop.click);
      }
    }
  }
}

// A reply's code block: its two buttons, pressed where the window draws them, send the window's
// copy of the block's code and its reader of it, as the side panes' blocks do.
TEST(TabStops, AReplysCodeBlockButtonsCopyItsCodeAndOpenTheReader) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  a.window_size = {1200, 800};
  testing::open_session_with(a, {testing::user(1, "How do I build it?"), testing::reply(2, "Run:\n\n```bash\nmake -j2\n```\n")});
  testing::ViewProbe probe(view_root(a), a.window_size);
  std::vector<Message> sent;
  for (float y = 4; y < a.window_size.height; y += 8)
    for (float x = 4; x < a.window_size.width; x += 8)
      for (auto& m : probe.press(x, y))
        if (m.kind() == kind::CodeCopy || m.kind() == kind::CodeReaderOpen) sent.push_back(std::move(m));
  const auto first = [&](MessageKind k) -> const Message* {
    for (const auto& m : sent)
      if (m.kind() == k) return &m;
    return nullptr;
  };
  const Message* copy = first(kind::CodeCopy);
  const Message* reader = first(kind::CodeReaderOpen);
  ASSERT_TRUE(copy) << "no press on the window copies the block's code";
  ASSERT_TRUE(reader) << "no press on the window opens the block's reader";
  EXPECT_EQ(copy->get<kind::CodeCopy>(), "make -j2\n");
  EXPECT_EQ(reader->get<kind::CodeReaderOpen>().code.view(), "make -j2\n");
}

}  // namespace
}  // namespace veknative::app
