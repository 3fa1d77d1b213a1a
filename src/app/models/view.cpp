// The settings window's Models page: the Host's models by provider (pick one for the session,
// edit or delete a configured row), and the new-model wizard or the model-row editor while a
// form is open.
#include "app/models/view.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <type_traits>

#include "app/models/messages.hpp"
#include "app/models/probe_view.hpp"
#include "app/models/state.hpp"
#include "app/models/rows_view.hpp"
#include "app/models/update.hpp"
#include "app/models/wizard_view.hpp"
#include "app/models/payloads.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/kit/form.hpp"
#include "app/kit/view_parts.hpp"
#include "base/text.hpp"
#include "model/session_model.hpp"
#include "model/tool_text.hpp"
#include "providers/form.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_view {

namespace {

namespace tk = toolkit;
using form::label;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;
using providers::ModelFormState;

Element line(const ui::Palette&, std::string text, tk::Color colour, float size = 11) {
  return tk::container(label(std::move(text), size, colour).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph))
      .width(Length::fill())
      .padding({6, 16});
}

UiTextKey protocol_label(providers::ProviderApi api) {
  switch (api) {
    case providers::ProviderApi::openai_responses: return text_key::OpenAIResponses;
    case providers::ProviderApi::anthropic_messages: return text_key::AnthropicMessages;
    case providers::ProviderApi::openai_completions: break;
  }
  return text_key::OpenAICompatibleChatCompletions;
}

// A row of full width that is one button: tinted with the accent while `marked`, else with the
// sunken colour while hovered.
Element marked_row_button(const ui::Palette& p, Element content, Message message, bool marked, float mark_alpha,
                          float hover_alpha, float radius) {
  return tk::button(std::move(content))
      .padding(0)
      .width(Length::fill())
      .on_press(root::M(std::move(message)))
      .style([pal = p, marked, mark_alpha, hover_alpha, radius](const tk::Theme&, tk::ButtonStatus status) {
        tk::ButtonStyle s;
        if (marked)
          s.background = pal.accent.with_alpha(mark_alpha);
        else if (status == tk::ButtonStatus::Hovered)
          s.background = pal.sunken.with_alpha(hover_alpha);
        s.text_color = pal.text;
        s.border = tk::Border::rounded(radius);
        return s;
      });
}

// The catalogue's state: a dot and a text in the state's colour, the model count at the right
// once it has loaded.
Element catalogue_status(const ModelFormState& form, const ui::Palette& p, ui::UiLanguage language) {
  using Kind = providers::CatalogStatus::Kind;
  std::string text;
  tk::Color colour = p.faint;
  switch (form.catalog_status.kind) {
    case Kind::not_loaded: text = T(language, text_key::CatalogHasNotLoaded); break;
    case Kind::loading:
      text = T(language, text_key::LoadingOpenModelIndex);
      colour = p.amber;
      break;
    case Kind::loaded:
      text = T(language, text_key::CatalogReady) + " · " +
             T(language, form.catalog_status.from_cache ? text_key::OpenModelIndexCached : text_key::OpenModelIndex);
      colour = p.green;
      break;
    case Kind::failed:
      text = T(language, text_key::CatalogUnavailable) + ": " + model::truncate_chars(form.catalog_status.failure, 72);
      colour = p.red;
      break;
  }
  Element dot = tk::container(tk::horizontal_space())
                    .width(Length::fixed(6))
                    .height(Length::fixed(6))
                    .style(tk::BoxStyle{colour, std::nullopt, tk::Border::rounded(3), {}});
  Element count = form.catalog_status.kind == Kind::loaded
                      ? Element(label(ui::ui_text_fill(language, text_key::CountModels,
                                                       {{"count", std::to_string(form.catalog_models.size())}}),
                                      9, p.faint))
                      : Element(label("\u200b", 9, p.faint));
  return tk::row({std::move(dot), label(std::move(text), 9.5f, colour), tk::horizontal_space(), std::move(count)})
      .spacing(6)
      .align_items(Align::Centre)
      .width(Length::fill());
}

