#include "app/models/wizard_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/kit/view_parts.hpp"
#include "app/models/messages.hpp"
#include "app/models/update.hpp"
#include "app/kit/form.hpp"
#include "base/text.hpp"
#include "model/tool_text.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_view {

bool blank(std::string_view text) { return base::trim_unicode(text).empty(); }

namespace {

namespace tk = toolkit;
using form::label;
using providers::ModelFormState;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

// The dark ink of marks drawn on an accent fill, the same in both appearances.
constexpr tk::Color kOnAccent = tk::Color::rgb8(27, 20, 7);

std::string wizard_text(ui::UiLanguage language, UiTextKey key) { return std::string(ui::ui_text(language, key)); }

WizardHint hint_of(ui::UiLanguage language, UiTextKey key, HintTone tone) { return {wizard_text(language, key), tone}; }

// The chosen directory route, when the selection points inside the rows.
const providers::ProviderRow* chosen_route(const ModelFormState& form) { return providers::selected_row(form); }

// Every text input of the wizard: 12 px (or `size`) on the sunken fill with a border, the accent
// selection.
Element input(const ui::Palette& p, std::string placeholder, const std::string& value,
              std::function<Message(std::string)> on_input, bool secure = false, std::optional<Message> submit = {},
              float size = 12) {
  auto in = tk::text_input(std::move(placeholder), value)
                .on_input([f = std::move(on_input)](std::string t) { return root::M(f(std::move(t))); })
                .size(size)
                .padding(tk::Padding(7))
                .width(Length::fill())
                .style([pal = p](const tk::Theme&, tk::InputStatus) {
                  return ui::framed_editor_style(pal.sunken, pal.border, pal.text, pal.faint, pal.accent, true,
                                                 ui::kControlRadius);
                });
  if (secure) in.secure();
  if (submit) in.on_submit(root::M(std::move(*submit)));
  return in;
}

Element icon_box(ui::IconKind icon, float icon_size, tk::Color colour, float box, float radius, float alpha) {
  return tk::container(ui::icon(icon, icon_size, colour))
      .width(Length::fixed(box))
      .height(Length::fixed(box))
      .center()
      .style(tk::BoxStyle{colour.with_alpha(alpha), std::nullopt, tk::Border::rounded(radius), {}});
}

Element mono(std::string text, float size, tk::Color colour) {
  return label(std::move(text), size, colour).font(tk::Font::mono()).wrapping(tk::Wrapping::None);
}

// ---- the first step ----

Element custom_provider_card(const ui::Palette& p, ui::UiLanguage language, bool writable) {
  const tk::Color card = writable ? p.accent : p.faint;
  std::vector<Element> text{
      tk::row({label(wizard_text(language, text_key::CustomProvider), 12, writable ? p.text : p.faint)
                   .wrapping(tk::Wrapping::None),
               tint_badge(wizard_text(language, text_key::New), p.accent)})
          .spacing(6)
          .align_items(Align::Centre),
      label(wizard_text(language, text_key::LocalModelsOrAny), 9.5f, p.faint)
          .width(Length::fill())
          .wrapping(tk::Wrapping::WordOrGlyph)};
  if (!writable)
    text.push_back(label(wizard_text(language, text_key::HostExposesNoWritableProviderNamespace), 9, p.amber)
                       .width(Length::fill()));
  Element content = tk::row({icon_box(ui::IconKind::Plus, 13, card, 26, 7, ui::kSoftFillAlpha),
                             tk::column(std::move(text)).spacing(3).width(Length::fill()),
                             writable ? ui::icon(ui::IconKind::ChevronRight, 12, p.accent)
                                      : tk::space(Length::fixed(0), Length::fixed(0))})
                        .spacing(10)
                        .align_items(Align::Centre)
                        .width(Length::fill());
  Element padded = tk::container(std::move(content)).padding({9, 12}).width(Length::fill());
  if (!writable)
    return tk::container(std::move(padded))
        .width(Length::fill())
        .style(tk::BoxStyle{p.sunken.with_alpha(0.5f), std::nullopt, tk::Border::rounded(9).with(p.divider, 1), {}});
  return tk::button(std::move(padded))
      .padding(0)
      .width(Length::fill())
      .on_press(root::M(msg::ModelCustomProviderNew()))
      .style([pal = p](const tk::Theme&, tk::ButtonStatus status) {
        tk::ButtonStyle s;
        s.background = pal.accent.with_alpha(status == tk::ButtonStatus::Hovered ? ui::kHoverFillAlpha : 0.07f);
        s.text_color = pal.text;
        s.border = tk::Border::rounded(9).with(pal.accent.with_alpha(0.32f), 1);
        return s;
      });
}

Element route_row(const ui::Palette& p, ui::UiLanguage language, const providers::ProviderRow& r, bool picked) {
  const bool dimmed = r.kind == providers::ProviderKind::not_editable;
  tk::Flex title = tk::row({label(r.name, 12, dimmed ? p.faint : p.text).wrapping(tk::Wrapping::None)})
                       .spacing(6)
                       .align_items(Align::Centre);
  if (r.listed) title.push(tint_badge(wizard_text(language, text_key::Active), p.green));
  if (r.declared) title.push(tint_badge(wizard_text(language, text_key::Declared), p.amber));
  tk::Flex where = tk::row({mono(r.id, 9.5f, p.faint), label("·", 9, p.faint), mono(r.settings_ns, 9, p.faint)})
                       .spacing(4)
                       .align_items(Align::Centre);
  if (!r.settings_path.empty()) {
    std::string path;
    for (std::size_t i = 0; i < r.settings_path.size(); ++i) path += (i == 0 ? "" : ".") + r.settings_path[i];
    where.push(mono("· " + path, 9, p.faint));
  }
  std::vector<Element> text{std::move(title), std::move(where)};
  if (dimmed)
    text.push_back(label(wizard_text(language, text_key::ProviderHostManagedAdding), 9, p.amber).width(Length::fill()));
  else if (r.error)
    text.push_back(label(model::truncate_chars(*r.error, 64), 9, p.amber).width(Length::fill()));
  Element content = tk::row({pick_checkbox(p, picked), tk::column(std::move(text)).spacing(3).width(Length::fill()),
                             dimmed ? tk::space(Length::fixed(0), Length::fixed(0))
                                    : ui::icon(ui::IconKind::ChevronRight, 12, p.faint)})
                        .spacing(10)
                        .align_items(Align::Centre)
                        .width(Length::fill());
  Element padded = tk::container(std::move(content)).padding({9, 12}).width(Length::fill());
  if (dimmed)
    return tk::container(std::move(padded))
        .width(Length::fill())
        .style(tk::BoxStyle{
            p.sunken.with_alpha(ui::kDisabledAlpha), std::nullopt, tk::Border::rounded(ui::kControlRadius), {}});
  return tk::button(std::move(padded))
      .padding(0)
      .width(Length::fill())
      .on_press(root::M(msg::ModelProviderChoose(r.id)))
      .style([pal = p, picked](const tk::Theme&, tk::ButtonStatus status) {
        tk::ButtonStyle s;
        if (picked)
          s.background = pal.accent.with_alpha(0.08f);
        else if (status == tk::ButtonStatus::Hovered)
          s.background = pal.sunken.with_alpha(0.70f);
        s.text_color = pal.text;
        s.border = tk::Border::rounded(ui::kControlRadius);
        return s;
      });
}

Element choose_body(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form, float window_height) {
  const auto choices = providers::provider_choices(form);
  std::vector<Element> list{custom_provider_card(p, language, form.custom_location_ns.has_value())};
  for (std::size_t i : choices)
    list.push_back(route_row(p, language, form.provider_rows[i], form.selected_provider == i));
  std::vector<Element> body{
      tk::text_input(wizard_text(language, text_key::SearchProviders), form.provider_search)
          .on_input([](std::string t) { return root::M(msg::ModelProviderSearchEdited(std::move(t))); })
          .size(12)
          .padding(tk::Padding(7))
          .width(Length::fill())
          .style([pal = p](const tk::Theme&, tk::InputStatus) {
            return ui::framed_editor_style(pal.sunken, pal.border, pal.text, pal.faint, pal.accent, true,
                                           ui::kControlRadius);
          }),
      tk::scrollable(tk::column(std::move(list)).spacing(2).width(Length::fill()))
          .width(Length::fill())
          .height(Length::fixed(provider_list_height(form, window_height)))
          .bar_width(10)
          .scroller_width(10)
          .margin(0)};
  if (choices.empty())
    body.push_back(form::notice(p, wizard_text(language, text_key::NoMatchingProviders),
                                wizard_text(language, text_key::ClearSearchSeeEveryConfigurable)));
  body.push_back(form_hint(wizard_text(language, text_key::DimmedRoutesWrittenBy), p.faint));
  if (form.message) body.push_back(form_hint(models_feature::problem_text(*form.message, language), p.red));
  return tk::column(std::move(body)).spacing(10).width(Length::fill());
}

// ---- the endpoint step ----

UiTextKey wizard_protocol_label(std::uint8_t protocol) {
  switch (protocol) {
    case 1: return text_key::OpenAIResponses;
    case 2: return text_key::AnthropicMessages;
    default: return text_key::OpenAICompatibleChatCompletions;
  }
}

Element protocol_choice_button(ui::UiLanguage language, const ui::Palette& p, providers::ProviderApi api, bool selected,
                               bool enabled) {
  const tk::Color colour = selected ? kOnAccent : enabled ? p.muted : p.faint;
  auto b = tk::button(label(wizard_text(language, wizard_protocol_label(static_cast<std::uint8_t>(api))), 10, colour)
                          .wrapping(tk::Wrapping::None))
               .padding({5, 10})
               .style([pal = p, selected, enabled, colour](const tk::Theme&, tk::ButtonStatus status) {
                 tk::ButtonStyle s;
                 s.text_color = colour;
                 if (selected) {
                   s.background = ui::accent_gradient(pal);
                   s.border = tk::Border::rounded(ui::kPillRadius).with(tk::Color::transparent(), 1);
                 } else {
                   s.background = enabled && status == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
                   s.border = tk::Border::rounded(ui::kPillRadius).with(pal.border, 1);
                 }
                 return s;
               });
  if (!selected && enabled)
    b.on_press(root::M(msg::ModelProtocolChosen(std::string(providers::provider_api_text(api)))));
  return b;
}

constexpr const char* kBaseUrlExample = "https://api.example.com/v1";

Element draft_card(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form) {
  const auto& d = *form.draft;
  const WizardHint route = route_id_hint(form, language), base = draft_base_url_hint(form, language);
  Element names =
      tk::row({
                  form_field(p, wizard_text(language, text_key::RouteId), route.text, tone_colour(p, route.tone),
                             input(p, "my-gateway", d.route_id,
                                   [](std::string t) { return msg::ModelRouteIdEdited(std::move(t)); })),
                  form_field(p, wizard_text(language, text_key::DisplayName), std::nullopt, p.faint,
                             input(p, wizard_text(language, text_key::Optional), d.display_name,
                                   [](std::string t) { return msg::ModelDisplayNameEdited(std::move(t)); })),
              })
          .spacing(8)
          .width(Length::fill());
  tk::Flex protocols = tk::row().spacing(6);
  for (auto api : {providers::ProviderApi::openai_completions, providers::ProviderApi::openai_responses,
                   providers::ProviderApi::anthropic_messages})
    protocols.push(protocol_choice_button(language, p, api, d.api == api, !form.busy));
  Element protocol =
      tk::column({label(wizard_text(language, text_key::WireProtocol), 9.5f, p.faint), std::move(protocols),
                  form_hint(wizard_text(language, text_key::RequestsAndConnectionTest), p.faint)})
          .spacing(5)
          .width(Length::fill());
  return tk::container(
             tk::column(
                 {std::move(names),
                  form_field(p, wizard_text(language, text_key::BaseURLModels), base.text, tone_colour(p, base.tone),
                             input(p, kBaseUrlExample, d.base_url,
                                   [](std::string t) { return msg::ModelBaseUrlEdited(std::move(t)); })),
                  std::move(protocol)})
                 .spacing(10)
                 .width(Length::fill()))
      .padding(tk::Padding(10))
      .width(Length::fill())
      .style(tk::BoxStyle{p.sunken, std::nullopt, tk::Border::rounded(10), {}});
}

Element route_card(const ui::Palette& p, const providers::ProviderRow& r) {
  return tk::container(tk::row({icon_box(ui::IconKind::Bolt, 13, p.accent, 26, 7, ui::kSoftFillAlpha),
                                tk::column({label(r.name, 12, p.text), mono(r.id + " · " + r.settings_ns, 9, p.faint)})
                                    .spacing(2)
                                    .width(Length::fill())})
                           .spacing(9)
                           .align_items(Align::Centre)
                           .width(Length::fill()))
      .padding(tk::Padding(10))
      .width(Length::fill())
      .style(tk::BoxStyle{p.sunken, std::nullopt, tk::Border::rounded(9), {}});
}

// The header's badge: the star for a new model, the pencil while a stored row is edited.
Element header(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form) {
  Element badge = tk::container(ui::icon(form.editing ? ui::IconKind::Pencil : ui::IconKind::Sparkle, 15, p.accent))
                      .width(Length::fixed(30))
                      .height(Length::fixed(30))
                      .center()
                      .style(tk::BoxStyle{p.accent.with_alpha(ui::kSoftFillAlpha),
                                          std::nullopt,
                                          tk::Border::rounded(9).with(p.accent.with_alpha(ui::kSoftBorderAlpha), 1),
                                          {}});
  Element titles =
      tk::column(
          {label(wizard_text(language, form.editing ? text_key::EditModel : text_key::NewModelButton), 15.5f, p.text)
               .font(tk::Font::named("Inter", 700)),
           label(wizard_text(language, wizard_subtitle(form)), 10, p.faint).width(Length::fill())})
          .spacing(2)
          .width(Length::fill());
  Element close = tk::button(ui::icon(ui::IconKind::Close, 15, p.muted))
                      .padding(tk::Padding(4))
                      .on_press(root::M(msg::ModelFormClose()))
                      .style([pal = p](const tk::Theme&, tk::ButtonStatus status) {
                        tk::ButtonStyle s;
                        if (status == tk::ButtonStatus::Hovered) s.background = pal.sunken;
                        s.border = tk::Border::rounded(6);
                        return s;
                      });
  return tk::container(tk::row({std::move(badge), std::move(titles), std::move(close)})
                           .spacing(12)
                           .align_items(Align::Centre)
                           .width(Length::fill()))
      .width(Length::fill())
      .padding({14, 16, 12, 16});
}

Element step_indicator(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form) {
  const int step = static_cast<int>(form.step);
  const auto state = [step](int pill) -> std::uint8_t { return step > pill ? 2 : step == pill ? 1 : 0; };
  const auto chevron = [&p] { return ui::icon(ui::IconKind::ChevronRight, 11, p.faint); };
  return tk::container(
             tk::row({wizard_step_pill(p, "1", wizard_text(language, text_key::ProviderModels), state(0)), chevron(),
                      wizard_step_pill(p, "2", wizard_text(language, text_key::APIKey), state(1)), chevron(),
                      wizard_step_pill(p, "3", wizard_text(language, text_key::ModelsTitle), state(2))})
                 .spacing(6)
                 .align_items(Align::Centre))
      .width(Length::fill())
      .padding({10, 16, 10, 16});
}

Element saved_banner(ui::UiLanguage language, const ui::Palette& p) {
  Element dot = tk::container(tk::space(Length::fixed(6), Length::fixed(6)))
                    .width(Length::fixed(6))
                    .height(Length::fixed(6))
                    .style(tk::BoxStyle{p.green, std::nullopt, tk::Border::rounded(3), {}});
  return tk::container(
             tk::row({std::move(dot), label(wizard_text(language, text_key::SavedHostProfileYou), 9.5f, p.green)})
                 .spacing(6)
                 .align_items(Align::Centre))
      .width(Length::fill())
      .padding({2, 16, 6, 16});
}

Element footer(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form) {
  auto plan = wizard_footer_plan(form, language);
  tk::Flex buttons = tk::row().spacing(8).align_items(Align::Centre);
  for (auto& b : plan.buttons)
    buttons.push(form_button(p, wizard_text(language, b.label), std::move(b.message), b.primary));
  return tk::container(tk::row({label(std::move(plan.hint), 9.5f, p.faint).wrapping(tk::Wrapping::None),
                                tk::horizontal_space(), std::move(buttons)})
                           .align_items(Align::Centre)
                           .width(Length::fill()))
      .width(Length::fill())
      .padding({10, 16, 10, 16});
}

}  // namespace

