// The models step's typed rows and the editor of one stored row: which limits warn, which test
// note stands under the rows in each key state, the editor's title and notes in their order, and
// presses on the drawn cards (Remove only with two rows, the image switches, the add button even
// while the form is busy).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/models/messages.hpp"
#include "app/models/rows_view.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_lookup.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace rows_view_test {

using providers::ModelFormState;
using models_view::HintTone;
using models_view::WizardHint;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string en(UiTextKey key) { return std::string(ui::ui_text(ui::UiLanguage::English, key)); }

// A custom provider at its models step; a typed key makes every row testable.
ModelFormState custom_rows(std::string key) {
  ModelFormState form = providers::new_models_form();
  form.draft = providers::CustomProviderDraft{"box", "", "http://127.0.0.1:9/v1", providers::ProviderApi::openai_completions};
  form.step = providers::WizardStep::models;
  form.api_key = std::move(key);
  return form;
}

// A chosen Host route the client has no protocol for (no catalogue entry, no stored "api").
ModelFormState untestable_route(std::string key) {
  ModelFormState form = providers::new_models_form();
  providers::ProviderRow row;
  row.id = row.name = "acme";
  row.settings_ns = "llm-pi-ai";
  row.settings_path = {"providers", "acme"};
  form.provider_rows = {row};
  form.selected_provider = 0;
  form.base_url = "http://127.0.0.1:9/v1";
  form.step = providers::WizardStep::models;
  form.api_key = std::move(key);
  return form;
}

ModelFormState editing(std::string typed_id, std::uint64_t context = 1000) {
  ModelFormState form = untestable_route("");
  form.editing = providers::ModelRowEditing{
      "acme", "a1", providers::ModelRowEdit{std::move(typed_id), "A1", context, 8, false},
      nlohmann::json::parse(R"({"id":"a1","name":"A1","contextWindow":1000,"maxTokens":8})")};
  return form;
}

