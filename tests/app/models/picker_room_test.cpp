// The model picker's handlers on a room of standalone records: the overlay after a message and the
// effects it put into the sink (the messages it posts for other features among them), in order.
#include <gtest/gtest.h>

#include <vector>

#include "app/models/messages.hpp"
#include "app/models/picker_handlers.hpp"
#include "app/git/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using PickerRoomHandler = toolkit::Task (*)(models_feature::PickerRoom&, Context&, Message&);

// A session model and preferences of the test's own, run through the picker's handlers as the runner does.
struct PickerRoomRun {
  model::SessionModel host;
  UiPrefs prefs;
  bool form_open = false;
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  void run(PickerRoomHandler handler, Message message) {
    models_feature::PickerRoom room{host, prefs, form_open};
    Context context{facts, ask, services, effects, overlay};
    handler(room, context, message);
  }
  const Message* posted(std::size_t index) const { return testing::posted_at(effects, index); }
  template <class C>
  const C* command(std::size_t index) const {
    return testing::command_at<C>(effects, index);
  }
  std::optional<std::string> status(std::size_t index) const { return testing::status_at(effects, index); }
};

// Opening the picker closes the branch panel before anything else, takes the one overlay slot at
// the pointer (or by the composer's corner when the pointer was never seen) and asks for a fresh
// catalogue, saying so only while there is none.
TEST(PickerRoom, OpeningTakesTheSlotAndAsksForTheCatalogue) {
  PickerRoomRun r;
  r.facts.cursor = {40, 50};
  r.overlay = overlay::SessionMenu{"s1", {}};
  r.run(models_feature::model_picker_open, msg::ModelPickerOpen());
  EXPECT_EQ(r.overlay, Overlay(overlay::ModelPicker{{40, 50}}));
  ASSERT_EQ(r.effects.effects().size(), 3u);
  ASSERT_NE(r.posted(0), nullptr);
  EXPECT_EQ(*r.posted(0), msg::BranchPanelClose());
  EXPECT_EQ(r.status(1), "loading model catalog…");
  EXPECT_NE(r.command<protocol::cmd::LoadModelCatalog>(2), nullptr);

  PickerRoomRun corner;
  corner.facts.window = {1000.0f, 700.0f};
  corner.host.model_catalog.emplace();
  corner.run(models_feature::model_picker_open, msg::ModelPickerOpen());
  EXPECT_EQ(corner.overlay, Overlay(overlay::ModelPicker{{620.0f, 668.0f}}));
  ASSERT_EQ(corner.effects.effects().size(), 2u);
  ASSERT_NE(corner.posted(0), nullptr);
  EXPECT_EQ(*corner.posted(0), msg::BranchPanelClose());
  EXPECT_NE(corner.command<protocol::cmd::LoadModelCatalog>(1), nullptr);

  // The new-model form: the branch panel closes, the picker closes, the form opens, then the status.
  PickerRoomRun form;
  form.overlay = overlay::ModelPicker{{1, 1}};
  form.run(models_feature::model_form_open, msg::ModelFormOpen());
  EXPECT_FALSE(form.overlay);
  ASSERT_EQ(form.effects.effects().size(), 3u);
  EXPECT_EQ(form.effects.posted(), (std::vector<Message>{msg::BranchPanelClose(), msg::ModelFormShow()}));
  EXPECT_EQ(form.status(2), "opening new-model form…");
}

// With a new-session form open the choice is staged in the form with the level asked for, else the
// one preset for new sessions, kept only when the model offers it (without a catalogue: the
// built-in off, low, high and max); nothing goes to the Host.
TEST(PickerRoom, PickingWithTheFormOpenStagesTheChoice) {
  struct Case {
    std::optional<std::string> asked;
    std::optional<std::string> preset;
    std::optional<std::string> staged;
  };
  const std::vector<Case> cases = {
      {"high", std::nullopt, "high"},
      {std::nullopt, "low", "low"},
      {"high", "low", "high"},
      {"medium", "low", std::nullopt},  // the level asked for is not offered: none, not the preset
      {std::nullopt, "medium", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.value_or("-") + " / " + c.preset.value_or("-"));
    PickerRoomRun r;
    r.form_open = true;
    r.prefs.composer_reasoning = c.preset;
    r.host.selected_session_id = "s1";
    r.overlay = overlay::ModelPicker{{1, 1}};
    r.run(models_feature::model_select, msg::ModelSelect(ModelChoice{"p1", "m1", c.asked}));
    EXPECT_FALSE(r.overlay);
    ASSERT_EQ(r.effects.effects().size(), 2u);
    ASSERT_NE(r.posted(0), nullptr);
    ASSERT_EQ(r.posted(0)->kind(), kind::SessionFormModelStage);
    const auto& staged = r.posted(0)->get<kind::SessionFormModelStage>();
    EXPECT_EQ(staged.provider, "p1");
    EXPECT_EQ(staged.model, "m1");
    EXPECT_EQ(staged.reasoning_effort, c.staged);
    EXPECT_EQ(r.status(1), "model staged for the new session");
  }
}

// Without the form the choice is sent for the open session, then said; the dialog in the slot
// closes. Without an open session nothing happens past closing the picker.
TEST(PickerRoom, PickingForTheOpenSessionSendsTheChoice) {
  PickerRoomRun r;
  r.host.selected_session_id = "s1";
  r.overlay = overlay::Dialog{DialogKind::Settings};
  r.run(models_feature::model_select, msg::ModelSelect(ModelChoice{"p1", "m1", "high"}));
  EXPECT_FALSE(r.overlay);
  EXPECT_TRUE(r.effects.posted().empty());
  ASSERT_EQ(r.effects.effects().size(), 2u);
  const auto* sent = r.command<protocol::cmd::SelectModel>(0);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->session_id, "s1");
  EXPECT_EQ(sent->provider, "p1");
  EXPECT_EQ(sent->model, "m1");
  EXPECT_FALSE(sent->reasoning_effort);
  EXPECT_EQ(r.status(1), "selecting model…");

  PickerRoomRun none;
  none.overlay = overlay::Dialog{DialogKind::Settings};
  none.run(models_feature::model_select, msg::ModelSelect(ModelChoice{"p1", "m1", std::nullopt}));
  EXPECT_EQ(none.overlay, Overlay(overlay::Dialog{DialogKind::Settings}));
  EXPECT_TRUE(none.effects.effects().empty());
}

}  // namespace
}  // namespace veknative::app
