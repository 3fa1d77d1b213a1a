// The settings window's Models page.
#pragma once

#include "toolkit/widget.hpp"
#include "ui/palette.hpp"

namespace veknative::app {
class App;
}

namespace veknative::app::models_view {

// The Host's models by provider and, while a form is open, the wizard or the model-row editor.
toolkit::Element models_page(const App& app, const ui::Palette& p);

}  // namespace veknative::app::models_view
