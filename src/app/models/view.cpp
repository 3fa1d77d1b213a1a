// The settings window's Models page: the Host's models by provider (pick one for the session,
// edit or delete a configured row), and the new-model wizard or the model-row editor while a
// form is open.
#include "app/models/view.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/models/update.hpp"
#include "app/settings/view.hpp"
#include "app/window/view_root_parts.hpp"
#include "base/text.hpp"
#include "models/form.hpp"
#include "ui/helpers.hpp"
#include "ui/styles.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_view {

namespace {

namespace tk = toolkit;
using settings_view::label;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
using models::ModelFormState;

std::string T(bool zh, UiTextKey key) { return std::string(ui::ui_text(zh, key)); }

// A button that is drawn disabled and sends nothing unless `enabled`.
Element button(const ui::Palette& p, std::string text, Message message, bool enabled = true, bool primary = false) {
  if (enabled) return primary ? settings_view::primary_button(p, std::move(text), std::move(message))
                              : settings_view::small_text_button(p, std::move(text), std::move(message));
  const ui::Palette pal = p;
  return tk::button(label(std::move(text), 11.5f, p.faint).wrapping(tk::Wrapping::None))
      .padding({5, 10})
      .style([pal](const tk::Theme&, tk::ButtonStatus) {
        tk::ButtonStyle s;
        s.background = pal.surface;
        s.border = tk::Border::rounded(7).with(pal.divider, 1);
        s.text_color = pal.faint;
        return s;
      });
}

Element field(const ui::Palette& p, std::string placeholder, const std::string& value,
              std::function<Message(std::string)> on_input, float width = 0, bool secure = false) {
  const ui::Palette pal = p;
  auto in = tk::text_input(std::move(placeholder), value)
                .on_input([f = std::move(on_input)](std::string t) { return root::M(f(std::move(t))); })
                .size(11.5f)
                .padding({5, 8})
                .width(width > 0 ? Length::fixed(width) : Length::fill())
                .style([pal](const tk::Theme&, tk::InputStatus) {
                  return ui::framed_editor_style(pal.sunken, pal.border, pal.text, pal.faint,
                                                 pal.accent.with_alpha(0.35f), true, 8);
                });
  if (secure) in.secure();
  return in;
}

Element line(const ui::Palette&, std::string text, tk::Color colour, float size = 11) {
  return tk::container(label(std::move(text), size, colour).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph))
      .width(Length::fill())
      .padding({6, 16});
}

Element labelled(const ui::Palette& p, std::string name, Element control, std::optional<std::string> problem = {}) {
  std::vector<Element> parts{tk::row({label(std::move(name), 11.5f, p.muted).width(Length::fixed(130)), std::move(control)})
                                 .spacing(12)
                                 .align_items(Align::Centre)
                                 .width(Length::fill())};
  if (problem) parts.push_back(label(std::move(*problem), 10.5f, p.red).width(Length::fill()));
  return tk::container(tk::column(std::move(parts)).spacing(4).width(Length::fill())).width(Length::fill()).padding({6, 16});
}

std::optional<std::string> problem_of(const std::optional<models::ModelFormProblem>& problem, bool zh) {
  if (!problem) return std::nullopt;
  return models_feature::problem_text(*problem, zh);
}

std::string probe_line(const ModelFormState& form, const std::string& id, bool zh) {
  if (form.probing_model == id) return T(zh, UiTextKey::Testing1111);
  if (const auto* r = models::model_probe_result(form, id))
    return fmt::format("{} {} · {} ms", r->ok ? "✓" : "✗", r->text, r->elapsed_ms);
  return {};
}

Element test_button(const ui::Palette& p, const ModelFormState& form, const std::string& id, bool zh) {
  const bool can = !form.busy && !form.probing_model && !base::trim_unicode(id).empty();
  return button(p, T(zh, UiTextKey::Test), msg::ModelProbeStart(std::string(base::trim_unicode(id))), can);
}

// ---- the wizard's steps ----