// ---- choices ----

UiTextKey wizard_subtitle(const ModelFormState& form) {
  if (form.editing) return text_key::EditModelsStoredRow;
  switch (form.step) {
    case providers::WizardStep::choose: return text_key::ChooseProviderRouteConfigure;
    case providers::WizardStep::endpoint:
      return form.draft ? text_key::DescribeCustomProviderAnd : text_key::EnterAPIKeyProvider;
    case providers::WizardStep::models: break;
  }
  if (form.done) return text_key::SavedTestNewModels;
  return form.draft ? text_key::AddAndTestCustom : text_key::PickModelsFromOpen;
}

WizardFooterPlan wizard_footer_plan(const ModelFormState& form, ui::UiLanguage language) {
  const auto unless_busy = [&form](Message m) -> std::optional<Message> {
    if (form.busy) return std::nullopt;
    return m;
  };
  const auto when = [](bool on, Message m) -> std::optional<Message> {
    if (!on) return std::nullopt;
    return m;
  };
  WizardFooterPlan plan;
  if (form.done) {
    plan.hint = wizard_text(language, text_key::FormStaysOpenSo);
    plan.buttons.push_back({text_key::Done, true, msg::ModelFormClose()});
    return plan;
  }
  if (form.editing) {
    const bool changed = providers::editing_row_changed(form, form.editing->stored_value);
    plan.hint = wizard_text(language, changed ? text_key::SavingRewritesRowIn : text_key::ChangeFieldEnableSaving);
    plan.buttons.push_back({text_key::Cancel, false, unless_busy(msg::ModelFormClose())});
    if (form.busy)
      plan.buttons.push_back({text_key::Saving, true, std::nullopt});
    else
      plan.buttons.push_back(
          {text_key::SaveChanges, true, when(providers::models_step_can_submit(form) && changed, msg::ModelRowSave())});
    return plan;
  }
  switch (form.step) {
    case providers::WizardStep::choose:
      plan.hint = wizard_text(language, text_key::PickProviderRouteOpen);
      plan.buttons.push_back({text_key::Close, false, unless_busy(msg::ModelFormClose())});
      return plan;
    case providers::WizardStep::endpoint: {
      UiTextKey hint = text_key::KeyStoredInHost;
      if (form.draft) {
        if (!providers::validate_provider_draft(form))
          hint = text_key::CustomProvidersWrittenInto;
        else if (!form.custom_location_ns || providers::draft_route_problem(form) ||
                 providers::draft_base_url_problem(form))
          hint = text_key::FixFieldMarkedIn;
        else
          hint = text_key::FillInRouteId;
      }
      plan.hint = wizard_text(language, hint);
      plan.buttons.push_back({text_key::BackStep, false, unless_busy(msg::ModelWizardBack())});
      plan.buttons.push_back(
          {text_key::Next, true, when(providers::wizard_can_continue(form), msg::ModelWizardNext())});
      return plan;
    }
    case providers::WizardStep::models: break;
  }
  const std::size_t rows = providers::picked_model_rows(form).size();
  plan.hint = rows > 0 ? ui::ui_text_fill(language, text_key::CountModelRowS, {{"count", std::to_string(rows)}})
                       : wizard_text(language, text_key::SelectModelOrFill);
  plan.buttons.push_back({text_key::BackStep, false, unless_busy(msg::ModelWizardBack())});
  if (form.busy)
    plan.buttons.push_back({text_key::Adding, true, std::nullopt});
  else
    plan.buttons.push_back(
        {text_key::AddModelWizard, true, when(providers::models_step_can_submit(form), msg::ModelsAdd())});
  return plan;
}

