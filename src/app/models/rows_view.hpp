// The models step's hand-typed rows (one card per row: label, number warning, image switch, Test,
// Remove; the id and name; the two limits; the test's line) and the editor of one stored row
// (the provider card, the four fields and the notes on what saving does), with the choices they
// make as pure functions of the form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/kit/text.hpp"
#include "app/models/wizard_view.hpp"
#include "providers/form.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/text_keys.hpp"

namespace veknative::app::models_view {

// A text of the table in the interface language (the models step's views share it).
using root::T;

// ---- choices, without drawing ----

// A typed row's limits are wrong when either, trimmed, is neither empty nor a whole number from 1
// to the largest 64-bit value with an optional leading "+". The id plays no part.
bool row_numbers_invalid(const providers::ModelRowInput& row);

// The amber line under the typed rows when they carry Test buttons: none while a test can be
// built, the "no protocol" note when the form's provider cannot be tested, or the note that a
// stored key cannot be read back (no key typed, and a key stored or one stored row edited).
std::optional<ui::UiTextKey> model_rows_test_hint(const providers::ModelFormState& form, bool tests);

// The edited row's provider as the editor names it: its listed name, else its id.
std::string editing_provider_title(const providers::ModelFormState& form);

// The editor's lines under its fields, in order: the rename note, the no-change note and the
// form's message. Empty when no row is edited.
std::vector<WizardHint> row_editor_notes(const providers::ModelFormState& form, ui::UiLanguage language);

// ---- elements ----

// A row on the inset fill: the icon badge, the title, a pill, then the trailing elements at the
// right end.
toolkit::Element provider_header_card(const ui::Palette& p, ui::IconKind icon, std::string title, toolkit::Element pill,
                                      std::vector<toolkit::Element> trailing);

// The typed rows under `title` and `note`; `tests` gives each row its Test button and line.
toolkit::Element view_model_row(ui::UiLanguage language, const ui::Palette& p, const providers::ModelFormState& form,
                                std::string title, std::string note, bool tests);

// The models step while a stored row is edited.
toolkit::Element view_model_row_editor(ui::UiLanguage language, const ui::Palette& p,
                                       const providers::ModelFormState& form);

}  // namespace veknative::app::models_view
