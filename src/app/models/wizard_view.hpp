// The provider wizard's frame (header, step indicator, saved banner, footer), its first step (the
// searchable list of provider routes under the custom provider card) and its endpoint step (the
// custom provider's card or the chosen route's card, the base URL and the API key block), with
// the small elements they share. Each hint and button choice is a pure function of the form, so
// the choices can be checked without drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/message.hpp"
#include "app/kit/form.hpp"
#include "providers/form.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/text_keys.hpp"

namespace veknative::app::models_view {

// Whether a typed field holds nothing but white space (the models step's forms share it).
bool blank(std::string_view text);

// ---- choices, without drawing ----

enum class HintTone : std::uint8_t { faint, red, green, amber };
struct WizardHint {
  std::string text;
  HintTone tone = HintTone::faint;
  friend bool operator==(const WizardHint&, const WizardHint&) = default;
};

// The palette colour a hint is drawn in.
toolkit::Color tone_colour(const ui::Palette& p, HintTone tone);

// The header's second line.
ui::UiTextKey wizard_subtitle(const providers::ModelFormState& form);

// One footer button: its label, primary look, and the message it sends (none: drawn disabled).
struct WizardButton {
  ui::UiTextKey label;
  bool primary = false;
  std::optional<Message> message;
};
struct WizardFooterPlan {
  std::string hint;
  std::vector<WizardButton> buttons;
};
WizardFooterPlan wizard_footer_plan(const providers::ModelFormState& form, ui::UiLanguage language);
// What Enter confirms in the wizard: its primary button's message while that button is on.
std::optional<Message> wizard_default(const providers::ModelFormState& form);

// Height of the route list's scrolling box for a window `window_height` px high.
float provider_list_height(const providers::ModelFormState& form, float window_height);

// The endpoint step's hints: under the route id, under the draft's base URL, the stored-key
// state (none while the form has no key name) and, for a chosen route, whether a key is needed.
WizardHint route_id_hint(const providers::ModelFormState& form, ui::UiLanguage language);
WizardHint draft_base_url_hint(const providers::ModelFormState& form, ui::UiLanguage language);
std::optional<WizardHint> key_state_hint(const providers::ModelFormState& form, ui::UiLanguage language);
std::optional<WizardHint> key_need_hint(const providers::ModelFormState& form, ui::UiLanguage language);

// ---- elements ----

// A label over its control, and the hint under it when there is one.
toolkit::Element form_field(const ui::Palette& p, std::string label, std::optional<std::string> hint,
                            toolkit::Color hint_colour, toolkit::Element control);
// The text button of forms: drawn disabled and inert without a message.
using form::form_button;
// The quiet bordered text button of the models page and the key's Show/Hide; it always sends.
toolkit::Element outline_button(const ui::Palette& p, std::string label, Message message);
// The text input of the wizard's forms: full width, padding 7, sunken fill, border, radius 8.
toolkit::Element form_input(const ui::Palette& p, std::string placeholder, const std::string& value,
                            std::function<Message(std::string)> on_input, float size = 12);
// A full-width 9.5 px line that wraps, inside words where it must.
toolkit::Element form_hint(std::string text, toolkit::Color colour);
// A rounded label in `colour` on a tint of it.
toolkit::Element tint_badge(std::string text, toolkit::Color colour);
// 0 upcoming, 1 current, 2 done.
toolkit::Element wizard_step_pill(const ui::Palette& p, std::string number, std::string label, std::uint8_t state);
toolkit::Element pick_checkbox(const ui::Palette& p, bool picked);

// The endpoint step's body.
toolkit::Element view_provider_endpoint(ui::UiLanguage language, const ui::Palette& p,
                                        const providers::ModelFormState& form);

// The whole wizard around `models_body`, which stands as the body at the models step and while a
// stored row is edited (it is ignored at the other steps).
toolkit::Element view_provider_wizard(ui::UiLanguage language, const ui::Palette& p,
                                      const providers::ModelFormState& form, float window_height,
                                      toolkit::Element models_body);

}  // namespace veknative::app::models_view