std::optional<Message> wizard_default(const ModelFormState& form) {
  for (auto& button : wizard_footer_plan(form, ui::UiLanguage::English).buttons)
    if (button.primary) return std::move(button.message);
  return std::nullopt;
}

float provider_list_height(const ModelFormState& form, float window_height) {
  const auto choices = providers::provider_choices(form);
  float estimate = form.custom_location_ns ? 74 : 96;
  if (!choices.empty()) estimate += 4;
  for (std::size_t i : choices)
    estimate += form.provider_rows[i].kind == providers::ProviderKind::not_editable ? 68 : 52;
  const float cap = std::clamp(window_height - 560, 140.0f, 300.0f);
  const float height = std::isnan(cap) ? estimate : std::min(estimate, cap);
  return std::max(height, 2.0f);
}

WizardHint route_id_hint(const ModelFormState& form, ui::UiLanguage language) {
  if (auto problem = providers::draft_route_problem(form))
    return {models_feature::problem_text(*problem, language), HintTone::red};
  if (form.draft && !blank(form.draft->route_id))
    if (auto preview = providers::draft_route_preview(form))
      return {ui::ui_text_fill(language, text_key::SavedAsRoute, {{"route", *preview}}), HintTone::faint};
  return hint_of(language, text_key::AnyNameWithLetter, HintTone::faint);
}