// One catalogue model: a press picks or unpicks it; its Test button at the end and its test's
// line under the name.
Element catalogue_card(const ModelFormState& form, const ui::Palette& p, ui::UiLanguage language,
                       const providers::CatalogModelRow& m) {
  const bool picked = form.picked_catalog_models.count(m.id) > 0;
  tk::Flex name = tk::row({label(m.name, 12, p.text)}).spacing(6).align_items(Align::Centre);
  if (m.image_input) name.push(tint_badge(T(language, text_key::Vision), p.blue));
  if (m.reasoning) name.push(tint_badge(T(language, text_key::ReasoningModels), p.violet));
  if (m.tool_call) name.push(tint_badge(T(language, text_key::Tools), p.green));
  const auto mono = [&](std::string t) { return Element(label(std::move(t), 9, p.faint).font(tk::Font::mono())); };
  std::vector<Element> text{
      std::move(name),
      tk::row({mono(m.id), label("·", 9, p.faint), label(T(language, text_key::ContextModels), 9, p.faint),
               mono(ui::compact_count(static_cast<double>(m.context_window))), label("·", 9, p.faint),
               label(T(language, text_key::OutputModels), 9, p.faint),
               mono(ui::compact_count(static_cast<double>(m.max_tokens)))})
          .spacing(5)
          .align_items(Align::Centre)};
  if (!m.description.empty()) text.push_back(label(model::truncate_chars(m.description, 88), 9.5f, p.faint));
  Element content =
      tk::container(tk::row({pick_checkbox(p, picked), tk::column(std::move(text)).spacing(3).width(Length::fill())})
                        .spacing(10)
                        .align_items(Align::Centre)
                        .width(Length::fill()))
          .padding({8, 6, 8, 12})
          .width(Length::fill());
  Element card = marked_row_button(p, std::move(content), msg::ModelCatalogPick(m.id), picked, 0.08f, 0.70f, 8);
  std::vector<Element> item{
      tk::row({std::move(card), tk::container(view_probe_button(language, p, form, m.id)).padding({0, 10, 0, 0})})
          .spacing(2)
          .align_items(Align::Centre)
          .width(Length::fill())};
  if (auto status = view_probe_status(p, language, form, m.id, false))
    item.push_back(tk::container(std::move(*status)).padding({0, 12, 3, 37}).width(Length::fill()));  // under the name
  return tk::column(std::move(item)).spacing(3).width(Length::fill());
}

// Everything a catalogue card shows: the model (fixed for one catalogue), its pick, its Test
// button and test line, the language and the palette.
std::uint64_t catalogue_card_key(const ModelFormState& form, const ui::Palette& p, ui::UiLanguage language,
                                 const providers::CatalogModelRow& m) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto add = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + (h >> 29); };
  auto add_text = [&add](std::string_view t) { add(std::hash<std::string_view>{}(t)); };
  add(reinterpret_cast<std::uintptr_t>(form.catalog.get()));
  add_text(m.id);
  const ProbeButtonLook look = probe_button_look(form, m.id);
  add((language == ui::UiLanguage::Chinese ? 1u : 0u) | (form.picked_catalog_models.count(m.id) ? 2u : 0u) |
      (look.running ? 4u : 0u) | (look.enabled ? 8u : 0u));
  if (auto line = probe_status_line(form, m.id, false)) {
    add(static_cast<std::uint64_t>(line->kind) + 1);
    add(line->elapsed_ms);
    add_text(line->text);
  }
  static_assert(std::is_trivially_copyable_v<ui::Palette>);
  add_text(std::string_view(reinterpret_cast<const char*>(&p), sizeof p));
  return h;
}

// The catalogue list's box: small lists whole, long ones scroll inside 120 to 240 px that grow
// with the window.
float catalogue_list_height(const ModelFormState& form, const std::vector<std::size_t>& shown, float window_height) {
  float estimate = 2;
  for (std::size_t i : shown) {
    const auto& m = form.catalog_models[i];
    estimate += m.description.empty() ? 46 : 60;
    if (providers::model_probe_result(form, m.id)) estimate += 18;
  }
  return std::max(2.0f, std::min(estimate + 8, std::clamp(window_height - 720, 120.0f, 240.0f)));
}