Element choose_step(const ModelFormState& form, const ui::Palette& p, bool zh) {
  std::vector<Element> rows;
  rows.push_back(line(p, T(zh, UiTextKey::ChooseProviderRouteConfigure), p.muted));
  rows.push_back(tk::container(field(p, T(zh, UiTextKey::SearchProviders), form.provider_search,
                                     [](std::string t) { return msg::ModelProviderSearchEdited(std::move(t)); }))
                     .width(Length::fill())
                     .padding({4, 16}));
  for (std::size_t i : models::provider_choices(form)) {
    const auto& row = form.provider_rows[i];
    const bool editable = row.kind != models::ProviderKind::not_editable;
    std::string text = row.name == row.id ? row.id : fmt::format("{}  ({})", row.name, row.id);
    if (row.error) text += " — " + *row.error;
    rows.push_back(tk::container(tk::row({label(std::move(text), 12, editable ? p.text : p.faint).width(Length::fill()),
                                          button(p, T(zh, UiTextKey::Select1010), msg::ModelProviderChoose(row.id), editable)})
                                     .spacing(12)
                                     .align_items(Align::Centre)
                                     .width(Length::fill()))
                       .width(Length::fill())
                       .padding({5, 16}));
  }
  rows.push_back(tk::container(button(p, T(zh, UiTextKey::CustomProvider), msg::ModelCustomProviderNew()))
                     .padding({8, 16}));
  return tk::column(std::move(rows)).width(Length::fill());
}

Element endpoint_step(const ModelFormState& form, const ui::Palette& p, bool zh) {
  std::vector<Element> rows;
  const auto key_field = labelled(
      p, T(zh, UiTextKey::APIKey),
      tk::row({field(p, form.api_key_env, form.api_key, [](std::string t) { return msg::ModelApiKeyEdited(std::move(t)); },
                     0, !form.show_api_key),
               button(p, T(zh, form.show_api_key ? UiTextKey::Hide : UiTextKey::Show), msg::ModelApiKeyShowToggle())})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill()));
  if (form.draft) {
    const auto& d = *form.draft;
    std::optional<std::string> route_problem = problem_of(models::draft_route_problem(form), zh);
    if (!route_problem)
      if (auto preview = models::draft_route_preview(form)) route_problem = "→ " + *preview;
    rows.push_back(labelled(p, T(zh, UiTextKey::RouteId),
                            field(p, "my-provider", d.route_id, [](std::string t) { return msg::ModelRouteIdEdited(std::move(t)); }),
                            route_problem));
    rows.push_back(labelled(p, T(zh, UiTextKey::DisplayName),
                            field(p, "", d.display_name, [](std::string t) { return msg::ModelDisplayNameEdited(std::move(t)); })));
    rows.push_back(labelled(p, T(zh, UiTextKey::BaseURL92),
                            field(p, "http://127.0.0.1:11434/v1", d.base_url,
                                  [](std::string t) { return msg::ModelBaseUrlEdited(std::move(t)); }),
                            problem_of(models::draft_base_url_problem(form), zh)));
    tk::Flex protocols = tk::row().spacing(6);
    for (auto api : {models::ProviderApi::openai_completions, models::ProviderApi::openai_responses,
                     models::ProviderApi::anthropic_messages}) {
      const std::string name(models::provider_api_text(api));
      protocols.push(button(p, (d.api == api ? "● " : "○ ") + name, msg::ModelProtocolChosen(name)));
    }
    rows.push_back(labelled(p, "API", std::move(protocols)));
  } else {
    rows.push_back(labelled(p, T(zh, UiTextKey::BaseURL92),
                            field(p, "", form.base_url, [](std::string t) { return msg::ModelBaseUrlOverrideEdited(std::move(t)); })));
    if (form.key_stored == models::KeyStoredState::stored)
      rows.push_back(line(p, T(zh, UiTextKey::KeyAlreadyStoredProvider), p.faint, 10.5f));
  }
  rows.push_back(key_field);
  return tk::column(std::move(rows)).width(Length::fill());
}

Element typed_rows(const ModelFormState& form, const ui::Palette& p, bool zh) {
  std::vector<Element> rows;
  rows.push_back(line(p, T(zh, UiTextKey::OrAddModelManually), p.muted));
  for (std::size_t i = 0; i < form.model_rows.size(); ++i) {
    const auto& r = form.model_rows[i];
    const bool invalid = std::holds_alternative<models::InvalidRow>(models::validate_model_row(r));
    tk::Flex cells = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
    cells.push(field(p, T(zh, UiTextKey::ModelId), r.id, [i](std::string t) { return msg::ModelRowIdEdited(TextAt{std::move(t), i}); }));
    cells.push(field(p, T(zh, UiTextKey::DisplayName), r.name,
                     [i](std::string t) { return msg::ModelRowNameEdited(TextAt{std::move(t), i}); }));
    cells.push(field(p, "128000", r.context_window,
                     [i](std::string t) { return msg::ModelRowContextEdited(TextAt{std::move(t), i}); }, 80));
    cells.push(field(p, "8192", r.max_tokens, [i](std::string t) { return msg::ModelRowOutputEdited(TextAt{std::move(t), i}); }, 70));
    cells.push(settings_view::toggle(p, r.image_input, msg::ModelRowImageToggle(i)));
    cells.push(test_button(p, form, r.id, zh));
    cells.push(button(p, T(zh, UiTextKey::Remove), msg::ModelRowRemove(i)));
    std::vector<Element> parts{std::move(cells)};
    if (invalid) parts.push_back(label(T(zh, UiTextKey::ManualModelIdContext), 10.5f, p.red));
    if (auto probe = probe_line(form, std::string(base::trim_unicode(r.id)), zh); !probe.empty())
      parts.push_back(label(std::move(probe), 10.5f, p.faint).width(Length::fill()));
    rows.push_back(tk::container(tk::column(std::move(parts)).spacing(3).width(Length::fill())).width(Length::fill()).padding({4, 16}));
  }
  rows.push_back(tk::container(button(p, T(zh, UiTextKey::AddModelRow), msg::ModelRowAdd())).padding({6, 16}));
  return tk::column(std::move(rows)).width(Length::fill());
}

