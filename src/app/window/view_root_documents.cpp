// The plan document pane of the base row, and the markdown every side pane draws its documents
// with.
#include <string_view>

#include "app/core/ui_prefs.hpp"
#include "app/files/messages.hpp"
#include "app/files/views.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/markdown.hpp"
#include "ui/messages.hpp"
#include "ui/palette.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using tk::Align;
using tk::Length;

tk::Element view_plan_pane(const RootViewInput& app, ui::UiLanguage language, const ui::Palette& p) {
  return files_feature::view_plan_pane(app.files, app, language, p);
}

}  // namespace veknative::app