Element catalogue_mode(const ModelsView& app, const ModelFormState& form, const ui::Palette& p,
                       ui::UiLanguage language) {
  using Kind = providers::CatalogStatus::Kind;
  std::vector<Element> rows;
  rows.push_back(catalogue_status(form, p, language));
  if (form.catalog_status.kind == Kind::failed)
    rows.push_back(form_hint(T(language, text_key::CloseAndReopenWizard), p.amber));
  rows.push_back(form_input(p, T(language, text_key::SearchModels), form.catalog_search,
                            [](std::string t) { return msg::ModelCatalogSearchEdited(std::move(t)); }));
  if (form.catalog_status.kind == Kind::loaded && !form.catalog_provider_key)
    rows.push_back(form_hint(T(language, text_key::ProviderNotFoundIn), p.amber));
  if (base::trim_unicode(form.api_key).empty() && form.key_stored == providers::KeyStoredState::stored)
    rows.push_back(form_hint(T(language, text_key::SavedAPIKeyCannot), p.amber));
  else if (!form.catalog_models.empty() && !providers::model_probe_target(form, form.catalog_models.front().id))
    rows.push_back(form_hint(T(language, text_key::ProvidersProtocolCannotTested), p.amber));
  const std::size_t picked = providers::picked_catalog_count(form);
  rows.push_back(
      tk::row({label(ui::ui_text_fill(language, text_key::CountSelected, {{"count", std::to_string(picked)}}), 9.5f,
                     p.faint),
               tk::horizontal_space(),
               picked > 0 ? Element(label(std::to_string(picked), 9.5f, p.accent).font(tk::Font::mono()))
                          : Element(label(T(language, text_key::None), 9, p.faint))})
          .align_items(Align::Centre)
          .width(Length::fill()));
  const auto shown = providers::catalog_model_choices(form);
  if (shown.empty()) {
    const bool hidden = !form.catalog_models.empty();
    const bool listed = form.catalog_provider_key.has_value();
    rows.push_back(form::notice(p,
                                T(language, hidden   ? text_key::NoModelsMatchSearch
                                            : listed ? text_key::ProviderHasNoModels
                                                     : text_key::NoCatalogModels),
                                T(language, hidden   ? text_key::ClearSearchSeeEveryModel
                                            : listed ? text_key::UseManualEntryBelowAddModel
                                                     : text_key::UseManualEntryBelowAddProviders)));
  } else {
    // A card is built and laid out again only when what it shows changes: a pick redraws one card
    // of a long list, not all of them.
    std::vector<Element> cards;
    cards.reserve(shown.size());
    const ModelFormState* f = &form;
    for (std::size_t i : shown) {
      const auto* m = &form.catalog_models[i];
      cards.push_back(tk::lazy(catalogue_card_key(form, p, language, *m),
                               [f, p, language, m] { return catalogue_card(*f, p, language, *m); }));
    }
    rows.push_back(tk::scrollable(tk::column(std::move(cards)).spacing(2).width(Length::fill()))
                       .width(Length::fill())
                       .height(Length::fixed(catalogue_list_height(form, shown, app.window_size.height)))
                       .bar_width(10)
                       .scroller_width(10)
                       .margin(0));
  }
  // Typed rows are tested like catalogue models: once saved, the form stays open for that.
  rows.push_back(view_model_row(language, p, form, T(language, text_key::OrAddModelManually),
                                T(language, text_key::UsedWhenProviderMissing), true));
  return tk::column(std::move(rows)).spacing(10).width(Length::fill());
}

// The custom provider's card: its name (or route id), protocol and base URL, and its typed rows.
Element custom_mode(const ModelFormState& form, const ui::Palette& p, ui::UiLanguage language) {
  const auto& d = *form.draft;
  const std::string title = base::trim_unicode(d.display_name).empty() ? d.route_id : d.display_name;
  std::vector<Element> trailing;
  if (!base::trim_unicode(d.base_url).empty()) trailing.push_back(label(d.base_url, 9, p.faint).font(tk::Font::mono()));
  return tk::column(
             {provider_header_card(p, ui::IconKind::Bolt, title,
                                   tint_badge(T(language, protocol_label(d.api)), p.accent), std::move(trailing)),
              view_model_row(language, p, form, T(language, text_key::CustomModels),
                             T(language, text_key::DefineAtLeastOne), true)})
      .spacing(10)
      .width(Length::fill());
}

// The models step: the stored row being edited, the custom provider's rows, or the catalogue;
// the form's message last, in red.
Element view_provider_models(const ModelsView& app, const ModelFormState& form, const ui::Palette& p,
                             ui::UiLanguage language) {
  if (form.editing) return view_model_row_editor(language, p, form);  // its message is among its notes
  std::vector<Element> rows;
  rows.push_back(form.draft ? custom_mode(form, p, language) : catalogue_mode(app, form, p, language));
  if (form.message) rows.push_back(form_hint(models_feature::problem_text(*form.message, language), p.red));
  return tk::column(std::move(rows)).spacing(10).width(Length::fill());
}

