// The settings window's Models page.
#pragma once

#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {
struct ModelsSlice;
}

namespace veknative::app::models_view {

// What the page reads: the core's facts (the Host's model list is in the session model) and the
// models record (the open form and the rows' deletion among it).
struct ModelsView : ViewFacts {
  ModelsView(const App& app);  // NOLINT(google-explicit-constructor): the page is called with the App
  const ModelsSlice& models;
};

// The Host's models by provider and, while a form is open, the wizard or the model-row editor.
toolkit::Element models_page(const ModelsView& app, const ui::Palette& p);

}  // namespace veknative::app::models_view