WizardHint draft_base_url_hint(const ModelFormState& form, ui::UiLanguage language) {
  if (auto problem = providers::draft_base_url_problem(form))
    return {models_feature::problem_text(*problem, language), HintTone::red};
  return {std::string(std::string(ui::ui_text(language, ui::text_key::EndpointLocalModelOrCompatibleGatewayEG))) +
              "http://127.0.0.1:11434/v1",
          HintTone::faint};
}

std::optional<WizardHint> key_state_hint(const ModelFormState& form, ui::UiLanguage language) {
  if (form.api_key_env.empty()) return std::nullopt;
  if (form.draft && !blank(form.api_key)) return hint_of(language, text_key::KeyYouTypedStored, HintTone::faint);
  switch (form.key_stored) {
    case providers::KeyStoredState::stored:
      return hint_of(language, text_key::KeyAlreadyStoredProvider, HintTone::green);
    case providers::KeyStoredState::not_stored:
      return hint_of(language, text_key::NoKeyStoredProvider, HintTone::amber);
    case providers::KeyStoredState::unchecked: break;
  }
  return hint_of(language, text_key::CheckingStoredCredential, HintTone::faint);
}

std::optional<WizardHint> key_need_hint(const ModelFormState& form, ui::UiLanguage language) {
  if (form.draft) return std::nullopt;
  const auto* row = chosen_route(form);
  const bool native = row && row->native_auth;
  if (native) return hint_of(language, text_key::ProviderAuthenticatesNativelyAPI, HintTone::faint);
  if (!blank(form.api_key) || form.key_stored == providers::KeyStoredState::stored) return std::nullopt;
  return hint_of(language, text_key::APIKeyRequiredContinue, HintTone::amber);
}