Element form_card(const ModelsView& app, const ModelFormState& form, const ui::Palette& p, ui::UiLanguage language) {
  Element body;
  if (form.editing || form.step == providers::WizardStep::models) body = view_provider_models(app, form, p, language);
  // The form stands over the settings page: Tab moves among its own fields and buttons, never to
  // the settings' navigation beside it.
  return tk::focus_scope(view_provider_wizard(language, p, form, app.window_size.height, std::move(body)));
}

// A small icon button of a catalogue row: no fill at rest, `hover` at 12 % while hovered.
Element icon_button(const ui::Palette& p, ui::IconKind icon, tk::Color hover, Message message) {
  return tk::button(ui::icon(icon, 12, p.faint))
      .padding({5, 6})
      .on_press(root::M(std::move(message)))
      .style([hover](const tk::Theme&, tk::ButtonStatus status) {
        tk::ButtonStyle s;
        if (status == tk::ButtonStatus::Hovered) s.background = hover.with_alpha(ui::kTintFillAlpha);
        s.border = tk::Border::rounded(6);
        return s;
      });
}

// The "Cancel" and "Delete" of a row's confirmation; they send nothing while a deletion runs.
Element confirm_button(const ui::Palette& p, std::string text, bool danger, bool enabled, Message message) {
  auto b = tk::button(label(std::move(text), 10, danger ? p.red : p.muted).wrapping(tk::Wrapping::None))
               .padding({4, 8})
               .style([pal = p, danger](const tk::Theme&, tk::ButtonStatus status) {
                 tk::ButtonStyle s;
                 const bool hovered = status == tk::ButtonStatus::Hovered;
                 s.text_color = danger ? pal.red : pal.muted;
                 s.border = tk::Border::rounded(6);
                 if (danger) {
                   s.border = s.border.with(pal.red.with_alpha(0.30f), 1);
                   if (hovered) s.background = pal.red.with_alpha(ui::kHoverFillAlpha);
                 } else if (hovered) {
                   s.background = pal.hover;
                 }
                 return s;
               });
  if (enabled) b.on_press(root::M(std::move(message)));
  return b;
}

// The (provider, model) pairs the providers' profiles store, each provider looked up once.
std::set<std::pair<std::string, std::string>> configured_rows(const model::SessionModel& sm) {
  std::set<std::pair<std::string, std::string>> out;
  if (!sm.model_catalog || !sm.provider_directory || !sm.settings) return out;
  std::set<std::string> seen;
  for (const auto& group : sm.model_catalog->groups) {
    if (!seen.insert(group.id).second) continue;
    for (const auto& [model_id, entry] :
         providers::provider_model_rows(sm.provider_directory->configurable, *sm.settings, group.id))
      out.emplace(group.id, model_id);
  }
  return out;
}

// The confirmation's question; deleting a custom provider's last model removes the provider with
// its base URL and key reference, and the question says so.
std::string delete_question(const model::SessionModel& sm, ui::UiLanguage language,
                            const vek::wire::ModelProviderGroup& group, const std::string& model_id) {
  if (sm.provider_directory && sm.settings) {
    auto built =
        providers::build_delete_model_change(sm.provider_directory->configurable, *sm.settings, group.id, model_id);
    if (const auto* change = std::get_if<providers::ModelDeleteChange>(&built);
        change && providers::removes_provider(*change))
      return ui::ui_text_fill(language, text_key::DeleteLastModelAndProvider,
                              {{"model", model_id}, {"provider", group.name}});
  }
  return ui::ui_text_fill(language, ui::text_key::DeleteModelModel, {{"model", model_id}});
}

