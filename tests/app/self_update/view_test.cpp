// The update dialog drawn for every state of the installer and every kind of release: the
// buttons of its row in order (pressed along the row), the notes' box and the progress bar, and
// a picture of each state in both languages and both appearances under artefacts/update_dialog.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/self_update/messages.hpp"
#include "app/self_update/view.hpp"
#include "app/self_update/state.hpp"
#include "app/window/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "view_probe.hpp"
#include "window_runtime.hpp"

namespace veknative::app {
namespace {

using State = InstallerDownload::State;

struct UpdateScene {
  const char* name;
  ReleaseMode mode = ReleaseMode::Voluntary;
  State state = State::Idle;
  bool url = true;
  bool confirm = false;
  bool running = false;  // a session runs a task
  bool rail = true;      // the left rail is shown
  std::optional<std::string> notes;
  std::vector<MessageKind> buttons;  // the row, left to right
  bool verifiable = true;  // the release carries a digest of its installer
  bool not_the_release = false;  // DownloadFailed: what came was not the release's file
};

UpdateRelease release_of(const UpdateScene& s) {
  UpdateRelease r;
  r.version = "0.3.0";
  r.download_url = s.url ? "https://updates.example.invalid/VEKNative-0.3.0.AppImage" : "  ";
  r.changelog = s.notes;
  r.mode = s.mode;
  r.verifiable = s.verifiable;
  return r;
}

void apply(App& a, const UpdateScene& s) {
  auto& u = a.updates.updater;
  u.current_version = "0.2.54";
  u.offer = release_of(s);
  u.status = CheckStatus::Available;
  u.dialog_open = true;
  u.confirm_quit = s.confirm;
  u.download.state = s.state;
  u.download.received = s.state == State::Downloading && s.notes ? 1536 : 0;
  if (s.state == State::Downloading && s.notes) u.download.total = 3072;
  u.download.installer = "/srv/downloads/VEKNative-0.3.0.AppImage";
  u.download.error = s.state == State::InstallFailed ? "xdg-open: no application is registered for this file"
                                                     : "SHA-256 mismatch: expected 9f86d081884c7d65…, got 2c26b46b68ffc68f…";
  u.download.not_the_release = s.not_the_release;
  a.window.sidebar_visible = s.rail;
  a.session_model.sessions.clear();
  if (s.running) {
    vek::wire::SessionSummary row;
    row.session_id = "s1";
    row.running = true;
    a.session_model.sessions.push_back(row);
  }
}

const std::string kNotes = "Faster session list\nFixes the relay reconnect\nNew: the update dialog";

std::vector<UpdateScene> update_scenes() {
  const auto F = ReleaseMode::Force;
  return {
      {"voluntary_idle", ReleaseMode::Voluntary, State::Idle, true, false, false, true, kNotes,
       {kind::UpdateSkipVersion, kind::UpdateDownload}},
      {"notify_idle_no_notes", ReleaseMode::Notify, State::Idle, true, false, false, true, std::nullopt,
       {kind::UpdateSkipVersion, kind::UpdateDownload}},
      {"idle_no_url", ReleaseMode::Voluntary, State::Idle, false, false, false, true, std::nullopt, {kind::UpdateSkipVersion}},
      {"downloading_unknown_size", ReleaseMode::Voluntary, State::Downloading, true, false, false, true, std::nullopt,
       {kind::UpdateSkipVersion}},
      {"downloading_half", ReleaseMode::Voluntary, State::Downloading, true, false, false, true, kNotes,
       {kind::UpdateSkipVersion}},
      {"downloaded", ReleaseMode::Voluntary, State::Downloaded, true, false, false, true, kNotes,
       {kind::UpdateRevealInstaller, kind::UpdateSkipVersion, kind::UpdateInstallConfirmOpen}},
      {"install_started", ReleaseMode::Voluntary, State::InstallStarted, true, false, false, true, std::nullopt,
       {kind::UpdateRevealInstaller, kind::UpdateSkipVersion, kind::UpdateInstallConfirmOpen}},
      {"download_failed", ReleaseMode::Voluntary, State::DownloadFailed, true, false, false, true, std::nullopt,
       {kind::UpdateOpenDownloadPage, kind::UpdateSkipVersion, kind::UpdateDownload}},
      {"download_failed_no_url", ReleaseMode::Voluntary, State::DownloadFailed, false, false, false, true, std::nullopt,
       {kind::UpdateSkipVersion}},
      {"install_failed", ReleaseMode::Voluntary, State::InstallFailed, true, false, false, true, std::nullopt,
       {kind::UpdateOpenDownloadPage, kind::UpdateRevealInstaller, kind::UpdateSkipVersion, kind::UpdateInstallConfirmOpen}},
      {"confirm", ReleaseMode::Voluntary, State::Downloaded, true, true, false, true, std::nullopt,
       {kind::UpdateInstallConfirmClose, kind::UpdateInstallAndRestart}},
      {"confirm_task_running", ReleaseMode::Voluntary, State::InstallFailed, true, true, true, true, std::nullopt,
       {kind::UpdateInstallConfirmClose, kind::UpdateInstallAndRestart}},
      {"confirm_ignored_while_downloading", ReleaseMode::Voluntary, State::Downloading, true, true, false, true,
       std::nullopt, {kind::UpdateSkipVersion}},
      {"force_idle", F, State::Idle, true, false, false, true, kNotes, {kind::AppQuit, kind::UpdateDownload}},
      {"force_idle_no_url", F, State::Idle, false, false, false, true, std::nullopt, {kind::AppQuit}},
      {"force_task_running_rail_shown", F, State::Idle, true, false, true, true, std::nullopt,
       {kind::UpdateRequiredLater, kind::AppQuit, kind::UpdateDownload}},
      {"force_task_running_rail_hidden", F, State::Idle, true, false, true, false, std::nullopt,
       {kind::AppQuit, kind::UpdateDownload}},
      {"force_downloaded", F, State::Downloaded, true, false, false, true, std::nullopt,
       {kind::UpdateRevealInstaller, kind::AppQuit, kind::UpdateInstallConfirmOpen}},
      // Without a digest the installer is never fetched here: its page opens in the browser.
      {"unverified_idle", ReleaseMode::Voluntary, State::Idle, true, false, false, true, std::nullopt,
       {kind::UpdateSkipVersion, kind::UpdateOpenDownloadPage}, false},
      {"unverified_force", F, State::Idle, true, false, false, true, kNotes, {kind::AppQuit, kind::UpdateOpenDownloadPage}, false},
      {"unverified_saved_earlier", ReleaseMode::Voluntary, State::Downloaded, true, false, false, true, std::nullopt,
       {kind::UpdateRevealInstaller, kind::UpdateSkipVersion, kind::UpdateOpenDownloadPage}, false},
      // A file that was not the release's comes the same way again: no retry, the page instead.
      {"download_not_the_release", ReleaseMode::Voluntary, State::DownloadFailed, true, false, false, true, std::nullopt,
       {kind::UpdateSkipVersion, kind::UpdateOpenDownloadPage}, true, true},
      {"force_download_not_the_release", F, State::DownloadFailed, true, false, false, true, std::nullopt,
       {kind::AppQuit, kind::UpdateOpenDownloadPage}, true, true},
      {"long_notes", ReleaseMode::Voluntary, State::Idle, true, false, false, true,
       [] {
         std::string n;
         for (int i = 1; i <= 30; ++i) n += "Change number " + std::to_string(i) + "\n";
         return n;
       }(),
       {kind::UpdateSkipVersion, kind::UpdateDownload}},
  };
}

// The kinds of the buttons pressed along a line across the card, left to right, each once.
std::vector<MessageKind> row_kinds(testing::ViewProbe& probe, float y) {
  std::vector<MessageKind> out;
  for (float x = 2; x < 468; x += 3) {
    for (const auto& m : probe.press(x, y)) {
      if (out.empty() || out.back() != m.kind()) out.push_back(m.kind());
    }
  }
  return out;
}

TEST(UpdateDialog, EveryStateInBothLanguagesAndAppearances) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  for (const auto& s : update_scenes()) {
    apply(a, s);
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
      for (int appearance : {1, 0}) {
        a.appearance = static_cast<std::uint8_t>(appearance);
        toolkit::Element card = self_update::view_update_dialog(a, *a.updates.updater.offer);
        testing::ViewProbe probe(card, {468, 900}, ui::app_theme(appearance));
        const float height = probe.layout().size.height;
        ASSERT_GT(height, 100) << s.name;
        EXPECT_EQ(row_kinds(probe, height - 18 - 15), s.buttons) << s.name << (language == ui::UiLanguage::Chinese ? " zh" : " en");
        const std::string name = std::string(s.name) + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
        QImage image = testing::save_artefact(card, {468, height}, appearance, "update_dialog", name);
        EXPECT_FALSE(image.isNull()) << name;
      }
    }
  }
}

