// The update dialog card and its visibility rule.
#include "app/self_update/view.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/core/shared_helpers.hpp"
#include "app/kit/popover.hpp"
#include "app/kit/view_parts.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/core/window_messages.hpp"
#include "base/export_files.hpp"
#include "base/text.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/update.hpp"
#include "ui/texts.hpp"

namespace veknative::app::self_update {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;
using State = InstallerDownload::State;

namespace {

constexpr float kLineHeight = 1.3f;

using root::T;
tk::Msg M(Message m) { return tk::Msg(std::move(m)); }

tk::Font semibold() { return tk::Font::named("Inter", 600); }

Element gap(float px) { return tk::space(Length::fill(), Length::fixed(px)); }

Element body_text(std::string text, float size, tk::Color color) {
  return tk::text(std::move(text))
      .size(size)
      .line_height(kLineHeight)
      .color(color)
      .width(Length::fill())
      .wrapping(tk::Wrapping::WordOrGlyph);
}

bool has_download_url(const UpdateRelease& release) { return !base::trim_unicode(release.download_url).empty(); }

Element secondary_button(const ui::Palette& p, std::string label, Message m) {
  return ui::bordered_button(p, std::move(label), M(std::move(m)));
}

Element header(const ui::Palette& p, ui::UiLanguage language, const UpdateRelease& release) {
  tk::BoxStyle badge_style;
  badge_style.background = p.accent.with_alpha(ui::kTintFillAlpha);
  badge_style.border = tk::Border::rounded(9);
  badge_style.border.color = p.accent.with_alpha(0.24f);
  badge_style.border.width = 1;
  Element badge = tk::container(ui::icon(ui::IconKind::Download, 15, p.accent))
                      .width(Length::fixed(30))
                      .height(Length::fixed(30))
                      .center()
                      .style(badge_style);
  UiTextKey title = text_key::UpdateAvailable, subtitle = text_key::InstallNowOrPostpone;
  if (release.mode == ReleaseMode::Force) {
    title = text_key::RequiredUpdate;
    subtitle = text_key::VersionMustInstalledKeep;
  } else if (release.mode == ReleaseMode::Notify) {
    subtitle = text_key::NewerVersionAvailableInstall;
  }
  Element titles =
      tk::column({tk::text(T(language, title)).size(14).line_height(kLineHeight).font(semibold()).color(p.text),
                  body_text(T(language, subtitle), 10, p.faint)})
          .spacing(2)
          .width(Length::fill());
  tk::Flex row = tk::row({badge, titles}).spacing(10).align_items(Align::Centre).width(Length::fill());
  if (release.mode != ReleaseMode::Force) {
    row.push(ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(msg::UpdateSkipVersion())));
  }
  return row;
}

Element release_notes(const ui::Palette& p, const std::string& notes) {
  tk::BoxStyle box;
  box.background = p.background_deep;
  box.border = tk::Border::rounded(ui::kPanelRadius);
  Element text = tk::text(notes)
                     .size(11)
                     .line_height(kLineHeight)
                     .color(p.muted)
                     .width(Length::fill())
                     .wrapping(tk::Wrapping::WordOrGlyph);
  Element scroll =
      tk::scrollable(text).bar_width(10).margin(0).scroller_width(10).width(Length::fill()).height(Length::fill());
  return tk::container(scroll)
      .width(Length::fill())
      .height(Length::fixed(release_notes_height(notes)))
      .padding(tk::Padding(9, 12))
      .style(box);
}

void status_section(tk::Flex& col, const ui::Palette& p, ui::UiLanguage language, const InstallerDownload& d) {
  switch (d.state) {
    case State::Idle: return;
    case State::Downloading: {
      col.push(gap(12));
      const tk::Color track = p.background_deep, bar = p.accent;
      col.push(tk::progress_bar(0, 1, download_fraction(d.received, d.total))
                   .height(6)
                   .width(Length::fill())
                   .style([track, bar](const tk::Theme&) { return ui::progress_style(track, bar); }));
      col.push(gap(6));
      col.push(body_text(ui::text_download_progress(language, d.received, d.total), 10, p.faint));
      return;
    }
    case State::Downloaded:
      col.push(gap(10));
      col.push(body_text(ui::text_installer_downloaded(language, base::tilde_path(d.installer)), 10.5f, p.green));
      return;
    case State::InstallStarted:
      col.push(gap(10));
      col.push(body_text(ui::text_install_started(language, base::tilde_path(d.installer)), 10.5f, p.green));
      return;
    case State::DownloadFailed:
      col.push(gap(10));
      if (d.not_the_release)
        col.push(body_text(T(language, text_key::DownloadDidNotMatch), 10.5f, p.red));
      else
        col.push(body_text(labelled_text(language, text_key::DownloadFailed, ui::truncate_chars(d.error, 220)), 10.5f,
                           p.red));
      return;
    case State::InstallFailed:
      col.push(gap(10));
      col.push(
          tk::column({body_text(ui::text_installer_saved(language, base::tilde_path(d.installer)), 10, p.faint),
                      body_text(labelled_text(language, text_key::CouldNotOpenWith, ui::truncate_chars(d.error, 200)),
                                10.5f, p.amber)})
              .spacing(3)
              .width(Length::fill()));
      return;
  }
}

bool confirmation_shown(const UpdaterState& u) {
  return u.confirm_quit && (u.download.state == State::Downloaded || u.download.state == State::InstallFailed);
}

Element install_confirmation(const ui::Palette& p, ui::UiLanguage language, bool running) {
  tk::BoxStyle panel;
  panel.background = p.amber.with_alpha(ui::kSoftFillAlpha);
  panel.border = tk::Border::rounded(ui::kPanelRadius);
  tk::Flex col = tk::column({tk::text(T(language, text_key::QuitVersionBeforeInstalling))
                                 .size(12)
                                 .line_height(kLineHeight)
                                 .font(semibold())
                                 .color(p.amber),
                             body_text(T(language, text_key::InstallingReplacesProgramFiles), 10.5f, p.muted)})
                     .spacing(5)
                     .width(Length::fill());
  if (running) col.push(body_text(T(language, text_key::TaskStillRunningQuitting), 10.5f, p.amber));
  return tk::container(col).width(Length::fill()).padding(tk::Padding(10, 12)).style(panel);
}

// The dialog's two ends: its main (wide) button, which Enter presses, and the button that puts it
// away, which Escape presses.
struct DialogAction {
  UiTextKey text;
  Message message;
};

bool saved_installer(State state) {
  return state == State::Downloaded || state == State::InstallStarted || state == State::InstallFailed;
}

std::optional<DialogAction> main_action(const UpdaterState& u, const UpdateRelease& release) {
  if (confirmation_shown(u)) return DialogAction{text_key::QuitAndInstall, msg::UpdateInstallAndRestart()};
  const State state = u.download.state;
  const bool url = has_download_url(release);
  const bool not_the_release = state == State::DownloadFailed && u.download.not_the_release;
  if (url && (!release.verifiable || not_the_release))
    return DialogAction{text_key::OpenInBrowser, msg::UpdateOpenDownloadPage()};
  if (state == State::Idle && url) return DialogAction{text_key::UpdateNow, msg::UpdateDownload()};
  if (state == State::DownloadFailed && url) return DialogAction{text_key::RetryDownload, msg::UpdateDownload()};
  if (saved_installer(state)) return DialogAction{text_key::Install, msg::UpdateInstallConfirmOpen()};
  return std::nullopt;
}

std::optional<DialogAction> dismiss_action(const UpdateView& app, const UpdateRelease& release) {
  if (confirmation_shown(app.updates.updater)) return DialogAction{text_key::Cancel, msg::UpdateInstallConfirmClose()};
  if (!release.required()) return DialogAction{text_key::Later, msg::UpdateSkipVersion()};
  if (app.sidebar_visible && has_running_task(app.session_model))
    return DialogAction{text_key::Later, msg::UpdateRequiredLater()};
  return std::nullopt;
}

Element button_row(const UpdateView& app, const ui::Palette& p, ui::UiLanguage language, const UpdateRelease& release) {
  const auto& u = app.updates.updater;
  const State state = u.download.state;
  const bool url = has_download_url(release);
  // A release without a digest is fetched in the browser, never installed from here.
  const bool installable = url && release.verifiable;
  tk::Flex row = tk::row({tk::horizontal_space()}).spacing(8).align_items(Align::Centre).width(Length::fill());
  const auto main = main_action(u, release);
  const auto dismiss = dismiss_action(app, release);
  if (confirmation_shown(u)) {
    row.push(ui::text_button(p, T(language, dismiss->text), false, M(dismiss->message)));
    row.push(ui::text_button_wide(p, T(language, main->text), false, M(main->message)));
    return row;
  }
  // A download that was not the release's would come the same way again: the release's page is
  // the way on, and the main button.
  const bool not_the_release = state == State::DownloadFailed && u.download.not_the_release;
  if (installable && !not_the_release && (state == State::DownloadFailed || state == State::InstallFailed)) {
    row.push(secondary_button(p, T(language, text_key::OpenInBrowser), msg::UpdateOpenDownloadPage()));
  }
  if (saved_installer(state))
    row.push(secondary_button(p, T(language, text_key::ShowInFolder), msg::UpdateRevealInstaller()));
  if (dismiss) row.push(ui::text_button(p, T(language, dismiss->text), false, M(dismiss->message)));
  if (release.required()) row.push(ui::text_button(p, T(language, text_key::QuitApp), false, M(msg::AppQuit())));
  if (main) row.push(ui::text_button_wide(p, T(language, main->text), false, M(main->message)));
  return row;
}

}  // namespace

