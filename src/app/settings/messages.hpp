// Message kinds of the settings window: general choices, namespaces, raw JSON and cloud settings:
// the kinds as constants (`kind::KeepAwakeModeSet`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/payload_names.hpp"
#include "app/core/notice.hpp"
#include "app/core/ui_prefs.hpp"
#include "cloud/form.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

// The drop-down lists of the settings window's general page, by what each chooses.
enum class SettingsList : std::uint8_t {
  DefaultMode,
  Language,
  TextSize,
  ToolStepDetail,
  ToolStepCollapse,
  ThinkingPreviewLines,
  SendWhileBusy,
  ThinkingLevel,
};

}  // namespace veknative::app

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/settings/payloads.hpp, so that a change there rebuilds only those files.
struct NamespaceField;
struct NamespaceFlag;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/settings.def"
#include "app/core/feature_messages.inc"
