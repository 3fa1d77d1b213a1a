// The labels of agent modes.
#include "app/pickers/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"
#include "ui/text_keys/unplaced.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace {

struct BuiltInMode {
  std::string_view id;
  ui::UiTextKey title, text;
};

constexpr BuiltInMode kModes[] = {
    {"standard", ui::text_key::StandardMode, ui::text_key::WorkWithCodeFiles},
    {"ptc", ui::text_key::PTCMode, ui::text_key::IncludesAllStandardMode},
    {"minimal", ui::text_key::MinimalMode, ui::text_key::AgentUsesTerminalAnd},
    {"velmor", ui::text_key::CreatorMode, ui::text_key::CustomizeVEKThroughConversation},
};

const BuiltInMode* built_in_mode(std::string_view id) {
  for (const auto& m : kModes)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

std::string agent_mode_title(ui::UiLanguage language, const model::AgentPresetRow& row) {
  if (row.name && !row.name->empty()) return *row.name;
  if (const auto* m = built_in_mode(row.id)) return std::string(ui::ui_text(language, m->title));
  return row.id;
}

std::optional<std::string> agent_mode_description(ui::UiLanguage language, const model::AgentPresetRow& row) {
  if (row.description && !row.description->empty()) return *row.description;
  if (const auto* m = built_in_mode(row.id)) return std::string(ui::ui_text(language, m->text));
  return std::nullopt;
}

}  // namespace veknative::app::views