// The refusal of a file that is not the release's reads as what happened to it, with the
// release's page as the main button; the sizes and digests stay out of the dialog.
TEST(UpdateDialog, ADownloadThatIsNotTheReleaseIsSaidInTheUsersWords) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  UpdateScene s{"not the release", ReleaseMode::Voluntary, State::DownloadFailed};
  s.not_the_release = true;
  apply(a, s);
  a.updates.updater.download.error = "installer checksum mismatch (安装包校验失败): expected sha256 9f86d081884c7d65, got 2c26b46b68ffc68f";
  for (const auto& [language, said] : {std::pair{UiLanguage::English, "The download did not match the release and was discarded."},
                                       std::pair{UiLanguage::Chinese, "下载的文件与该版本不符，已丢弃。"}}) {
    a.ui_language = language;
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(self_update::view_update_dialog(a, *a.updates.updater.offer), {468, 900}, 1, ui::app_theme(0));
    std::string all;
    for (const auto& l : drawn.lines()) all += l.text + "\n";
    EXPECT_NE(all.find(said), std::string::npos) << all;
    EXPECT_EQ(all.find("sha256"), std::string::npos) << all;
    EXPECT_EQ(all.find("Retry"), std::string::npos) << all;
  }
}

// The keyboard in the dialog: Enter presses its main button (the row's last, wide one) and Escape
// the button that puts it away ("Later", or "Cancel" of the install confirmation); a required
// release that leaves only quitting is not put away by Escape.
TEST(UpdateDialog, EnterPressesTheMainButtonAndEscapePutsTheDialogAway) {
  testing::Harness h;
  App& a = h.app();
  const std::vector<MessageKind> mains = {kind::UpdateDownload, kind::UpdateInstallConfirmOpen, kind::UpdateOpenDownloadPage,
                                kind::UpdateInstallAndRestart};
  const std::vector<MessageKind> dismissals = {kind::UpdateSkipVersion, kind::UpdateInstallConfirmClose, kind::UpdateRequiredLater};
  for (const auto& s : update_scenes()) {
    apply(a, s);
    if (!self_update::update_dialog_shown(a)) {  // it waits behind the rail's notice: the keys are the window's
      EXPECT_FALSE(self_update::update_dialog_default(a)) << s.name;
      EXPECT_FALSE(self_update::update_dialog_dismiss(a)) << s.name;
      continue;
    }
    const auto main = self_update::update_dialog_default(a);
    const bool has_main = !s.buttons.empty() && std::find(mains.begin(), mains.end(), s.buttons.back()) != mains.end();
    ASSERT_EQ(main.has_value(), has_main) << s.name;
    if (main) {
      EXPECT_EQ(main->kind(), s.buttons.back()) << s.name;
    }
    const auto dismiss = self_update::update_dialog_dismiss(a);
    const auto in_row = std::find_first_of(s.buttons.begin(), s.buttons.end(), dismissals.begin(), dismissals.end());
    ASSERT_EQ(dismiss.has_value(), in_row != s.buttons.end()) << s.name;
    if (dismiss) {
      EXPECT_EQ(dismiss->kind(), *in_row) << s.name;
    }
  }

  // Through the window's keys.
  auto key = [&](toolkit::NamedKey named) {
    h.deliver(msg::KeyboardEvent(toolkit::Event(toolkit::ev::KeyPressed{toolkit::Key{named, ""}, 0, ""})));
  };
  const auto scenes = update_scenes();
  auto scene = [&](const char* name) {
    for (const auto& s : scenes)
      if (std::string(s.name) == name) return s;
    ADD_FAILURE() << name;
    return scenes.front();
  };
  apply(a, scene("downloaded"));
  key(toolkit::NamedKey::Enter);
  EXPECT_TRUE(a.updates.updater.confirm_quit) << "Enter did not press Install";
  key(toolkit::NamedKey::Escape);
  EXPECT_FALSE(a.updates.updater.confirm_quit) << "Escape did not cancel the install confirmation";
  ASSERT_TRUE(self_update::update_dialog_shown(a));
  key(toolkit::NamedKey::Escape);
  EXPECT_FALSE(self_update::update_dialog_shown(a)) << "Escape did not put the dialog away";
}

