// Inputs that open take the focus, Enter acts on the focused input only, and Escape closes the
// sidebar's search before what lies under it; a closed search keeps its results.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/settings/messages.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "session_view_probe.hpp"
#include "toolkit/runtime/task_impl.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::app {
namespace focus_enter_test {

namespace cmd = protocol::cmd;
using toolkit::NamedKey;

Message press_enter(std::uint32_t mods = 0) {
  return msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{NamedKey::Enter, ""}, mods, ""}));
}

// The widget operations of a task, played against a tree whose only focusable input is `focused`
// (focused when `has_focus`): the ids that would take the focus and the messages the operations give.
struct Played {
  std::vector<std::string> focus_to;
  std::vector<Message> messages;
};
Played play(const toolkit::Task& task, const std::vector<std::string>& inputs, const std::string& focused = {}) {
  Played out;
  for (const auto& action : task.actions()) {
    const auto* op = std::get_if<toolkit::act::Operate>(&action->what);
    if (!op) continue;
    auto operation = op->make();
    for (const auto& id : inputs) {
      bool f = id == focused;
      operation->focusable(&id, f);
      if (f && id != focused) out.focus_to.push_back(id);
    }
    if (!op->result) continue;
    if (auto m = op->result(*operation))
      if (auto* message = m->get<Message>()) out.messages.push_back(*message);
  }
  return out;
}

const std::vector<std::string> kInputs = {"composer-editor", "sidebar-search", "rename-input"};

struct FocusWindow {
  testing::Harness h;
  FocusWindow() : h(testing::quiet_options()) {
    h.tick();
    h.inject(testing::connected());
    h.inject(testing::session_list({"s1"}));
    h.tick();
    model::set_selected_session(h.app().session_model, "s1");
    swap_draft(h.app().composer, std::string("s1"));
    h.take_commands();
  }
  App& app() { return h.app(); }
};

TEST(FocusAndEnter, OpenedInputsTakeTheFocus) {
  FocusWindow w;
  EXPECT_EQ(play(w.h.dispatch(msg::SidebarSearchToggle()), kInputs).focus_to, std::vector<std::string>{"sidebar-search"});
  EXPECT_EQ(play(w.h.dispatch(msg::RenameStart()), kInputs).focus_to, std::vector<std::string>{"rename-input"});
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::SessionRename);
  w.h.deliver(msg::SettingsClose());
  w.app().session_model.workspaces.push_back(model::WorkspaceView{});
  w.app().session_model.workspaces.back().workspace_id = "w1";
  EXPECT_EQ(play(w.h.dispatch(msg::WorkspaceRenameStart(std::string("w1"))), kInputs).focus_to,
            std::vector<std::string>{"rename-input"});
}

TEST(FocusAndEnter, EnterSendsOnlyFromTheComposerWhileTheSearchIsOpen) {
  FocusWindow w;
  w.app().composer.composer_editor.set_text("hello");
  w.h.deliver(msg::SidebarSearchToggle());
  ASSERT_TRUE(w.app().sessions.sidebar_search_open);

  // Enter in the search field: nothing is sent, the prompt stays.
  auto task = w.h.dispatch(press_enter());
  EXPECT_TRUE(play(task, kInputs, "sidebar-search").messages.empty());
  // Enter in the composer: the prompt goes out (Ctrl: the other way of sending).
  auto sent = play(task, kInputs, "composer-editor").messages;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind(), kind::ComposerSend);
  sent = play(w.h.dispatch(press_enter(toolkit::kCtrl)), kInputs, "composer-editor").messages;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind(), kind::ComposerSendAlternate);
  w.h.deliver(sent[0]);
  EXPECT_FALSE(testing::commands_of<cmd::SendPrompt>(w.h.take_commands()).empty());

  // Enter in the rename field is the field's own (it saves); it never sends the composer's text.
  w.app().composer.composer_editor.set_text("second");
  w.h.deliver(msg::RenameStart());
  EXPECT_TRUE(play(w.h.dispatch(press_enter()), kInputs, "rename-input").messages.empty());
  EXPECT_TRUE(testing::commands_of<cmd::SendPrompt>(w.h.take_commands()).empty());
}

TEST(FocusAndEnter, EscapeClosesTheSearchAndItsResultsStay) {
  FocusWindow w;
  App& app = w.app();
  w.h.deliver(msg::SidebarSearchToggle());
  w.h.deliver(msg::SessionSearchInput("deploy"));
  app.session_model.search_results = {{"s1", "the deploy script"}};
  EXPECT_TRUE(views::view_search_results(app, ui::palette_for(false)));

  w.h.deliver(press_enter());
  w.h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{NamedKey::Escape, ""}, 0, ""})));
  EXPECT_FALSE(app.sessions.sidebar_search_open);
  // Closed, the search keeps its query and what it found.
  EXPECT_EQ(app.sessions.session_search_text, "deploy");
  EXPECT_TRUE(views::view_search_results(app, ui::palette_for(false)));
  // Opened again it shows the same query; emptying it removes the results.
  w.h.deliver(msg::SidebarSearchToggle());
  EXPECT_EQ(app.sessions.session_search_text, "deploy");
  w.h.deliver(msg::SessionSearchInput(""));
  EXPECT_FALSE(views::view_search_results(app, ui::palette_for(false)));
}

}  // namespace focus_enter_test
}  // namespace veknative::app
