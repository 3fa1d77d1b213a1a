// The provider wizard's frame, first step and endpoint step: the subtitle, the footer's hint and
// buttons (which send and which are drawn disabled) for each form state, the route list's height,
// the endpoint step's hints in their order of precedence, and presses on the drawn wizard (a
// Host-managed route and a busy form's protocol buttons send nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>

#include "app/models/messages.hpp"
#include "app/models/wizard_view.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace wizard_view_test {

using providers::ModelFormState;
using models_view::HintTone;
using models_view::WizardHint;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string en(UiTextKey key) { return std::string(ui::ui_text(ui::UiLanguage::English, key)); }

providers::ProviderRow route(std::string id, providers::ProviderKind kind = providers::ProviderKind::settings_path) {
  providers::ProviderRow r;
  r.name = id;
  r.id = std::move(id);
  r.settings_ns = "llm-pi-ai";
  r.settings_path = {"providers", r.id};
  r.kind = kind;
  return r;
}

// A form with two editable routes and one the Host manages, and a writable place for a custom one.
ModelFormState routes_form() {
  ModelFormState form = providers::new_models_form();
  form.provider_rows = {route("acme"), route("bolt"), route("hosted", providers::ProviderKind::not_editable)};
  form.custom_location_ns = "llm-pi-ai";
  form.custom_location_path = {"providers"};
  return form;
}

ModelFormState at_endpoint(std::size_t row) {
  ModelFormState form = routes_form();
  form.selected_provider = row;
  form.step = providers::WizardStep::endpoint;
  form.api_key_env = "ACME_API_KEY";
  return form;
}

ModelFormState draft_form(std::string route_id, std::string base_url) {
  ModelFormState form = routes_form();
  providers::start_provider_draft(form);
  form.step = providers::WizardStep::endpoint;
  form.draft->route_id = std::move(route_id);
  form.draft->base_url = std::move(base_url);
  return form;
}

