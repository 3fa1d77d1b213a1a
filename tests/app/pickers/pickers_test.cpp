// The composer's model picker, run headless against the fake Host link: opening it, its "New
// model" button, and choosing a model for the open session or for the session being prepared.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/git/state.hpp"
#include "app/models/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

namespace cmd = protocol::cmd;

using testing::commands_of;

// One provider with a model that offers "low"/"high" and one that offers only "fast".
vek::wire::ModelCatalog two_model_catalog() {
  vek::wire::ModelCatalog c;
  c.default_ = vek::wire::ModelSelection{"acme", "big", std::nullopt};
  vek::wire::ModelProviderGroup g{"acme", "Acme", {}};
  g.models.push_back({"big", "Big", std::nullopt,
                      nlohmann::json{{"efforts", {{{"id", "low"}}, {{"id", "high"}}}}}, std::nullopt});
  g.models.push_back({"quick", "Quick", std::nullopt, nlohmann::json{{"efforts", {{{"id", "fast"}}}}}, std::nullopt});
  c.groups.push_back(std::move(g));
  return c;
}

// A connected window with session "s1" selected.
struct PickerWindow {
  PickerWindow() {
    h.emplace(testing::english());
    testing::connect_chosen(*h, {"w1"});
    h->deliver(msg::SessionOpen("s1"));
    h->take_commands();
  }
  App& app() { return h->app(); }
  std::optional<testing::Harness> h;
};

TEST(ModelPicker, OpeningClosesTheOtherPopoversAndAsksForTheCatalogue) {
  PickerWindow w;
  auto& a = w.app();
  using namespace overlay;
  a.window_size = {1000.0f, 700.0f};
  a.cursor_position = {0.0f, 0.0f};
  for (const Overlay& other : {Overlay(PlusMenu{}), Overlay(PermissionPicker{}), Overlay(ReasoningPicker{}),
                               Overlay(TitleMenu{2, {}}), Overlay(SessionMenu{"s1", {}}), Overlay(UsagePopover{}),
                               Overlay(Dialog{DialogKind::Settings})}) {
    a.overlay = other;
    a.session_model.model_catalog.reset();

    w.h->deliver(msg::ModelPickerOpen());
    EXPECT_TRUE(overlay_is<ModelPicker>(a.overlay));
    EXPECT_FALSE((overlay_is<PlusMenu, PermissionPicker, ReasoningPicker>(a.overlay)) || overlay_is<UsagePopover>(a.overlay));
    EXPECT_EQ(open_title_menu(a.overlay), 255);
    EXPECT_EQ(open_dialog(a.overlay), DialogKind::None);
    EXPECT_FALSE(overlay_is<SessionMenu>(a.overlay));
    // No pointer position yet: the picker sits at the window's bottom-right corner.
    EXPECT_EQ(overlay_anchor(a.overlay), (toolkit::Point{620.0f, 668.0f}));
    EXPECT_EQ(a.session_model.status_line, "loading model catalog…");
    EXPECT_EQ(w.h->take_command_names(), std::vector<std::string>{"LoadModelCatalog"});
  }

  // With a catalogue held and the pointer known, the picker opens there and asks again.
  a.session_model.model_catalog = two_model_catalog();
  a.session_model.status_line = "idle";
  a.cursor_position = {0.0f, 40.0f};
  w.h->deliver(msg::ModelPickerClose());
  w.h->deliver(msg::ModelPickerOpen());
  EXPECT_EQ(overlay_anchor(a.overlay), (toolkit::Point{0.0f, 40.0f}));
  EXPECT_EQ(a.session_model.status_line, "idle");
  EXPECT_EQ(w.h->take_command_names(), std::vector<std::string>{"LoadModelCatalog"});
}

// The picker opened over the branch panel takes its place: the panel's listing is dropped and the
// picker stays open.
TEST(ModelPicker, OpeningOverTheBranchPanelDropsThePanel) {
  PickerWindow w;
  auto& a = w.app();
  a.cursor_position = {30.0f, 40.0f};
  a.overlay = overlay::BranchPanel{};
  a.git.branch_list = {"main"};
  w.h->deliver(msg::ModelPickerOpen());
  EXPECT_TRUE(overlay_is<overlay::ModelPicker>(a.overlay));
  EXPECT_EQ(overlay_anchor(a.overlay), (toolkit::Point{30.0f, 40.0f}));
  EXPECT_TRUE(a.git.branch_list.empty());
  EXPECT_EQ(w.h->take_command_names(), std::vector<std::string>{"LoadModelCatalog"});
}

