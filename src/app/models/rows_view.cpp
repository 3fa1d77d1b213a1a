#include "app/models/rows_view.hpp"

#include <functional>
#include <utility>

#include "app/kit/view_parts.hpp"
#include "app/models/messages.hpp"
#include "app/models/probe_view.hpp"
#include "app/models/update.hpp"
#include "app/models/payloads.hpp"
#include "app/kit/form.hpp"
#include "base/text.hpp"
#include "providers/provider_settings.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_view {

namespace {

namespace tk = toolkit;
using form::label;
using providers::ModelFormState;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

bool limit_acceptable(std::string_view text) {
  const std::string_view t = base::trim_unicode(text);
  return t.empty() || providers::parse_token_count(t).has_value();
}

// Two labelled fields side by side.
Element field_pair(Element left, Element right) {
  return tk::row({std::move(left), std::move(right)}).spacing(8).width(Length::fill());
}

Element labelled_input(ui::UiLanguage language, const ui::Palette& p, UiTextKey name, std::string placeholder,
                       const std::string& value, std::function<Message(std::string)> on_input) {
  return form_field(p, T(language, name), std::nullopt, p.faint,
                    form_input(p, std::move(placeholder), value, std::move(on_input), 11.5f));
}

Element row_card(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form, std::size_t i, bool tests) {
  const auto& r = form.model_rows[i];
  tk::Flex head = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
  head.push(label(T(language, text_key::Model) + " " + std::to_string(i + 1), 9, p.faint));
  if (row_numbers_invalid(r)) head.push(label(T(language, text_key::CheckNumbers), 9, p.amber));
  head.push(tk::horizontal_space());
  head.push(label(T(language, text_key::ImageInput), 9, p.faint));
  head.push(form::toggle(p, r.image_input, msg::ModelRowImageToggle(i)));
  if (tests) head.push(view_probe_button(language, p, form, r.id));
  if (form.model_rows.size() > 1)
    head.push(ui::icon_button(p, ui::icon(ui::IconKind::Trash, 12, p.muted), root::M(msg::ModelRowRemove(i))));
  std::vector<Element> parts{
      std::move(head),
      field_pair(labelled_input(language, p, text_key::ModelId, T(language, text_key::ModelIdExample), r.id,
                                [i](std::string t) {
                                  return msg::ModelRowIdEdited(TextAt{std::move(t), i});
                                }),
                 labelled_input(language, p, text_key::DisplayName, T(language, text_key::Optional), r.name,
                                [i](std::string t) {
                                  return msg::ModelRowNameEdited(TextAt{std::move(t), i});
                                })),
      field_pair(labelled_input(language, p, text_key::ContextWindow, "128000", r.context_window,
                                [i](std::string t) {
                                  return msg::ModelRowContextEdited(TextAt{std::move(t), i});
                                }),
                 labelled_input(language, p, text_key::MaxOutputTokens, "8192", r.max_tokens, [i](std::string t) {
                   return msg::ModelRowOutputEdited(TextAt{std::move(t), i});
                 }))};
  if (tests)
    if (auto status = view_probe_status(p, language, form, r.id, true)) parts.push_back(std::move(*status));
  return tk::container(tk::column(std::move(parts)).spacing(6).width(Length::fill()))
      .padding(tk::Padding(9))
      .width(Length::fill())
      .style(tk::BoxStyle{p.sunken, std::nullopt, tk::Border::rounded(9), {}});
}

// "Add model row": faint while the form is busy, yet it always sends (the dispatcher decides).
Element add_row_button(ui::UiLanguage language, const ui::Palette& p, bool busy) {
  const tk::Color ink = busy ? p.faint : p.accent;
  return tk::button(
             tk::row(
                 {ui::icon(ui::IconKind::Plus, 11, ink),
                  label(T(language, text_key::AddModelRow), 10.5f, ink).line_height(1.3f).wrapping(tk::Wrapping::None)})
                 .spacing(5)
                 .align_items(Align::Centre))
      .padding({6, 10})
      .on_press(root::M(msg::ModelRowAdd()))
      .style([pal = p, ink](const tk::Theme&, tk::ButtonStatus status) {
        tk::ButtonStyle s;
        s.background = status == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken.with_alpha(0.60f);
        s.text_color = ink;
        s.border = tk::Border::rounded(ui::kControlRadius).with(pal.divider, 1);
        return s;
      });
}

}  // namespace

bool row_numbers_invalid(const providers::ModelRowInput& row) {
  return !limit_acceptable(row.context_window) || !limit_acceptable(row.max_tokens);
}

std::optional<UiTextKey> model_rows_test_hint(const ModelFormState& form, bool tests) {
  if (!tests) return std::nullopt;
  if (!blank(form.api_key) || (form.key_stored != providers::KeyStoredState::stored && !form.editing)) {
    if (providers::model_probe_target(form, "probe")) return std::nullopt;
    return text_key::ProviderHasNoProtocolClientCanTestVerify;
  }
  return text_key::SavedAPIKeyCannot;
}

