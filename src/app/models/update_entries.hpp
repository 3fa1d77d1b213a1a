// What the window takes of the models page's wizard (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"

#define VEK_MODELS_ESCAPES(X) X(BodyLayer, view_settings_layer, 1, models, escape_model_form)

namespace veknative::app::models_feature {

inline EscapeAnswer escape_model_form(ModelsSlice& s, OverlaySlot& slot, const EscapeFacts& facts) {
  // The wizard closes before the settings it stands in (a change on its way keeps it).
  if (open_dialog(slot) != DialogKind::Settings || facts.settings_section != 3 || !s.model_form)
    return EscapeAnswer::not_open();
  return s.model_form->busy ? EscapeAnswer::stays() : EscapeAnswer::by(msg::ModelFormClose());
}

}  // namespace veknative::app::models_feature

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_MODELS_KEYS(X) X(76, models, wizard_enter)

namespace veknative::app::models_feature {

// Enter takes the model wizard's primary step, on the settings page that shows it.
KeyAnswer wizard_enter(const ModelsSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::models_feature