// ---- elements ----

Element form_field(const ui::Palette& p, std::string text, std::optional<std::string> hint, tk::Color hint_colour,
                   Element control) {
  std::vector<Element> parts{label(std::move(text), 9, p.faint).line_height(1.3f), std::move(control)};
  if (hint)
    parts.push_back(label(std::move(*hint), 8.5f, hint_colour)
                        .line_height(1.3f)
                        .width(Length::fill())
                        .wrapping(tk::Wrapping::WordOrGlyph));
  return tk::column(std::move(parts)).spacing(3).width(Length::fill());
}

Element outline_button(const ui::Palette& p, std::string text, Message message) {
  return tk::button(label(std::move(text), 11.5f, p.muted).wrapping(tk::Wrapping::None))
      .padding({5, 10})
      .on_press(root::M(std::move(message)))
      .style([pal = p](const tk::Theme&, tk::ButtonStatus status) {
        tk::ButtonStyle s;
        s.background = status == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
        s.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
        s.text_color = pal.muted;
        return s;
      });
}

tk::Color tone_colour(const ui::Palette& p, HintTone tone) {
  switch (tone) {
    case HintTone::red: return p.red;
    case HintTone::green: return p.green;
    case HintTone::amber: return p.amber;
    case HintTone::faint: break;
  }
  return p.faint;
}