std::string catalogue_status(const ModelFormState& form, bool zh) {
  using Kind = models::CatalogStatus::Kind;
  switch (form.catalog_status.kind) {
    case Kind::not_loaded: return {};
    case Kind::loading: return T(zh, UiTextKey::LoadingModelCatalog);
    case Kind::loaded:
      return form.catalog_status.from_cache ? T(zh, UiTextKey::OpenModelIndexCached) : T(zh, UiTextKey::OpenModelIndex);
    case Kind::failed:
      return models_feature::problem_text({models::ModelFormProblem::Kind::CatalogUnavailable, form.catalog_status.failure}, zh);
  }
  return {};
}

Element models_step(const ModelFormState& form, const ui::Palette& p, bool zh) {
  std::vector<Element> rows;
  if (auto status = catalogue_status(form, zh); !status.empty()) rows.push_back(line(p, std::move(status), p.faint, 10.5f));
  if (!form.catalog_models.empty()) {
    rows.push_back(tk::container(field(p, T(zh, UiTextKey::SearchModels), form.catalog_search,
                                       [](std::string t) { return msg::ModelCatalogSearchEdited(std::move(t)); }))
                       .width(Length::fill())
                       .padding({4, 16}));
    for (std::size_t i : models::catalog_model_choices(form)) {
      const auto& m = form.catalog_models[i];
      const bool picked = form.picked_catalog_models.count(m.id) > 0;
      std::string meta = fmt::format("{} · {}k / {}k", m.id, m.context_window / 1000, m.max_tokens / 1000);
      std::vector<Element> text{label(m.name, 12, p.text), label(std::move(meta), 10, p.faint)};
      if (auto probe = probe_line(form, m.id, zh); !probe.empty()) text.push_back(label(std::move(probe), 10, p.faint));
      rows.push_back(tk::container(tk::row({settings_view::toggle(p, picked, msg::ModelCatalogPick(m.id)),
                                            tk::column(std::move(text)).spacing(2).width(Length::fill()),
                                            test_button(p, form, m.id, zh)})
                                       .spacing(10)
                                       .align_items(Align::Centre)
                                       .width(Length::fill()))
                         .width(Length::fill())
                         .padding({4, 16}));
    }
  }
  rows.push_back(typed_rows(form, p, zh));
  return tk::column(std::move(rows)).width(Length::fill());
}

Element editor_step(const ModelFormState& form, const ui::Palette& p, bool zh) {
  const auto& e = form.editing->row;
  const auto count = [](std::uint64_t n) { return n == 0 ? std::string() : std::to_string(n); };
  std::vector<Element> rows;
  rows.push_back(line(p, fmt::format("{} / {}", form.editing->provider_id, form.editing->stored_model_id), p.muted));
  rows.push_back(labelled(p, T(zh, UiTextKey::ModelId), field(p, "", e.id, [](std::string t) { return msg::ModelEditIdEdited(std::move(t)); })));
  rows.push_back(labelled(p, T(zh, UiTextKey::DisplayName),
                          field(p, "", e.name, [](std::string t) { return msg::ModelEditNameEdited(std::move(t)); })));
  rows.push_back(labelled(p, T(zh, UiTextKey::ContextWindow),
                          field(p, "128000", count(e.context_window), [](std::string t) { return msg::ModelEditContextEdited(std::move(t)); })));
  rows.push_back(labelled(p, T(zh, UiTextKey::MaxOutputTokens),
                          field(p, "8192", count(e.max_tokens), [](std::string t) { return msg::ModelEditOutputEdited(std::move(t)); })));
  rows.push_back(labelled(p, T(zh, UiTextKey::ImageInput), settings_view::toggle(p, e.image_input, msg::ModelEditImageToggle())));
  return tk::column(std::move(rows)).width(Length::fill());
}