std::string editing_provider_title(const ModelFormState& form) {
  if (!form.editing) return {};
  for (const auto& row : form.provider_rows)
    if (row.id == form.editing->provider_id) return row.name;
  return form.editing->provider_id;
}

std::vector<WizardHint> row_editor_notes(const ModelFormState& form, ui::UiLanguage language) {
  std::vector<WizardHint> notes;
  if (!form.editing) return notes;
  const auto& e = *form.editing;
  const std::string_view typed = base::trim_unicode(e.row.id);
  if (!typed.empty() && base::trim_unicode(e.stored_model_id) != typed)
    notes.push_back({ui::ui_text_fill(language, text_key::SavingRenamesFromSessions,
                                      {{"from", e.stored_model_id}, {"to", std::string(typed)}}),
                     HintTone::amber});
  if (!providers::editing_row_changed(form, e.stored_value)) {
    notes.push_back({T(language, text_key::NothingChangedYet), HintTone::faint});
  } else if (auto wrong = providers::edited_row_problem(form); wrong && !form.busy) {
    // A change that cannot be saved yet names the field that stops it (Save is off).
    std::string why = models_feature::problem_text(*wrong, language);
    if (!form.message || models_feature::problem_text(*form.message, language) != why)
      notes.push_back({std::move(why), HintTone::red});
  }
  if (form.message) notes.push_back({models_feature::problem_text(*form.message, language), HintTone::red});
  return notes;
}

Element provider_header_card(const ui::Palette& p, ui::IconKind icon, std::string title, Element pill,
                             std::vector<Element> trailing) {
  Element badge =
      tk::container(ui::icon(icon, 12, p.accent))
          .width(Length::fixed(22))
          .height(Length::fixed(22))
          .center()
          .style(tk::BoxStyle{
              p.accent.with_alpha(ui::kSoftFillAlpha), std::nullopt, tk::Border::rounded(ui::kSmallRadius), {}});
  std::vector<Element> row{std::move(badge), label(std::move(title), 11.5f, p.text), std::move(pill),
                           tk::horizontal_space()};
  for (auto& e : trailing) row.push_back(std::move(e));
  return tk::container(tk::row(std::move(row)).spacing(7).align_items(Align::Centre).width(Length::fill()))
      .padding({7, 10})
      .width(Length::fill())
      .style(tk::BoxStyle{p.sunken, std::nullopt, tk::Border::rounded(ui::kControlRadius), {}});
}

Element view_model_row(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form, std::string title,
                       std::string note, bool tests) {
  std::vector<Element> column{
      tk::row(
          {label(std::move(title), 10.5f, p.muted).font(tk::Font::named("Inter", 700)).line_height(1.3f),
           tk::horizontal_space(),
           label(ui::ui_text_fill(language, text_key::CountRowS, {{"count", std::to_string(form.model_rows.size())}}),
                 9, p.faint)
               .line_height(1.3f)})
          .align_items(Align::Centre)
          .width(Length::fill()),
      form_hint(std::move(note), p.faint)};
  for (std::size_t i = 0; i < form.model_rows.size(); ++i) column.push_back(row_card(language, p, form, i, tests));
  if (auto key = model_rows_test_hint(form, tests)) column.push_back(form_hint(T(language, *key), p.amber));
  column.push_back(add_row_button(language, p, form.busy));
  return tk::column(std::move(column)).spacing(7).width(Length::fill());
}

Element view_model_row_editor(ui::UiLanguage language, const ui::Palette& p, const ModelFormState& form) {
  const auto& edit = *form.editing;
  const auto& e = edit.row;
  std::vector<Element> column{
      provider_header_card(p, ui::IconKind::Pencil, editing_provider_title(form),
                           tint_badge(edit.provider_id, p.accent),
                           {label(T(language, text_key::ImageInput), 9, p.faint),
                            form::toggle(p, e.image_input, msg::ModelEditImageToggle())}),
      form_hint(T(language, text_key::ChangesRewriteModelsStored), p.faint),
      field_pair(labelled_input(language, p, text_key::ModelId, T(language, text_key::ModelIdExample), e.id,
                                [](std::string t) { return msg::ModelEditIdEdited(std::move(t)); }),
                 labelled_input(language, p, text_key::DisplayName, T(language, text_key::Optional), e.name,
                                [](std::string t) { return msg::ModelEditNameEdited(std::move(t)); })),
      // Blank limits are no limits: the placeholder says so, in the placeholders' faint ink.
      field_pair(
          labelled_input(language, p, text_key::ContextWindow, T(language, text_key::NoLimit), edit.context_text,
                         [](std::string t) { return msg::ModelEditContextEdited(std::move(t)); }),
          labelled_input(language, p, text_key::MaxOutputTokens, T(language, text_key::NoLimit), edit.max_tokens_text,
                         [](std::string t) { return msg::ModelEditOutputEdited(std::move(t)); }))};
  for (auto& note : row_editor_notes(form, language))
    column.push_back(form_hint(std::move(note.text), tone_colour(p, note.tone)));
  return tk::column(std::move(column)).spacing(10).width(Length::fill());
}

}  // namespace veknative::app::models_view