Element form_input(const ui::Palette& p, std::string placeholder, const std::string& value,
                   std::function<Message(std::string)> on_input, float size) {
  return input(p, std::move(placeholder), value, std::move(on_input), false, std::nullopt, size);
}

Element form_hint(std::string text, tk::Color colour) {
  return label(std::move(text), 9.5f, colour).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
}

Element tint_badge(std::string text, tk::Color colour) {
  return tk::container(label(std::move(text), 8.5f, colour).wrapping(tk::Wrapping::None))
      .padding({1, 5, 1, 5})
      .style(tk::BoxStyle{colour.with_alpha(ui::kTintFillAlpha),
                          std::nullopt,
                          tk::Border::rounded(ui::kPillRadius).with(colour.with_alpha(0.30f), 1),
                          {}});
}

Element wizard_step_pill(const ui::Palette& p, std::string number, std::string text, std::uint8_t state) {
  if (state > 2) state = 0;
  tk::Color fill = p.sunken, edge = p.divider, label_colour = p.faint;
  tk::Background pill_fill;
  tk::Color pill_edge = p.divider;
  if (state == 1) {
    fill = edge = p.accent;
    label_colour = p.text;
    pill_fill = p.accent.with_alpha(0.11f);
    pill_edge = p.accent.with_alpha(ui::kTintBorderAlpha);
  } else if (state == 2) {
    fill = p.accent.with_alpha(0.16f);
    edge = p.accent.with_alpha(0.30f);
    label_colour = p.muted;
  }
  Element mark =
      state == 2 ? ui::icon(ui::IconKind::Check, 10, p.accent)
                 : Element(label(std::move(number), 10, state == 1 ? kOnAccent : p.faint).wrapping(tk::Wrapping::None));
  Element circle = tk::container(std::move(mark))
                       .width(Length::fixed(18))
                       .height(Length::fixed(18))
                       .center()
                       .clip(true)
                       .style(tk::BoxStyle{fill, std::nullopt, tk::Border::rounded(9).with(edge, 1), {}});
  return tk::container(
             tk::row({std::move(circle), label(std::move(text), 10.5f, label_colour).wrapping(tk::Wrapping::None)})
                 .spacing(7)
                 .align_items(Align::Centre))
      .padding({7, 10, 7, 8})
      .style(tk::BoxStyle{pill_fill, std::nullopt, tk::Border::rounded(9).with(pill_edge, 1), {}});
}