Element form_card(const ModelFormState& form, const ui::Palette& p, bool zh) {
  std::vector<Element> rows;
  Element body = form.editing                              ? editor_step(form, p, zh)
                 : form.step == models::WizardStep::choose ? choose_step(form, p, zh)
                 : form.step == models::WizardStep::endpoint ? endpoint_step(form, p, zh)
                                                             : models_step(form, p, zh);
  rows.push_back(std::move(body));
  if (form.message) rows.push_back(line(p, *form.message, p.red));
  tk::Flex actions = tk::row().spacing(8).align_items(Align::Centre);
  actions.push(button(p, T(zh, UiTextKey::BackQuestion), msg::ModelWizardBack(), !form.busy));
  actions.push(tk::horizontal_space());
  if (form.editing) {
    actions.push(button(p, T(zh, UiTextKey::Save), msg::ModelRowSave(), models::models_step_can_submit(form), true));
  } else if (form.step == models::WizardStep::models) {
    actions.push(button(p, T(zh, UiTextKey::Add), msg::ModelsAdd(), models::models_step_can_submit(form), true));
  } else {
    actions.push(button(p, T(zh, UiTextKey::Next), msg::ModelWizardNext(), models::wizard_can_continue(form), true));
  }
  actions.push(button(p, T(zh, UiTextKey::Close), msg::ModelFormClose()));
  rows.push_back(tk::container(actions.width(Length::fill())).width(Length::fill()).padding({8, 16}));
  return settings_view::section(p, T(zh, form.editing ? UiTextKey::EditModel : UiTextKey::NewModel697), std::move(rows));
}

// The Host's models by provider: pick one for the session, edit or delete a configured row.
Element model_list(const App& app, const ui::Palette& p, bool zh) {
  const auto& sm = app.session_model;
  std::vector<Element> rows;
  if (!sm.model_catalog) {
    rows.push_back(settings_view::notice(p, T(zh, UiTextKey::LoadingModelCatalog), {}));
  } else {
    for (const auto& group : sm.model_catalog->groups) {
      const bool editable =
          sm.provider_directory && models::find_editable_provider(sm.provider_directory->configurable, group.id);
      rows.push_back(line(p, group.name, p.muted, 11.5f));
      for (const auto& m : group.models) {
        const auto& pending = app.models.model_delete_pending;
        const bool asking = pending && pending->first == group.id && pending->second == m.id;
        tk::Flex cells = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
        cells.push(tk::column({label(m.name, 12, p.text), label(m.id, 10, p.faint)}).spacing(2).width(Length::fill()));
        cells.push(button(p, T(zh, UiTextKey::SelectModel), msg::ModelSelect(ModelChoice{group.id, m.id, std::nullopt})));
        if (editable) {
          cells.push(button(p, T(zh, UiTextKey::EditModel), msg::ModelRowEdit(ProviderModel{group.id, m.id})));
          if (asking) {
            cells.push(button(p, T(zh, UiTextKey::Confirm), msg::ModelDeleteConfirm(), !sm.model_row_busy, true));
            cells.push(button(p, T(zh, UiTextKey::Cancel), msg::ModelDeleteCancel()));
          } else {
            cells.push(button(p, T(zh, UiTextKey::Delete), msg::ModelDeleteAsk(ProviderModel{group.id, m.id}), !sm.model_row_busy));
          }
        }
        rows.push_back(tk::container(std::move(cells)).width(Length::fill()).padding({4, 16}));
      }
    }
    for (const auto& f : sm.model_catalog->failures) rows.push_back(line(p, f.name + ": " + f.message, p.red, 10.5f));
  }
  if (sm.model_row_error) rows.push_back(line(p, *sm.model_row_error, p.red));
  rows.push_back(tk::container(button(p, T(zh, UiTextKey::NewModel697), msg::ModelFormOpen(), true, true)).padding({8, 16}));
  return settings_view::section(p, T(zh, UiTextKey::Models663), std::move(rows));
}

}  // namespace

toolkit::Element models_page(const App& app, const ui::Palette& p) {
  const bool zh = is_chinese(app.ui_language);
  std::vector<Element> cards;
  if (app.session_model.model_form) cards.push_back(form_card(*app.session_model.model_form, p, zh));
  cards.push_back(model_list(app, p, zh));
  return tk::column(std::move(cards)).spacing(14).width(Length::fill());
}

}  // namespace veknative::app::models_view