// One model of the Host's catalogue: a click picks it for the session; edit and delete at its end,
// or the confirmation of its deletion below it.
Element catalogue_item(const ModelsView& app, const ui::Palette& p, ui::UiLanguage language,
                       const vek::wire::ModelProviderGroup& group, const vek::wire::ModelCatalogModel& m, bool selected,
                       bool configured, bool editable) {
  const auto& pending = app.models.model_delete_pending;
  const bool confirming = pending && pending->first == group.id && pending->second == m.id;
  std::vector<Element> content{ui::icon(ui::IconKind::Sparkle, 14, selected ? p.accent : p.faint),
                               tk::column({label(m.name, 12, p.text).line_height(1.3f),
                                           label(group.name + " / " + m.id, 9.5f, p.faint).font(tk::Font::mono())})
                                   .spacing(2)
                                   .width(Length::fill())};
  if (selected) content.push_back(ui::icon(ui::IconKind::Check, 13, p.accent));
  Element main =
      marked_row_button(p, tk::row(std::move(content)).spacing(10).align_items(Align::Centre).width(Length::fill()),
                        msg::ModelSelect(ModelChoice{group.id, m.id, std::nullopt}), selected, 0.09f, 0.55f, 0);
  Element item;
  if (confirming) {
    const bool busy = app.models.model_row_busy;
    std::string question = delete_question(app.session_model, language, group, m.id);
    item = tk::column(
               {std::move(main),
                tk::row(
                    {label(std::move(question), 10, p.faint), tk::horizontal_space(),
                     tk::row({confirm_button(p, T(language, text_key::Cancel), false, !busy, msg::ModelDeleteCancel()),
                              confirm_button(p, T(language, text_key::Delete), true, !busy, msg::ModelDeleteConfirm())})
                         .spacing(4)})
                    .spacing(6)
                    .align_items(Align::Centre)
                    .width(Length::fill())})
               .spacing(6)
               .width(Length::fill());
  } else {
    tk::Flex actions = tk::row().spacing(4).align_items(Align::Centre);
    if (configured)
      actions.push(icon_button(p, ui::IconKind::Pencil, p.accent, msg::ModelRowEdit(ProviderModel{group.id, m.id})));
    if (editable)
      actions.push(icon_button(p, ui::IconKind::Trash, p.red, msg::ModelDeleteAsk(ProviderModel{group.id, m.id})));
    item = tk::row({std::move(main), std::move(actions)}).spacing(6).align_items(Align::Centre).width(Length::fill());
  }
  return tk::container(std::move(item)).width(Length::fill()).padding({9, 12});
}

// The Host's models by provider: pick one for the session, edit or delete a configured row.
std::vector<Element> model_list(const ModelsView& app, const ui::Palette& p, ui::UiLanguage language) {
  const auto& sm = app.session_model;
  std::vector<Element> sections;
  sections.push_back(
      form::section(p, T(language, text_key::NewModelHeading),
                    {form::row(p, T(language, text_key::AddModelModels), T(language, text_key::SearchOpenModelIndex),
                               outline_button(p, T(language, text_key::NewModelButton), msg::ModelFormOpen()))}));
  std::vector<Element> rows;
  if (!sm.model_catalog) {
    rows.push_back(form::notice(p, T(language, text_key::LoadingModelCatalog), T(language, text_key::WaitingHost)));
  } else if (sm.model_catalog->groups.empty()) {
    const auto& d = sm.model_catalog->default_;
    if (!d.model.empty())
      rows.push_back(form::row(p, T(language, text_key::HostDefault), T(language, text_key::UsedWhenCatalogLists),
                               label(d.provider + " / " + d.model, 10.5f, p.muted).font(tk::Font::mono())));
    else
      rows.push_back(
          form::notice(p, T(language, text_key::NoRoutableModels), T(language, text_key::ConfigureProviderInHost)));
  } else {
    const auto selection =
        sm.selected_session_id ? model::read_model_selection(sm, *sm.selected_session_id) : std::nullopt;
    const auto configured = configured_rows(sm);
    for (const auto& group : sm.model_catalog->groups) {
      const bool editable =
          sm.provider_directory && providers::find_editable_provider(sm.provider_directory->configurable, group.id);
      for (const auto& m : group.models) {
        const bool selected = selection && selection->provider == group.id && selection->model == m.id;
        rows.push_back(
            catalogue_item(app, p, language, group, m, selected, configured.count({group.id, m.id}) > 0, editable));
      }
    }
    for (const auto& f : sm.model_catalog->failures) rows.push_back(line(p, f.name + ": " + f.message, p.red, 10.5f));
  }
  sections.push_back(form::section(p, T(language, text_key::ModelCatalog), std::move(rows)));
  if (app.models.model_row_error) {
    sections.push_back(
        label(NoticeText(text_key::CouldNotDeleteModel).with("error", *app.models.model_row_error).render(language),
              10.5f, p.red)
            .line_height(1.3f)
            .width(Length::fill()));
  }
  sections.push_back(
      label(T(language, text_key::CatalogProvidedByHost), 10, p.faint).line_height(1.3f).width(Length::fill()));
  return sections;
}

}  // namespace

toolkit::Element models_page(const ModelsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  std::vector<Element> cards;
  // While a form is open the wizard stands in the page's place.
  if (app.models.model_form) return form_card(app, *app.models.model_form, p, language);
  return tk::column(model_list(app, p, language)).spacing(10).width(Length::fill());
}

}  // namespace veknative::app::models_view
