#include "app/models/probe_view.hpp"

#include <utility>
#include <vector>

#include "app/kit/view_parts.hpp"
#include "app/models/messages.hpp"
#include "base/text.hpp"
#include "model/tool_text.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_view {

namespace {

namespace tk = toolkit;
using ui::UiTextKey;
namespace text_key = ui::text_key;

tk::Text small(std::string text, tk::Color colour) {
  return tk::text(std::move(text)).size(9).line_height(1.3f).color(colour);
}

}  // namespace

std::string probe_result_text(const providers::ModelProbeResult& result) {
  // The outcome reads as the test produced it, in English whatever the window's language: it quotes
  // the endpoint and the transport, whose own words are English.
  using Code = providers::ProbeCode;
  constexpr ui::UiLanguage language = ui::UiLanguage::English;
  const std::string status = std::to_string(result.status);
  switch (result.code) {
    case Code::replied: return result.text;
    case Code::replied_no_text: return std::string(ui::ui_text(language, text_key::HTTP200NoText));
    case Code::http_status:
      if (result.text.empty()) return ui::ui_text_fill(language, text_key::HTTPStatusEmpty, {{"status", status}});
      return ui::ui_text_fill(language, text_key::HTTPStatusBody, {{"status", status}, {"body", result.text}});
    case Code::body_unreadable:
      return ui::ui_text_fill(language, text_key::ResponseBodyReason, {{"reason", result.text}});
    case Code::timed_out:
      return ui::ui_text_fill(language, text_key::RequestTimedOutAfter, {{"seconds", std::to_string(result.seconds)}});
    case Code::connect_failed: return std::string(ui::ui_text(language, text_key::CouldNotConnectEndpoint));
    case Code::request_failed:
      return ui::ui_text_fill(language, text_key::RequestFailedReason, {{"reason", result.text}});
    case Code::no_base_url: return std::string(ui::ui_text(language, text_key::ProviderHasNoBase));
    case Code::bad_url_scheme: return std::string(ui::ui_text(language, text_key::ProbeBaseURLScheme));
    case Code::key_control_character: return std::string(ui::ui_text(language, text_key::APIKeyHoldsLine));
    case Code::no_protocol: return std::string(ui::ui_text(language, text_key::NoTestableProtocolKnown));
    case Code::task_failed: return ui::ui_text_fill(language, text_key::TestCouldNotRun, {{"reason", result.text}});
  }
  return result.text;
}

ProbeButtonLook probe_button_look(const providers::ModelFormState& form, std::string_view model_id) {
  const std::string_view id = base::trim_unicode(model_id);
  if (id.empty()) return {};
  if (form.probing_model && *form.probing_model == id) return {true, false};
  return {false, !form.probing_model && !form.busy && providers::model_probe_target(form, id).has_value()};
}

std::optional<ProbeStatusLine> probe_status_line(const providers::ModelFormState& form, std::string_view model_id,
                                                 bool blank_hint) {
  using Kind = ProbeStatusLine::Kind;
  const std::string_view id = base::trim_unicode(model_id);
  if (id.empty()) return blank_hint ? std::optional(ProbeStatusLine{Kind::blank_hint, {}, 0}) : std::nullopt;
  if (form.probing_model && *form.probing_model == id) return ProbeStatusLine{Kind::running, {}, 0};
  const auto* result = providers::model_probe_result(form, id);
  if (!result) return std::nullopt;
  const std::string text = probe_result_text(*result);
  if (result->ok) return ProbeStatusLine{Kind::ok, model::truncate_chars(text, 64), result->elapsed_ms};
  return ProbeStatusLine{Kind::failed, model::truncate_chars(text, 120), result->elapsed_ms};
}

toolkit::Element view_probe_button(ui::UiLanguage language, const ui::Palette& p, const providers::ModelFormState& form,
                                   std::string_view model_id) {
  const ProbeButtonLook look = probe_button_look(form, model_id);
  const tk::Color colour = look.running ? p.amber : look.enabled ? p.accent : p.faint;
  auto button =
      tk::button(
          small(std::string(ui::ui_text(language, look.running ? text_key::TestingModels : text_key::Test)), colour)
              .wrapping(tk::Wrapping::None))
          .padding({4, 8})
          .style([pal = p, look](const tk::Theme&, tk::ButtonStatus status) {
            tk::ButtonStyle s;
            s.text_color = look.running ? pal.amber : look.enabled ? pal.accent : pal.faint;
            if (look.running) {
              s.background = pal.amber.with_alpha(ui::kSoftFillAlpha);
              s.border = tk::Border::rounded(7).with(pal.amber.with_alpha(0.40f), 1);
            } else if (look.enabled) {
              const bool hovered = status == tk::ButtonStatus::Hovered;
              s.background = hovered ? pal.accent.with_alpha(ui::kTintFillAlpha) : pal.hover;
              s.border = tk::Border::rounded(7).with(pal.accent.with_alpha(ui::kSignalBorderAlpha), 1);
            } else {
              s.background = pal.hover;
              s.border = tk::Border::rounded(7).with(pal.divider, 1);
            }
            return s;
          });
  if (look.enabled) button.on_press(root::M(msg::ModelProbeStart(std::string(base::trim_unicode(model_id)))));
  return button;
}

std::optional<toolkit::Element> view_probe_status(const ui::Palette& p, ui::UiLanguage language,
                                                  const providers::ModelFormState& form, std::string_view model_id,
                                                  bool blank_hint) {
  using Kind = ProbeStatusLine::Kind;
  auto line = probe_status_line(form, model_id, blank_hint);
  if (!line) return std::nullopt;
  switch (line->kind) {
    case Kind::blank_hint: return small(std::string(ui::ui_text(language, text_key::EnterModelIdTest)), p.faint);
    case Kind::running: return small(std::string(ui::ui_text(language, text_key::TestingEndpoint)), p.amber);
    case Kind::ok:
      return tk::row({small("✓", p.green), small(std::string(ui::ui_text(language, text_key::ConnectionOK)), p.green),
                      small("·", p.green),
                      small(std::to_string(line->elapsed_ms) + " ms", p.faint).font(tk::Font::mono()),
                      small("·", p.green), small(std::move(line->text), p.muted)})
          .spacing(4)
          .align_items(tk::Align::Centre);
    case Kind::failed:
      return tk::row({small("✗", p.red), small(std::move(line->text), p.red).wrapping(tk::Wrapping::WordOrGlyph)})
          .spacing(4)
          .align_items(tk::Align::Centre);
  }
  return std::nullopt;
}

}  // namespace veknative::app::models_view
