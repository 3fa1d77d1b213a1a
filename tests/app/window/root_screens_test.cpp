// Pictures of the main window (connected, one project, a session open) with each overlay of the
// body's list open, and with each upper layer, in English and Chinese, light and dark, kept under
// the build's artefacts for review.
#include <gtest/gtest.h>

#include <QImage>

#include "root_fixtures.hpp"
#include "transcript_test_support.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/pictures/state.hpp"
#include "app/transcript/state.hpp"
#include "app/self_update/state.hpp"
#include "app/window/state.hpp"

namespace veknative::app {
namespace {

struct Scene {
  std::string name;
  std::function<void(App&)> open;
};

std::vector<Scene> scenes() {
  std::vector<Scene> all;
  all.push_back({"00_base", [](App&) {}});
  all.push_back({"00_collapsed_rail", [](App& a) {
                   a.window.sidebar_visible = false;
                   testing::sign_in_relay(a, "mei");
                 }});
  for (const auto& c : testing::overlay_cases()) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d_", c.number);
    all.push_back({prefix + std::string(c.name), c.open});
  }
  all.push_back({"28_per_turn_selection", [](App& a) {
                   a.transcript.transcript_context_tag = 1;
                   a.transcript.transcript_context = 1;
                   a.transcript.transcript_context_anchor = toolkit::Point{700, 300};
                 }});
  all.push_back({"30_plan_pane", [](App& a) {
                   a.files.markdown_reader = MarkdownReader{"Plan: split the root view into layers",
                                                           "# Steps\n\n1. Frame and grips\n2. Overlays\n\n`view_root` draws it."};
                 }});
  all.push_back({"31_diagram_reader", [](App& a) { a.files.code_reader = CodeReader{"mermaid", "graph TD\n  A[Start] --> B{Open?}\n  B -->|yes| C[Draw]\n  B -->|no| D[Skip]"}; }});
  all.push_back({"32_code_reader", [](App& a) { a.files.code_reader = CodeReader{"python", "def main():\n    print('hello')\n"}; }});
  all.push_back({"33_markdown_drop_hint", [](App& a) {
                   a.composer.drag_active = true;
                   a.composer.file_drag_markdown = true;
                 }});
  all.push_back({"36_markdown_reader", [](App& a) {
                   CodeView v;
                   const std::string text = "# Guide\n\nIntro text.\n\n## Install\n\nRun `make`.\n\n## Use\n\n- one\n- two\n";
                   v.document = ReaderDocument{text, "docs/guide.md", 1, 3};
                   a.files.code_view = v;
                   a.files.code_view_source = 1;
                   a.files.pane.shown = "docs/guide.md";
                 }});
  all.push_back({"37_lightbox_loading", [](App& a) {
                   a.pictures.picture_viewer_open = true;
                   a.pictures.viewer_loading = true;
                 }});
  all.push_back({"34_update_optional", [](App& a) {
                   a.updates.updater.offer = UpdateRelease{"2.4.0", "", "https://example.invalid/i.AppImage", std::nullopt, std::nullopt, ReleaseMode::Voluntary};
                   a.updates.updater.status = CheckStatus::Available;
                   a.updates.updater.current_version = "0.2.54";
                   a.updates.updater.dialog_open = true;
                 }});
  all.push_back({"35_update_required", [](App& a) {
                   a.window.sidebar_visible = false;
                   a.updates.updater.offer = UpdateRelease{"3.0.0", "", "https://example.invalid/i.AppImage", std::nullopt, std::nullopt, ReleaseMode::Force};
                   a.updates.updater.status = CheckStatus::Available;
                   a.updates.updater.current_version = "0.2.54";
                 }});
  return all;
}

TEST(RootScreens, EveryOverlayInBothLanguagesAndAppearances) {
  testing::gui();
  for (const auto& scene : scenes()) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      for (int appearance : {1, 0}) {
        testing::HarnessOptions o;
        o.env = {{"LANG", "en_US.UTF-8"}};
        testing::Harness h(o);
        auto& a = h.app();
        // A connected window with one project, three sessions and the first one open.
        h.tick();
        h.inject(testing::connected());
        h.inject(testing::workspace_baseline({"veknative"}));
        h.inject(testing::session_list({"s1", "s2", "s3"}));
        h.tick();
        testing::open_session_with(a, testing::generated_transcript(6));
        a.window_size = {1200, 800};
        a.ui_language = language;
        a.appearance = static_cast<std::uint8_t>(appearance);
        scene.open(a);
        auto image = toolkit::render_to_image(view_root(a), a.window_size, 1, ui::app_theme(appearance));
        ASSERT_FALSE(image.isNull()) << scene.name;
        const auto name = scene.name + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
        EXPECT_TRUE(testing::save_artefact(image, "root_view", name)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace veknative::app