float release_notes_height(std::string_view notes) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i] == '\n' && i + 1 < notes.size()) ++lines;
  }
  return std::clamp(16.0f * static_cast<float>(lines) + 18.0f, 40.0f, 160.0f);
}

float download_fraction(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(static_cast<double>(received) / static_cast<double>(*total)));
}

bool required_update_waits(const UpdateView& app) {
  const auto& u = app.updates.updater;
  return u.offer && u.offer->required() && !u.required_review && has_running_task(app.session_model);
}

bool update_dialog_shown(const UpdateView& app) {
  const auto& u = app.updates.updater;
  if (!u.offer) return false;
  if (u.offer->required()) return !(app.sidebar_visible && required_update_waits(app));
  return u.dialog_open && u.dismissed_version != u.offer->version;
}

std::optional<Message> update_dialog_default(const UpdateView& app) {
  if (!update_dialog_shown(app)) return std::nullopt;
  auto main = main_action(app.updates.updater, *app.offer);
  return main ? std::optional<Message>(std::move(main->message)) : std::nullopt;
}

std::optional<Message> update_dialog_dismiss(const UpdateView& app) {
  if (!update_dialog_shown(app)) return std::nullopt;
  auto dismiss = dismiss_action(app, *app.offer);
  return dismiss ? std::optional<Message>(std::move(dismiss->message)) : std::nullopt;
}

