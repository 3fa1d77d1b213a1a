// The session header at the window widths people use, down to below the minimum size, in both
// languages: every control of the bar stays in reach (found by pressing along it), and a picture
// of the whole window at each width is kept under the build's artefacts for review.
#include <gtest/gtest.h>

#include <set>

#include <QImage>

#include "app/core/view_queries.hpp"
#include "app/sessions/views.hpp"
#include "app/window/view_root.hpp"
#include "app/cast/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/window/messages.hpp"
#include "root_fixtures.hpp"
#include "transcript_test_support.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace narrow_header_test {

testing::HarnessOptions english() {
  testing::HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};
  return o;
}

// A connected window with an open session on `branch`, at `size`, in the language asked for.
void open_session(testing::Harness& h, std::string branch, toolkit::Size size, ui::UiLanguage language) {
  App& a = h.app();
  testing::connect_with_sessions(h, {"s1", "s2"});
  testing::open_session_with(a, testing::generated_transcript(4));
  a.git.current_branch_text = std::move(branch);
  a.window_size = size;
  a.ui_language = language;
}

TEST(NarrowWindows, TheHeaderKeepsEveryControlAtEveryWidth) {
  testing::gui();
  const std::set<MessageKind> controls = {kind::SubagentsPanelToggle, kind::JobsPanelToggle,
                                          kind::BranchPanelToggle,    kind::AppearanceToggled,
                                          kind::FileTreeToggle,       kind::SessionActionsMenuToggle};
  for (float width : {800.0f, 1024.0f, 1440.0f, 1920.0f}) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      SCOPED_TRACE(::testing::Message() << width << (language == ui::UiLanguage::Chinese ? " zh" : " en"));
      testing::Harness h(english());
      App& a = h.app();
      open_session(h, "feature/narrow-windows-keep-every-control", {width, 700}, language);

      const float area = session_area_width(a);
      testing::ViewProbe probe(view_session_header(a), {area, 60});
      std::set<MessageKind> found;
      for (float x = 1; x < area; x += 3)
        for (const auto& m : probe.press(x, 26)) found.insert(m.kind());
      for (MessageKind k : controls) EXPECT_TRUE(found.count(k)) << "control " << static_cast<int>(k) << " out of reach";

      auto image = toolkit::render_to_image(view_root(a), a.window_size, 1, ui::app_theme(1));
      ASSERT_FALSE(image.isNull());
      EXPECT_TRUE(testing::save_artefact(image, "widths", std::to_string(static_cast<int>(width)) + (language == ui::UiLanguage::Chinese ? "_zh" : "_en")));
    }
  }
}

// A side pane beside the session narrows the session area as much as a narrow window does: with
// the file preview, the files pane or the plan document open at 1280 px, every control of the bar
// is still pressed in the drawn main window (none lies under the pane).
TEST(NarrowWindows, TheHeaderKeepsEveryControlBesideASidePane) {
  testing::gui();
  const std::set<MessageKind> controls = {kind::SubagentsPanelToggle, kind::JobsPanelToggle,
                                          kind::BranchPanelToggle,    kind::AppearanceToggled,
                                          kind::FileTreeToggle,       kind::SessionActionsMenuToggle};
  enum class Beside { Preview, FilesPane, PlanDocument };
  for (Beside beside : {Beside::Preview, Beside::FilesPane, Beside::PlanDocument}) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(beside) << (language == ui::UiLanguage::Chinese ? " zh" : " en"));
      testing::Harness h(english());
      App& a = h.app();
      open_session(h, "feature/side-panes-keep-every-control", {1280, 820}, language);
      if (beside == Beside::Preview) {
        FilePreview f;
        f.path = "/w/notes.txt";
        f.text = "one\ntwo";
        a.files.file_preview = std::move(f);
      } else if (beside == Beside::FilesPane) {
        a.files.pane.open = 1;
        a.files.pane.base = a.files.pane.folder = "/w";
      } else {
        a.files.markdown_reader = MarkdownReader{"Plan", "# Plan", {}};
      }

      testing::ViewProbe probe(view_root(a), a.window_size, ui::app_theme(a.appearance));
      std::set<MessageKind> found;
      for (float y = 40; y < 100; y += 6)
        for (float x = 1; x < a.window_size.width; x += 3)
          for (const auto& m : probe.press(x, y)) found.insert(m.kind());
      for (MessageKind k : controls) EXPECT_TRUE(found.count(k)) << "control " << static_cast<int>(k) << " out of reach";
    }
  }
}

}  // namespace narrow_header_test
}  // namespace veknative::app