// In the window, Tab brings the keyboard to the dialog's buttons (a ring shows which) and Enter
// presses the focused one: from the row's end, Shift+Tab twice reaches "Later", not "Install".
TEST(UpdateDialog, TabReachesTheButtonsAndEnterPressesTheFocusedOne) {
  testing::Harness h;
  App& a = h.app();
  for (const auto& s : update_scenes())
    if (std::string(s.name) == "downloaded") apply(a, s);
  ASSERT_TRUE(self_update::update_dialog_shown(a));
  testing::WindowRuntime window(h);
  const QImage plain = window.render();
  window.key(toolkit::NamedKey::Tab, toolkit::kShift);  // "Install", the row's last
  EXPECT_NE(window.render(), plain) << "Tab showed no focus in the dialog";
  window.key(toolkit::NamedKey::Tab, toolkit::kShift);  // "Later"
  window.key(toolkit::NamedKey::Enter);
  EXPECT_FALSE(a.updates.updater.confirm_quit) << "Enter pressed the main button, not the focused one";
  EXPECT_FALSE(self_update::update_dialog_shown(a)) << "Enter did not press Later";
}

TEST(UpdateDialog, ShownByTheReleaseModeTheRailAndRunningTasks) {
  struct Case {
    const char* what;
    ReleaseMode mode;
    bool dialog_open, running, rail, reviewed;
    std::optional<std::string> dismissed;
    bool shown, rail_notice;
  };
  const std::vector<Case> cases = {
      {"voluntary, open", ReleaseMode::Voluntary, true, false, true, false, std::nullopt, true, false},
      {"voluntary, closed", ReleaseMode::Voluntary, false, false, true, false, std::nullopt, false, false},
      {"voluntary, this version dismissed", ReleaseMode::Voluntary, true, false, true, false, "0.3.0", false, false},
      {"force, closed", ReleaseMode::Force, false, false, true, false, std::nullopt, true, false},
      {"force, task running, rail", ReleaseMode::Force, true, true, true, false, std::nullopt, false, true},
      {"force, task running, reviewed", ReleaseMode::Force, true, true, true, true, std::nullopt, true, false},
      {"force, task running, no rail", ReleaseMode::Force, false, true, false, false, std::nullopt, true, true},
  };
  testing::Harness h;
  App& a = h.app();
  for (const auto& c : cases) {
    UpdateScene s{c.what, c.mode};
    s.running = c.running;
    s.rail = c.rail;
    apply(a, s);
    a.updates.updater.dialog_open = c.dialog_open;
    a.updates.updater.required_review = c.reviewed;
    a.updates.updater.dismissed_version = c.dismissed;
    EXPECT_EQ(self_update::update_dialog_shown(a), c.shown) << c.what;
    EXPECT_EQ(self_update::required_update_waits(a), c.rail_notice) << c.what;
  }
  a.updates.updater.offer.reset();
  EXPECT_FALSE(self_update::update_dialog_shown(a));
}

TEST(UpdateDialog, NotesBoxHeightAndProgressValue) {
  struct Notes {
    std::string text;
    float height;
  };
  auto lines = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? "\n" : "") + std::string("line");
    return t;
  };
  for (const auto& c : {Notes{"", 40}, Notes{lines(1), 40}, Notes{lines(2), 50}, Notes{lines(8), 146},
                        Notes{lines(9), 160}, Notes{lines(30), 160}, Notes{lines(2) + "\n", 50}}) {
    EXPECT_EQ(self_update::release_notes_height(c.text), c.height) << c.text;
  }
  EXPECT_EQ(self_update::download_fraction(0, std::nullopt), 0.0f);
  EXPECT_EQ(self_update::download_fraction(1536, 3072), 0.5f);
  EXPECT_EQ(self_update::download_fraction(10, 0), 0.0f);
  EXPECT_EQ(self_update::download_fraction(5000, 3072), 1.0f);
}

}  // namespace
}  // namespace veknative::app