Element view_update_dialog(const UpdateView& app, const UpdateRelease& release) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const auto& u = app.updates.updater;
  tk::Flex col = tk::column().spacing(0).width(Length::fill());
  col.push(header(p, language, release));
  col.push(gap(12));
  // The palette's divider all but vanishes on the raised card of the dark appearance; the card's
  // own border colour draws it.
  ui::Palette rule = p;
  rule.divider = p.border;
  col.push(ui::divider_h(rule));
  col.push(gap(12));
  col.push(tk::text(ui::text_update_available(language, u.current_version, release.version))
               .size(12.5f)
               .line_height(kLineHeight)
               .font(semibold())
               .color(p.text)
               .width(Length::fill()));
  if (release.changelog) {
    col.push(gap(8));
    col.push(release_notes(p, *release.changelog));
  }
  status_section(col, p, language, u.download);
  if (!has_download_url(release)) {
    col.push(gap(10));
    col.push(body_text(T(language, text_key::ReleaseHasNoDownloadURLUse), 10, p.amber));
  } else if (!release.verifiable) {
    col.push(gap(10));
    col.push(body_text(T(language, text_key::ReleaseCarriesNoChecksum), 10, p.amber));
  }
  if (confirmation_shown(u)) {
    col.push(gap(12));
    col.push(install_confirmation(p, language, has_running_task(app.session_model)));
  }
  col.push(gap(16));
  col.push(button_row(app, p, language, release));
  return tk::container(col)
      .width(Length::fixed(468))
      .padding(tk::Padding(18, 20))
      .style(views::popover_card_style(p, ui::kDialogRadius));
}

std::optional<tk::Element> view_update_dialog_layer(const UpdateSlice&, const ViewFacts& facts) {
  const UpdateView app(facts.root);
  if (!update_dialog_shown(app)) return std::nullopt;
  const UpdateRelease& release = *app.offer;
  const bool forced = release.required();
  tk::Element back = root::backdrop(tk::Color::black().with_alpha(forced ? 0.74f : 0.6f),
                                    forced ? msg::BackdropPressed() : msg::UpdateSkipVersion());
  tk::Element card = tk::mouse_area(view_update_dialog(app, release)).on_press(M(msg::BackdropPressed()));
  // Tab moves between the dialog's own buttons, never to the window's under it.
  tk::Element frame =
      tk::container(tk::focus_scope(card)).width(Length::fill()).height(Length::fill()).padding(20).center();
  return tk::stack({back, frame}).width(Length::fill()).height(Length::fill());
}

}  // namespace veknative::app::self_update
