// The model picker's handlers on a room of standalone records: the overlay after a message, the
// effects it put into the sink and the App operations it placed among them, in order.
#include <gtest/gtest.h>

#include <vector>

#include "app/core/message_payloads.hpp"
#include "app/models/messages.hpp"
#include "app/models/picker_handlers.hpp"
#include "app/pickers/messages.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using models_feature::PickerOperation;
using PickerRoomHandler = toolkit::Task (*)(models_feature::PickerRoom&, models_feature::PickerContext&, Message&);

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
  std::vector<models_feature::PlacedPickerOperation> operations;
  void run(PickerRoomHandler handler, Message message) {
    models_feature::PickerRoom room{host, prefs, form_open};
    Context core{facts, ask, services, effects, overlay};
    models_feature::PickerContext context{core, operations};
    handler(room, context, message);
  }
  // The placed operations as (after, operation) pairs, in order.
  std::vector<std::pair<std::size_t, PickerOperation>> placed() const {
    std::vector<std::pair<std::size_t, PickerOperation>> out;
    for (const auto& o : operations) out.emplace_back(o.after, o.operation);
    return out;
  }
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
  using Placed = std::vector<std::pair<std::size_t, PickerOperation>>;
  EXPECT_EQ(r.placed(), (Placed{{0, PickerOperation::CloseBranchPanel}}));
  ASSERT_EQ(r.effects.effects().size(), 2u);
  EXPECT_EQ(r.status(0), "loading model catalog…");
  EXPECT_NE(r.command<protocol::cmd::LoadModelCatalog>(1), nullptr);

  PickerRoomRun corner;
  corner.facts.window = {1000.0f, 700.0f};
  corner.host.model_catalog.emplace();
  corner.run(models_feature::model_picker_open, msg::ModelPickerOpen());
  EXPECT_EQ(corner.overlay, Overlay(overlay::ModelPicker{{620.0f, 668.0f}}));
  ASSERT_EQ(corner.effects.effects().size(), 1u);
  EXPECT_NE(corner.command<protocol::cmd::LoadModelCatalog>(0), nullptr);

  // The new-model form: the branch panel closes, the picker closes, the form opens, then the status.
  PickerRoomRun form;
  form.overlay = overlay::ModelPicker{{1, 1}};
  form.run(models_feature::model_form_open, msg::ModelFormOpen());
  EXPECT_FALSE(form.overlay);
  EXPECT_EQ(form.placed(), (Placed{{0, PickerOperation::CloseBranchPanel}, {0, PickerOperation::OpenNewModelForm}}));
  ASSERT_EQ(form.effects.effects().size(), 1u);
  EXPECT_EQ(form.status(0), "opening new-model form…");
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
    ASSERT_EQ(r.operations.size(), 1u);
    EXPECT_EQ(r.operations[0].after, 0u);
    EXPECT_EQ(r.operations[0].operation, PickerOperation::StageInForm);
    EXPECT_EQ(r.operations[0].selection.provider, "p1");
    EXPECT_EQ(r.operations[0].selection.model, "m1");
    EXPECT_EQ(r.operations[0].selection.reasoning_effort, c.staged);
    ASSERT_EQ(r.effects.effects().size(), 1u);
    EXPECT_EQ(r.status(0), "model staged for the new session");
  }
}

// Without the form the choice is sent for the open session, then said; the dialog in the slot
// closes. Without an open session nothing happens past closing the picker.
TEST(PickerRoom, PickingForTheOpenSessionSendsTheChoice) {
  PickerRoomRun r;
  r.host.selected_session_id = "s1";
  r.overlay = overlay::Dialog{2};
  r.run(models_feature::model_select, msg::ModelSelect(ModelChoice{"p1", "m1", "high"}));
  EXPECT_FALSE(r.overlay);
  EXPECT_TRUE(r.operations.empty());
  ASSERT_EQ(r.effects.effects().size(), 2u);
  const auto* sent = r.command<protocol::cmd::SelectModel>(0);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->session_id, "s1");
  EXPECT_EQ(sent->provider, "p1");
  EXPECT_EQ(sent->model, "m1");
  EXPECT_FALSE(sent->reasoning_effort);
  EXPECT_EQ(r.status(1), "selecting model…");

  PickerRoomRun none;
  none.overlay = overlay::Dialog{2};
  none.run(models_feature::model_select, msg::ModelSelect(ModelChoice{"p1", "m1", std::nullopt}));
  EXPECT_EQ(none.overlay, Overlay(overlay::Dialog{2}));
  EXPECT_TRUE(none.effects.effects().empty());
  EXPECT_TRUE(none.operations.empty());
}

}  // namespace
}  // namespace veknative::app