TEST(ModelPicker, NewModelOpensAFreshFormInTheModelsSectionAndDownloadsTheCatalogueOnce) {
  PickerWindow w;
  auto& a = w.app();
  auto catalog = std::make_shared<testing::CountingCatalog>();
  a.services.catalog = catalog;
  a.overlay = overlay::ModelPicker{};  // the form's entry is the picker's
  a.git.branch_list = {"main"};  // what the branch panel listed before the picker took its place
  protocol::ProviderDirectory directory;
  directory.configurable.push_back({"zeta", "Zeta", "providers", {}, false, std::nullopt, std::nullopt, std::nullopt});
  directory.configurable.push_back({"acme", "Acme", "providers", {}, false, std::nullopt, std::nullopt, std::nullopt});
  a.session_model.provider_directory = directory;
  providers::ModelFormState earlier;
  earlier.provider_search = "old";
  a.models.model_form = earlier;

  auto task = w.h->dispatch(msg::ModelFormOpen());
  EXPECT_FALSE((overlay_is<overlay::ModelPicker, overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker>(a.overlay)));
  EXPECT_FALSE(overlay_is<overlay::BranchPanel>(a.overlay));
  EXPECT_TRUE(a.git.branch_list.empty());
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::Settings);
  EXPECT_EQ(a.settings.settings_section, 3);
  ASSERT_TRUE(a.models.model_form);
  EXPECT_EQ(a.models.model_form->provider_search, "");  // the open form was replaced
  std::vector<std::string> ids;
  for (const auto& row : a.models.model_form->provider_rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"acme", "zeta"}));
  EXPECT_EQ(a.models.model_form->catalog_status.kind, providers::CatalogStatus::Kind::loading);
  EXPECT_EQ(a.session_model.status_line, "opening new-model form…");
  EXPECT_EQ(w.h->take_command_names(), (std::vector<std::string>{"ListProviders", "LoadSettings"}));
  EXPECT_FALSE(task.empty());
  EXPECT_EQ(catalog->asked, 1);
  EXPECT_TRUE(a.models.catalog_loading);

  // Opened again while the catalogue downloads: a fresh form, the same requests, no second download.
  close_overlay<overlay::Dialog>(a.overlay);
  EXPECT_TRUE(w.h->dispatch(msg::ModelFormOpen()).empty());
  EXPECT_EQ(catalog->asked, 1);
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::Settings);
  EXPECT_EQ(w.h->take_command_names(), (std::vector<std::string>{"ListProviders", "LoadSettings"}));
}

TEST(ModelPicker, ChoosingAModelSelectsItForTheOpenSessionWithoutAnEffort) {
  PickerWindow w;
  auto& a = w.app();
  a.session_model.model_catalog = two_model_catalog();
  a.overlay = overlay::ModelPicker{};
  w.h->deliver(msg::ModelSelect({"acme", "quick", std::nullopt}));
  EXPECT_FALSE(overlay_is<overlay::ModelPicker>(a.overlay));
  EXPECT_EQ(open_dialog(a.overlay), DialogKind::None);
  EXPECT_EQ(a.session_model.status_line, "selecting model…");
  auto sent = commands_of<cmd::SelectModel>(w.h->take_commands());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].session_id, "s1");
  EXPECT_EQ(sent[0].provider, "acme");
  EXPECT_EQ(sent[0].model, "quick");
  EXPECT_FALSE(sent[0].reasoning_effort);

  // With neither an open session nor a new session being prepared nothing is sent.
  a.session_model.selected_session_id.reset();
  a.session_model.status_line = "idle";
  w.h->deliver(msg::ModelSelect({"acme", "big", std::nullopt}));
  EXPECT_TRUE(w.h->take_commands().empty());
  EXPECT_EQ(a.session_model.status_line, "idle");
}

TEST(ModelPicker, InTheNewSessionFormTheModelIsStagedAndTheEffortKeptOnlyWhenOffered) {
  struct Row {
    const char* model;
    std::optional<std::string> preset;  // the reasoning preset for new sessions
    std::optional<std::string> staged;
  };
  for (const auto& r : {Row{"big", "high", "high"}, Row{"quick", "high", std::nullopt},
                        Row{"quick", std::nullopt, std::nullopt}}) {
    PickerWindow w;
    auto& a = w.app();
    a.session_model.model_catalog = two_model_catalog();
    w.h->deliver(msg::SessionNew());
    ASSERT_TRUE(a.sessions.new_session);
    w.h->take_commands();
    a.prefs.composer_reasoning = r.preset;
    w.h->deliver(msg::ModelSelect({"acme", r.model, std::nullopt}));
    ASSERT_TRUE(a.sessions.new_session->model) << r.model;
    EXPECT_EQ(a.sessions.new_session->model->provider, "acme");
    EXPECT_EQ(a.sessions.new_session->model->model, r.model);
    EXPECT_EQ(a.sessions.new_session->staged_reasoning, r.staged) << r.model;
    EXPECT_EQ(a.sessions.new_session->staged_reasoning_set, r.staged.has_value()) << r.model;
    EXPECT_EQ(a.session_model.status_line, "model staged for the new session");
    EXPECT_TRUE(commands_of<cmd::SelectModel>(w.h->take_commands()).empty());
  }
}

}  // namespace
}  // namespace veknative::app