TEST(ProviderWizardView, SubtitleFooterHintAndButtonsFollowTheForm) {
  struct Button {
    UiTextKey label;
    bool primary;
    std::optional<Message> sends;
  };
  struct Case {
    const char* name;
    std::function<ModelFormState()> make;
    UiTextKey subtitle;
    std::string hint;
    std::vector<Button> buttons;
  };
  const auto back = Button{text_key::BackStep, false, msg::ModelWizardBack()};
  const std::vector<Case> cases = {
      {"first step", routes_form, text_key::ChooseProviderRouteConfigure, en(text_key::PickProviderRouteOpen),
       {{text_key::Close, false, msg::ModelFormClose()}}},
      {"first step while busy",
       [] {
         auto f = routes_form();
         f.busy = true;
         return f;
       },
       text_key::ChooseProviderRouteConfigure, en(text_key::PickProviderRouteOpen), {{text_key::Close, false, std::nullopt}}},
      {"chosen route without a key", [] { return at_endpoint(0); }, text_key::EnterAPIKeyProvider, en(text_key::KeyStoredInHost),
       {back, {text_key::Next, true, std::nullopt}}},
      {"chosen route with a key",
       [] {
         auto f = at_endpoint(0);
         f.api_key = "sk-1";
         return f;
       },
       text_key::EnterAPIKeyProvider, en(text_key::KeyStoredInHost), {back, {text_key::Next, true, msg::ModelWizardNext()}}},
      {"untouched draft", [] { return draft_form("", ""); }, text_key::DescribeCustomProviderAnd, en(text_key::FillInRouteId),
       {back, {text_key::Next, true, std::nullopt}}},
      {"draft with a route id taken by a listed route", [] { return draft_form("Acme", "http://127.0.0.1:9/v1"); },
       text_key::DescribeCustomProviderAnd, en(text_key::FixFieldMarkedIn), {back, {text_key::Next, true, std::nullopt}}},
      {"draft with a bad base URL", [] { return draft_form("box", "ftp://x"); }, text_key::DescribeCustomProviderAnd,
       en(text_key::FixFieldMarkedIn), {back, {text_key::Next, true, std::nullopt}}},
      {"draft without a writable place",
       [] {
         auto f = draft_form("box", "http://127.0.0.1:9/v1");
         f.custom_location_ns.reset();
         return f;
       },
       text_key::DescribeCustomProviderAnd, en(text_key::FixFieldMarkedIn), {back, {text_key::Next, true, std::nullopt}}},
      {"valid draft", [] { return draft_form("box", "http://127.0.0.1:9/v1"); }, text_key::DescribeCustomProviderAnd,
       en(text_key::CustomProvidersWrittenInto), {back, {text_key::Next, true, msg::ModelWizardNext()}}},
      {"models step, nothing picked",
       [] {
         auto f = at_endpoint(0);
         f.step = providers::WizardStep::models;
         return f;
       },
       text_key::PickModelsFromOpen, en(text_key::SelectModelOrFill), {back, {text_key::AddModelWizard, true, std::nullopt}}},
      {"models step, two typed rows",
       [] {
         auto f = at_endpoint(0);
         f.step = providers::WizardStep::models;
         f.api_key = "sk-1";
         f.model_rows = {providers::ModelRowInput{"m1", "", "", "", false}, providers::ModelRowInput{"m2", "", "", "", false}};
         return f;
       },
       text_key::PickModelsFromOpen, "2 model row(s) will be written to the Host profile",
       {back, {text_key::AddModelWizard, true, msg::ModelsAdd()}}},
      {"models step while adding",
       [] {
         auto f = draft_form("box", "http://127.0.0.1:9/v1");
         f.step = providers::WizardStep::models;
         f.model_rows = {providers::ModelRowInput{"m1", "", "", "", false}};
         f.busy = true;
         return f;
       },
       text_key::AddAndTestCustom, "1 model row(s) will be written to the Host profile",
       {{text_key::BackStep, false, std::nullopt}, {text_key::Adding, true, std::nullopt}}},
      {"after saving",
       [] {
         auto f = at_endpoint(0);
         f.step = providers::WizardStep::models;
         f.done = true;
         return f;
       },
       text_key::SavedTestNewModels, en(text_key::FormStaysOpenSo), {{text_key::Done, true, msg::ModelFormClose()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelFormState form = c.make();
    EXPECT_EQ(models_view::wizard_subtitle(form), c.subtitle);
    const auto plan = models_view::wizard_footer_plan(form, ui::UiLanguage::English);
    EXPECT_EQ(plan.hint, c.hint);
    ASSERT_EQ(plan.buttons.size(), c.buttons.size());
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(plan.buttons[i].label, c.buttons[i].label) << i;
      EXPECT_EQ(plan.buttons[i].primary, c.buttons[i].primary) << i;
      EXPECT_EQ(plan.buttons[i].message, c.buttons[i].sends) << i;
    }
  }
}

TEST(ProviderWizardView, RowEditorFooterWaitsForAChange) {
  vek::wire::ProviderDirectory directory;
  vek::wire::ConfigurableProvider acme;
  acme.provider = "acme";
  acme.settings_ns = "llm-pi-ai";
  acme.settings_path = {"providers", "acme"};
  directory.configurable = {acme};
  const nlohmann::json stored = {{"id", "a1"}, {"name", "A1"}, {"contextWindow", 100}, {"maxTokens", 10}};
  ModelFormState form = providers::open_model_row_editor(directory, "acme", "a1", stored);
  EXPECT_EQ(models_view::wizard_subtitle(form), text_key::EditModelsStoredRow);
  auto plan = models_view::wizard_footer_plan(form, ui::UiLanguage::English);
  EXPECT_EQ(plan.hint, en(text_key::ChangeFieldEnableSaving));
  ASSERT_EQ(plan.buttons.size(), 2u);
  EXPECT_EQ(plan.buttons[0].message, msg::ModelFormClose());
  EXPECT_EQ(plan.buttons[1].label, text_key::SaveChanges);
  EXPECT_EQ(plan.buttons[1].message, std::nullopt);

  // Enter confirms the primary button while it is on: nothing before a change.
  EXPECT_EQ(models_view::wizard_default(form), std::nullopt);
  form.editing->row.name = "A1 Plus";
  plan = models_view::wizard_footer_plan(form, ui::UiLanguage::English);
  EXPECT_EQ(plan.hint, en(text_key::SavingRewritesRowIn));
  EXPECT_EQ(plan.buttons[1].message, msg::ModelRowSave());
  EXPECT_EQ(models_view::wizard_default(form), msg::ModelRowSave());

  form.busy = true;
  EXPECT_EQ(models_view::wizard_default(form), std::nullopt);
  plan = models_view::wizard_footer_plan(form, ui::UiLanguage::Chinese);
  EXPECT_EQ(plan.hint, "保存会把这一行改写回服务商配置。");
  EXPECT_EQ(plan.buttons[0].message, std::nullopt);
  EXPECT_EQ(plan.buttons[1].label, text_key::Saving);
  EXPECT_EQ(plan.buttons[1].message, std::nullopt);
}

TEST(ProviderWizardView, RouteListHeightFollowsRowsAndWindow) {
  ModelFormState three = routes_form();
  three.provider_rows[2].kind = providers::ProviderKind::settings_path;  // three ordinary routes
  ModelFormState none = providers::new_models_form();
  ModelFormState dimmed = routes_form();
  dimmed.provider_search = "HOST";  // capitals find "hosted" only
  ModelFormState unmatched = routes_form();
  unmatched.provider_search = "llm-pi";  // the namespace is not searched
  struct Case {
    const char* name;
    const ModelFormState* form;
    float window;
    float height;
  };
  const std::vector<Case> cases = {
      {"three routes, small window: the cap", &three, 700, 140},
      {"three routes, tall window: the estimate", &three, 1000, 74 + 4 + 3 * 52},
      {"no routes, no place for a custom one", &none, 1000, 96},
      {"one Host-managed route", &dimmed, 2000, 74 + 4 + 68},
      {"nothing matches: the card alone", &unmatched, 2000, 74},
      {"a window height that is not a number", &three, std::nanf(""), 234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(models_view::provider_list_height(*c.form, c.window), c.height);
  }
}

TEST(ProviderWizardView, EndpointHintsInTheirOrder) {
  // Under the route id: a problem, else the saved id when it differs from the typed one, else the note.
  EXPECT_EQ(models_view::route_id_hint(draft_form("", ""), ui::UiLanguage::English), (WizardHint{en(text_key::AnyNameWithLetter), HintTone::faint}));
  EXPECT_EQ(models_view::route_id_hint(draft_form("My GW", ""), ui::UiLanguage::English), (WizardHint{"Saved as my-gw", HintTone::faint}));
  EXPECT_EQ(models_view::route_id_hint(draft_form("My GW", ""), ui::UiLanguage::Chinese), (WizardHint{"将保存为「my-gw」", HintTone::faint}));
  EXPECT_EQ(models_view::route_id_hint(draft_form("box", ""), ui::UiLanguage::English), (WizardHint{en(text_key::AnyNameWithLetter), HintTone::faint}));
  EXPECT_EQ(models_view::route_id_hint(draft_form("—", ""), ui::UiLanguage::English).tone, HintTone::red);
  EXPECT_EQ(models_view::route_id_hint(draft_form("acme", ""), ui::UiLanguage::English).tone, HintTone::red);
  EXPECT_EQ(models_view::draft_base_url_hint(draft_form("box", "http://127.0.0.1:9/v1"), ui::UiLanguage::English).tone, HintTone::faint);
  EXPECT_EQ(models_view::draft_base_url_hint(draft_form("box", "ftp://x"), ui::UiLanguage::English),
            (WizardHint{"The base URL must start with http:// or https://", HintTone::red}));

  struct Case {
    const char* name;
    std::function<ModelFormState()> make;
    std::optional<WizardHint> state;
    std::optional<WizardHint> need;
  };
  const auto with = [](std::function<void(ModelFormState&)> change, ModelFormState form) {
    change(form);
    return form;
  };
  const std::vector<Case> cases = {
      {"route, still checking", [] { return at_endpoint(0); },
       WizardHint{en(text_key::CheckingStoredCredential), HintTone::faint},
       WizardHint{en(text_key::APIKeyRequiredContinue), HintTone::amber}},
      {"route, a key stored",
       [&] { return with([](auto& f) { f.key_stored = providers::KeyStoredState::stored; }, at_endpoint(0)); },
       WizardHint{en(text_key::KeyAlreadyStoredProvider), HintTone::green}, std::nullopt},
      {"route, a typed key leaves the state line alone",
       [&] {
         return with([](auto& f) {
           f.key_stored = providers::KeyStoredState::not_stored;
           f.api_key = "sk-1";
         }, at_endpoint(0));
       },
       WizardHint{en(text_key::NoKeyStoredProvider), HintTone::amber}, std::nullopt},
      {"route that signs in by itself",
       [&] { return with([](auto& f) { f.provider_rows[1].native_auth = true; }, at_endpoint(1)); },
       WizardHint{en(text_key::CheckingStoredCredential), HintTone::faint},
       WizardHint{en(text_key::ProviderAuthenticatesNativelyAPI), HintTone::faint}},
      {"no key name: no credential lines",
       [&] { return with([](auto& f) { f.api_key_env.clear(); }, at_endpoint(0)); }, std::nullopt,
       WizardHint{en(text_key::APIKeyRequiredContinue), HintTone::amber}},
      {"selection past the rows", [] { return at_endpoint(9); },
       WizardHint{en(text_key::CheckingStoredCredential), HintTone::faint},
       WizardHint{en(text_key::APIKeyRequiredContinue), HintTone::amber}},
      {"draft with a typed key",
       [&] {
         return with([](auto& f) {
           f.api_key_env = "BOX_API_KEY";
           f.api_key = "k";
           f.key_stored = providers::KeyStoredState::stored;
         }, draft_form("box", ""));
       },
       WizardHint{en(text_key::KeyYouTypedStored), HintTone::faint}, std::nullopt},
      {"draft without a key",
       [&] { return with([](auto& f) { f.api_key_env = "BOX_API_KEY"; }, draft_form("box", "")); },
       WizardHint{en(text_key::CheckingStoredCredential), HintTone::faint}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelFormState form = c.make();
    EXPECT_EQ(models_view::key_state_hint(form, ui::UiLanguage::English), c.state);
    EXPECT_EQ(models_view::key_need_hint(form, ui::UiLanguage::English), c.need);
  }
}

// Every message a sweep of presses down the drawn wizard publishes.
std::vector<Message> sweep(const ModelFormState& form, float x) {
  testing::ViewProbe probe(models_view::view_provider_wizard(ui::UiLanguage::English, ui::palette_for(1), form, 1000, toolkit::Element()), {640, 900});
  return probe.scan(x, 0, 900, 4);
}

bool sent(const std::vector<Message>& messages, const Message& m) {
  return std::find(messages.begin(), messages.end(), m) != messages.end();
}

TEST(ProviderWizardView, PressesReachOnlyWhatIsEnabled) {
  auto messages = sweep(routes_form(), 200);
  EXPECT_TRUE(sent(messages, msg::ModelCustomProviderNew()));
  EXPECT_TRUE(sent(messages, msg::ModelProviderChoose("acme")));
  EXPECT_TRUE(sent(messages, msg::ModelProviderChoose("bolt")));
  EXPECT_FALSE(sent(messages, msg::ModelProviderChoose("hosted")));  // Host-managed: not a button

  auto closed = routes_form();
  closed.custom_location_ns.reset();
  EXPECT_FALSE(sent(sweep(closed, 200), msg::ModelCustomProviderNew()));

  // The protocol buttons stand in one row: a sweep across it finds the two unselected ones, and
  // none while the form is busy.
  auto draft = draft_form("box", "http://127.0.0.1:9/v1");
  testing::ViewProbe probe(models_view::view_provider_endpoint(ui::UiLanguage::English, ui::palette_for(0), draft), {600, 500});
  std::vector<Message> row;
  float row_y = -1;
  for (float y = 0; y < 500 && row.empty(); y += 3)
    for (float x = 0; x < 600; x += 6)
      for (auto& m : probe.press(x, y))
        if (m.kind() == kind::ModelProtocolChosen && !sent(row, m)) {
          row.push_back(m);
          row_y = y;
        }
  EXPECT_EQ(row, (std::vector<Message>{msg::ModelProtocolChosen("openai-responses"), msg::ModelProtocolChosen("anthropic-messages")}));
  draft.busy = true;
  testing::ViewProbe busy(models_view::view_provider_endpoint(ui::UiLanguage::English, ui::palette_for(0), draft), {600, 500});
  for (float x = 0; x < 600; x += 6)
    for (auto& m : busy.press(x, row_y)) EXPECT_NE(m.kind(), kind::ModelProtocolChosen) << x;
}

}  // namespace wizard_view_test
}  // namespace veknative::app