Element pick_checkbox(const ui::Palette& p, bool picked) {
  Element mark = picked ? ui::icon(ui::IconKind::Check, 9, kOnAccent) : tk::space(Length::fixed(0), Length::fixed(0));
  return tk::container(std::move(mark))
      .width(Length::fixed(15))
      .height(Length::fixed(15))
      .center()
      .clip(true)
      .style(tk::BoxStyle{picked ? p.accent : p.sunken,
                          std::nullopt,
                          tk::Border::rounded(4).with(picked ? p.accent : p.border, 1),
                          {}});
}

Element view_provider_endpoint(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form) {
  std::vector<Element> body;
  if (form.draft) {
    body.push_back(draft_card(language, p, form));
  } else if (const auto* row = chosen_route(form)) {
    body.push_back(route_card(p, *row));
    body.push_back(form_field(p, wizard_text(language, text_key::BaseURLModels),
                              wizard_text(language, text_key::LeaveBlankUseAdapter), p.faint,
                              input(p, kBaseUrlExample, form.base_url,
                                    [](std::string t) { return msg::ModelBaseUrlOverrideEdited(std::move(t)); })));
  }
  std::vector<Element> key{
      tk::row({label(wizard_text(language, text_key::APIKey), 9.5f, p.faint), tk::horizontal_space(),
               outline_button(p, wizard_text(language, form.show_api_key ? text_key::Hide : text_key::Show),
                              msg::ModelApiKeyShowToggle())})
          .align_items(Align::Centre)
          .width(Length::fill()),
      input(
          p, wizard_text(language, text_key::Sk), form.api_key,
          [](std::string t) { return msg::ModelApiKeyEdited(std::move(t)); }, !form.show_api_key)};
  body.push_back(tk::column(std::move(key)).spacing(4).width(Length::fill()));
  if (form.draft) body.push_back(form_hint(wizard_text(language, text_key::KeyOptionalLocalOr), p.faint));
  if (auto state = key_state_hint(form, language)) {
    body.push_back(tk::row({label(wizard_text(language, text_key::CredentialReference), 9, p.faint),
                            mono(form.api_key_env, 9, p.faint)})
                       .spacing(6)
                       .align_items(Align::Centre));
    body.push_back(form_hint(std::move(state->text), tone_colour(p, state->tone)));
  }
  if (auto need = key_need_hint(form, language))
    body.push_back(form_hint(std::move(need->text), tone_colour(p, need->tone)));
  if (form.message) body.push_back(form_hint(models_feature::problem_text(*form.message, language), p.red));
  return tk::column(std::move(body)).spacing(12).width(Length::fill());
}

Element view_provider_wizard(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form,
                             float window_height, Element models_body) {
  Element body = form.editing || form.step == providers::WizardStep::models ? std::move(models_body)
                 : form.step == providers::WizardStep::choose ? choose_body(language, p, form, window_height)
                                                              : view_provider_endpoint(language, p, form);
  std::vector<Element> frame{header(language, p, form), form::inset_divider(p)};
  if (!form.editing) {
    frame.push_back(step_indicator(language, p, form));
    frame.push_back(form::inset_divider(p));
  }
  frame.push_back(tk::container(std::move(body)).width(Length::fill()).padding({12, 16, 4, 16}));
  if (form.done) frame.push_back(saved_banner(language, p));
  frame.push_back(form::inset_divider(p));
  frame.push_back(footer(language, p, form));
  return tk::container(tk::column(std::move(frame)).width(Length::fill()))
      .width(Length::fill())
      .style(tk::BoxStyle{p.hover, std::nullopt, tk::Border::rounded(ui::kCardRadius).with(p.divider, 1), {}});
}

}  // namespace veknative::app::models_view
