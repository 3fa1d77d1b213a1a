// The settings window's page handlers on their own records: the record after each message, and
// the Host commands, status lines and messages for other features it emitted, in order.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/settings/update.hpp"
#include "slice_run.hpp"

namespace veknative::app::settings_page_test {
namespace {

using json = nlohmann::json;
using Names = std::vector<std::string>;

// One page handler run on records of its own.
struct PageRun {
  SettingsSlice slice;
  model::SessionModel host;
  UiPrefs prefs;
  UiLanguage language = UiLanguage::English;
  std::uint8_t appearance = 0;
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;

  void run(Message message) {
    settings::SettingsPage page{slice, host, prefs, language, appearance};
    Context context{facts, ask, services, effects, overlay};
    switch (message.kind()) {
#define VEK_CASE(Kind, fn)            \
  case kind::Kind:             \
    settings::fn(page, context, message); \
    break;
      VEK_SETTINGS_PAGE_HANDLERS(VEK_CASE)
#undef VEK_CASE
      default:
        FAIL() << "not a settings page kind";
    }
  }
  // The effects as one list in their order: "host:<command>", "status:<text>", "popovers",
  // "post:<kind>".
  Names trace() const {
    Names out;
    const auto& all = effects.effects();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (const auto* p = std::get_if<effect::Post>(&all[i])) {
        out.push_back("post:" + std::string(p->message.name()));
      } else if (const auto* c = std::get_if<protocol::HostCommand>(&all[i])) {
        out.push_back("host:" + std::string(protocol::command_name(*c)));
      } else if (const auto* s = std::get_if<effect::Status>(&all[i])) {
        out.push_back("status:" + s->text.render(ui::kEnglish));
      } else if (std::holds_alternative<effect::ClosePopovers>(all[i])) {
        out.push_back("popovers");
      } else {
        out.push_back("other");
      }
    }
    return out;
  }
};


vek::wire::SettingsDescribeValue described() {
  vek::wire::SettingsDescribeValue all;
  vek::wire::SettingsNamespaceView permission;
  permission.ns = "permission";
  permission.value = {{"defaultPreset", "read-only"}, {"limit", 3}};
  permission.schema = json::parse(R"({"uid":"r","refs":{"r":{"type":"object","dict":{"defaultPreset":"s","limit":"n"}},
                                      "s":{"type":"string"},"n":{"type":"number","meta":{"min":1,"max":9}}}})");
  permission.revision = 4;
  all.namespaces.push_back(permission);
  return all;
}

TEST(SettingsPageUpdate, EachMessageLeavesItsRecordAndItsEffectsInOrder) {
  struct Row {
    const char* name;
    bool described;  // the Host's settings view is there
    Message message;
    Names trace;
  };
  const std::vector<Row> rows{
      {"open", true, msg::SettingsOpen(),
       {"popovers", "host:LoadSettings", "status:loading settings…"}},
      // A deletion armed on the Models page does not outlive the window.
      {"close", false, msg::SettingsClose(), {"post:ModelDeleteCancel"}},
      {"models section", false, msg::SettingsSectionSelect(3),
       {"host:LoadModelCatalog", "host:ListProviders", "host:LoadSettings"}},
      {"config page with a view", true, msg::ConfigSectionOpen(), {"popovers"}},
      {"config page without one", false, msg::ConfigSectionOpen(), {"popovers", "host:LoadSettings"}},
      {"default permission", false, msg::DefaultPermissionChoose("read-only"), {"post:DefaultPermissionSave"}},
      {"reasoning shown", false, msg::ToolStepCollapseChoose("always"), {"post:ReasoningShownSet"}},
      {"gradients", false, msg::CompatibilityModeSet(true), {"post:GradientsApply", "post:PreferencesSave"}},
      {"thinking level", false, msg::ThinkingLevelChoose(std::string("high")),
       {"post:SessionFormReasoningPreset", "post:PreferencesSave"}},
      {"keep awake", false, msg::KeepAwakeModeSet(9), {"post:PreferencesSave", "post:KeepAwakeApply"}},
      {"code view off", false, msg::CodeWorkspaceViewSet(false), {"post:TrajectoryViewLeave"}},
      // The look is kept for the next start.
      {"font size", false, msg::FontSizeSet(40), {"post:PreferencesSave"}},
      {"language", false, msg::LanguageChoose(1), {"post:PreferencesSave"}},
  };
  for (const auto& row : rows) {
    PageRun r;
    if (row.described) r.host.settings = described();
    r.slice.settings_dropdown = SettingsList::TextSize;
    if (row.message.kind() == kind::SettingsClose) r.overlay = overlay::Dialog{DialogKind::Settings};
    r.run(row.message);
    EXPECT_EQ(r.trace(), row.trace) << row.name;
    // The window opens as the one modal dialog, in place of the popovers, and closes as one.
    const bool opens = row.message.kind() == kind::SettingsOpen || row.message.kind() == kind::ConfigSectionOpen;
    EXPECT_EQ(r.overlay == Overlay(overlay::Dialog{DialogKind::Settings}), opens) << row.name;
    // The drop-down closes, except on the Display page's switch and the preset choice (whose
    // operation closes it with the save).
    const bool keeps = row.message.kind() == kind::KeepAwakeModeSet ||
                       row.message.kind() == kind::DefaultPermissionChoose;
    EXPECT_EQ(r.slice.settings_dropdown, keeps ? std::optional(SettingsList::TextSize) : std::nullopt) << row.name;
    switch (row.message.kind()) {
      case kind::SettingsOpen:
        EXPECT_EQ(r.slice.settings_section, 0);
        EXPECT_EQ(r.prefs.default_permission, "read-only");  // read from the Host's namespace
        break;
      case kind::ConfigSectionOpen:
        EXPECT_EQ(r.slice.settings_section, 6);
        EXPECT_EQ(r.slice.selected_namespace.has_value(), row.described) << row.name;
        if (row.described) {
          EXPECT_EQ(r.slice.namespace_drafts.at({"permission", "limit"}), "3");
        }
        break;
      case kind::DefaultPermissionChoose:
        EXPECT_EQ(r.effects.posted().at(0), msg::DefaultPermissionSave("read-only"));
        break;
      case kind::ToolStepCollapseChoose:
        EXPECT_EQ(r.effects.posted().at(0), msg::ReasoningShownSet(true));
        EXPECT_EQ(r.prefs.tool_step_collapse, "always");
        break;
      case kind::ThinkingLevelChoose:
        // The form takes the level just chosen.
        EXPECT_EQ(r.effects.posted().at(0), msg::SessionFormReasoningPreset(std::optional<std::string>("high")));
        break;
      case kind::KeepAwakeModeSet:
        EXPECT_EQ(r.prefs.keep_awake_mode, 2);
        break;
      case kind::FontSizeSet:
        EXPECT_EQ(r.prefs.font_size, 20);
        break;
      case kind::LanguageChoose:
        EXPECT_EQ(r.language, UiLanguage::Chinese);
        EXPECT_EQ(r.slice.language_changes, 1u);
        break;
      default:
        break;
    }
  }
}

}  // namespace
}  // namespace veknative::app::settings_page_test