TEST(ModelRowsView, LimitsWarnOnlyWhenNotAWholePositiveNumber) {
  struct Case {
    const char* context;
    const char* output;
    bool invalid;
  };
  const std::vector<Case> cases = {
      {"", "", false},          {" +42 ", "", false},  {"128000", "8192", false}, {"18446744073709551615", "", false},
      {"-1", "", true},         {"0", "", true},       {"1.5", "", true},         {"1e5", "", true},
      {"+", "", true},          {"-", "", true},       {"18446744073709551616", "", true},
      {"12 000", "", true},     {"", "0", true},       {"-1", "8192", true},      {"64k", "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.context) + " / " + c.output);
    providers::ModelRowInput row;
    row.context_window = c.context;
    row.max_tokens = c.output;
    EXPECT_EQ(models_view::row_numbers_invalid(row), c.invalid);
    row.id = "m1";  // the id plays no part
    EXPECT_EQ(models_view::row_numbers_invalid(row), c.invalid);
  }
}

TEST(ModelRowsView, TestNoteFollowsKeyAndProtocol) {
  struct Case {
    const char* name;
    std::function<ModelFormState()> make;
    bool tests;
    std::optional<UiTextKey> note;
  };
  const auto stored = [](ModelFormState f) {
    f.key_stored = providers::KeyStoredState::stored;
    return f;
  };
  const std::vector<Case> cases = {
      {"tests off, untestable", [] { return untestable_route("k"); }, false, std::nullopt},
      {"tests off, stored key", [&] { return stored(custom_rows("")); }, false, std::nullopt},
      {"typed key, testable", [] { return custom_rows("k"); }, true, std::nullopt},
      {"no key, nothing stored, testable", [] { return custom_rows(""); }, true, std::nullopt},
      {"typed key, no protocol", [] { return untestable_route("k"); }, true, text_key::ProviderHasNoProtocolClientCanTestVerify},
      {"typed key wins over a stored one", [&] { return stored(custom_rows(" k ")); }, true, std::nullopt},
      {"blank key, stored key, testable", [&] { return stored(custom_rows("  ")); }, true, text_key::SavedAPIKeyCannot},
      {"blank key, stored key, untestable", [&] { return stored(untestable_route("")); }, true, text_key::SavedAPIKeyCannot},
      {"blank key, one stored row edited", [] { return editing("a1"); }, true, text_key::SavedAPIKeyCannot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(models_view::model_rows_test_hint(c.make(), c.tests), c.note);
  }
}

TEST(ModelRowsView, EditorTitleAndNotesInTheirOrder) {
  const WizardHint unchanged{en(text_key::NothingChangedYet), HintTone::faint};
  struct Case {
    const char* name;
    std::function<ModelFormState()> make;
    std::vector<WizardHint> notes;
  };
  const std::vector<Case> cases = {
      {"untouched", [] { return editing("a1"); }, {unchanged}},
      // Trimmed for the rename check, as typed for the change check.
      {"spaces around the id", [] { return editing(" a1 "); }, {}},
      {"renamed",
       [] { return editing("  a2 "); },
       {{"Saving renames \"a1\" to \"a2\"; sessions that named the old id pick another model.", HintTone::amber}}},
      {"limit cleared to a stored absence",
       [] {
         auto f = editing("a1");
         f.editing->stored_value.erase("contextWindow");
         f.editing->row.context_window = 0;
         return f;
       },
       {unchanged}},
      // The stored row has no output limit: a blank one is no limit, and the change can be saved.
      {"another limit, the other missing",
       [] {
         auto f = editing("a1", 2000);
         f.editing->stored_value.erase("maxTokens");
         f.editing->row.max_tokens = 0;
         return f;
       },
       {}},
      // A limit that is not a count is named; so is a missing id.
      {"output limit typed wrong",
       [] {
         auto f = editing("a1", 2000);
         f.editing->max_tokens_text = "8k";
         return f;
       },
       {{en(text_key::OutputLimitMustWhole), HintTone::red}}},
      {"id cleared", [] { return editing(" "); }, {{en(text_key::EnterModelId), HintTone::red}}},
      {"another limit", [] { return editing("a1", 2000); }, {}},
      {"the Host refused",
       [] {
         auto f = editing("a2");
         f.message = providers::ModelFormProblem{providers::ModelFormProblem::Kind::HostSaid, "changed meanwhile"};
         return f;
       },
       {{"Saving renames \"a1\" to \"a2\"; sessions that named the old id pick another model.", HintTone::amber},
        {"The Host refused the change: changed meanwhile", HintTone::red}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(models_view::row_editor_notes(c.make(), ui::UiLanguage::English), c.notes);
  }
  auto f = editing("a1");
  EXPECT_EQ(models_view::row_editor_notes(f, ui::UiLanguage::Chinese).at(0).text, "还没有修改任何字段。");
  f.editing->row.id = "a2";
  EXPECT_EQ(models_view::row_editor_notes(f, ui::UiLanguage::Chinese).at(0).text, "保存后「a1」将改名为「a2」；使用旧 ID 的会话需要重新选择模型。");

  f.provider_rows[0].name = "Acme Cloud";
  EXPECT_EQ(models_view::editing_provider_title(f), "Acme Cloud");
  f.editing->provider_id = "acme ";  // matched exactly, so not found: the id stands
  EXPECT_EQ(models_view::editing_provider_title(f), "acme ");
  f.editing.reset();
  EXPECT_TRUE(models_view::row_editor_notes(f, ui::UiLanguage::English).empty());
}

// Every distinct message of presses over the whole drawn element.
std::vector<Message> area_sweep(toolkit::Element element) {
  testing::ViewProbe probe(std::move(element), {560, 700});
  std::vector<Message> out;
  for (float x = 2; x < 560; x += 5)
    for (const auto& m : probe.scan(x, 0, 700, 4))
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  return out;
}

bool has(const std::vector<Message>& messages, const Message& m) {
  return std::find(messages.begin(), messages.end(), m) != messages.end();
}

TEST(ModelRowsView, PressesOnTheCards) {
  ModelFormState one = custom_rows("k");
  one.model_rows[0].id = "m1";
  const auto single = area_sweep(models_view::view_model_row(ui::UiLanguage::English, ui::palette_for(0), one, "Custom models", "note", true));
  EXPECT_TRUE(has(single, msg::ModelRowImageToggle(0)));
  EXPECT_TRUE(has(single, msg::ModelRowAdd()));
  EXPECT_TRUE(has(single, msg::ModelProbeStart("m1")));
  for (const auto& m : single) EXPECT_NE(m.kind(), kind::ModelRowRemove);

  ModelFormState two = one;
  providers::add_empty_model_row(two);
  two.model_rows[1].id = "m2";
  two.busy = true;  // the add button still sends; the dispatcher decides
  const auto both = area_sweep(models_view::view_model_row(ui::UiLanguage::English, ui::palette_for(1), two, "Custom models", "note", false));
  for (const auto& m : {msg::ModelRowRemove(0), msg::ModelRowRemove(1), msg::ModelRowImageToggle(1), msg::ModelRowAdd()})
    EXPECT_TRUE(has(both, m));
  for (const auto& m : both) EXPECT_NE(m.kind(), kind::ModelProbeStart);  // tests off: no Test buttons

  const auto editor = area_sweep(models_view::view_model_row_editor(ui::UiLanguage::English, ui::palette_for(0), editing("a1")));
  EXPECT_EQ(editor, (std::vector<Message>{msg::ModelEditImageToggle()}));

  // Pictures for review: two rows, one with a bad limit, under the untestable-protocol note.
  ModelFormState shown = untestable_route("k");
  providers::add_empty_model_row(shown);
  shown.model_rows[0] = {"m1", "M One", "-1", "", true};
  shown.model_rows[1].id = "m2";
  for (int appearance : {0, 1})
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      const std::string name = std::string("model_rows_") + (language == ui::UiLanguage::Chinese ? "zh_" : "en_") + (appearance ? "light" : "dark");
      testing::save_artefact(models_view::view_model_row(language, ui::palette_for(appearance), shown,
                                                         std::string(ui::ui_text(language, text_key::CustomModels)),
                                                         std::string(ui::ui_text(language, text_key::DefineAtLeastOne)), true),
                             {560, 420}, appearance, "models", name);
    }
}

}  // namespace rows_view_test
}  // namespace veknative::app
