// The About dialog: the program's name, version, build platform and executable, the Host it works
// with and how well that Host's version is supported, and the maker's contact address to copy.
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "app/core/shared_helpers.hpp"
#include "app/core/view_facts.hpp"
#include "app/core/window_messages.hpp"
#include "app/kit/view_parts.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/about.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "app/self_update/messages.hpp"
#include "host/version.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace about {

std::string platform_line() {
#if defined(_WIN32)
  const char* os = "windows";
#elif defined(__APPLE__)
  const char* os = "macos";
#else
  const char* os = "linux";
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#else
  const char* arch = "x86_64";
#endif
#if defined(NDEBUG)
  const char* profile = "release";
#else
  const char* profile = "debug";
#endif
  return fmt::format("{} {} · {}", os, arch, profile);
}

std::vector<std::pair<std::string, std::string>> host_runtime_rows(const host::HostVersionRecord& info,
                                                                   UiLanguage language, bool local) {
  auto t = [language](UiTextKey k) { return std::string(ui::ui_text(language, k)); };
  std::string source;
  switch (info.source) {
    case host::HostSource::Checkout: source = t(text_key::SourceCheckoutSettings); break;
    case host::HostSource::Npx: source = t(text_key::Npx); break;
    case host::HostSource::Url: source = t(text_key::ManualURL); break;
    case host::HostSource::Relay: source = t(text_key::RelaySettings); break;
  }
  std::string version = t(text_key::VersionUnknown);
  if (info.version) {
    version = *info.version;
    if (info.commit) version += fmt::format(" ({})", *info.commit);
    if (info.note == "pinned")
      version += t(text_key::Pinned);
    else if (info.note == "npx cache")
      version += t(text_key::NpxCache);
  }
  UiTextKey support = local ? text_key::UnknownLocalHostNot : text_key::UnknownRemoteHostNot;
  switch (host::host_version_compat(info.version)) {
    case host::HostCompat::Supported: support = text_key::VerifiedSupportsRange; break;
    case host::HostCompat::TooOld: support = text_key::BelowVerifiedRangeRange; break;
    case host::HostCompat::TooNew: support = text_key::AboveVerifiedRangeRange; break;
    case host::HostCompat::Unknown: break;
  }
  return {{t(text_key::HostRuntime), source + " · " + version},
          {t(text_key::HostSupport), ui::ui_text_fill(language, support, {{"range", host::supported_host_range()}})}};
}

}  // namespace about

namespace {

Element info_row(const ui::Palette& p, std::string label, std::string value, bool mono) {
  tk::Text v = tk::text(std::move(value))
                   .size(11.5f)
                   .line_height(1.3f)
                   .color(p.text)
                   .width(Length::fill())
                   .wrapping(tk::Wrapping::WordOrGlyph);
  if (mono) v.font(tk::Font::mono());
  return tk::row({tk::text(std::move(label)).size(11).line_height(1.3f).color(p.faint).width(Length::fixed(74)), v})
      .spacing(8)
      .align_items(Align::Centre)
      .width(Length::fill());
}

// The logo mark: two rounded squares in the accent colours that turn with the animation phase.
Element logo_mark(const ui::Palette& p, float phase) {
  const ui::Palette pal = p;
  return tk::canvas([pal, phase](QPainter& painter, const tk::Rect& r) { about::paint_logo(painter, r, pal, phase); })
      .width(Length::fixed(30))
      .height(Length::fixed(30));
}

}  // namespace

tk::Element view_about_dialog(const App& whole) {
  const settings_view::SettingsView app(whole);
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  auto T = [language](UiTextKey k) { return root::T(language, k); };
  const float clock = app.anim_phase;
  const float phase = clock - std::floor(clock);

  Element header =
      tk::row({logo_mark(p, phase),
               tk::column(
                   {tk::text("VEKNative").size(19).line_height(1.3f).color(p.text).font(tk::Font::named("Inter", 700)),
                    tk::text(fmt::format("v{}", host::kClientVersion)).size(11).line_height(1.3f).color(p.faint)})
                   .spacing(1)})
          .spacing(10)
          .align_items(Align::Centre);
  tk::Flex rows = tk::column().spacing(6).width(Length::fill());
  rows.push(info_row(p, T(text_key::Version), fmt::format("v{}", host::kClientVersion), false));
  rows.push(info_row(p, T(text_key::Author), std::string(about::kAuthor), false));
  rows.push(info_row(p, T(text_key::Platform), about::platform_line(), false));
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) rows.push(info_row(p, T(text_key::Executable), exe.string(), true));
  // The Host's rows only for a Host whose start the window knows of.
  if (app.host_runtime) {
    // A Host on this computer is not remote: what the Host said of itself, else its address.
    const auto& caps = app.settings.desktop_capabilities;
    const bool local = caps ? caps->is_local : app.host_loopback;
    for (auto& [label, value] : about::host_runtime_rows(*app.host_runtime, app.ui_language, local))
      rows.push(info_row(p, label, value, false));
  }

  // Other copies of the program that start before this one: the upgrade would not reach the window.
  tk::Flex notices = tk::column().spacing(6).width(Length::fill());
  for (const Notice& n : shadowing_copy_notices(app.earlier_copies, language))
    notices.push(
        tk::column({tk::text(n.title).size(11).line_height(1.3f).color(p.amber).font(tk::Font::named("Inter", 700)),
                    tk::text(n.text)
                        .size(11)
                        .line_height(1.3f)
                        .color(p.text)
                        .width(Length::fill())
                        .wrapping(tk::Wrapping::WordOrGlyph)})
            .spacing(2)
            .width(Length::fill()));

  Element contact =
      tk::row({tk::text(T(text_key::Email)).size(11).color(p.faint).width(Length::fixed(74)),
               tk::text(std::string(about::kContactEmail)).size(11.5f).color(p.muted).width(Length::fill()),
               ui::text_button(p, T(text_key::Copy), false, root::M(msg::AboutEmailCopy()))})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill());
  Element footer = tk::row({tk::horizontal_space(),
                            ui::text_button_wide(p, T(text_key::Close), false, root::M(msg::UpdateOverlayClose()))})
                       .width(Length::fill());
  tk::Flex col = tk::column({header,
                             tk::text(T(text_key::DesktopClientVEKYour))
                                 .size(11.5f)
                                 .line_height(1.3f)
                                 .color(p.muted)
                                 .width(Length::fill())
                                 .wrapping(tk::Wrapping::WordOrGlyph),
                             tk::horizontal_rule(1, p.divider), rows})
                     .spacing(12)
                     .width(Length::fill());
  if (!app.earlier_copies.empty()) col.push(notices);
  col.push(contact);
  col.push(footer);
  tk::BoxStyle card;
  card.background = p.surface;
  card.border = tk::Border::rounded(14).with(p.border, 1);
  card.shadow = ui::drop_shadow(ui::kCardShadow);
  return tk::container(col).width(Length::fixed(430)).padding(20).style(card);
}

std::optional<tk::Element> view_about_layer(const SettingsSlice&, const ViewFacts& app, const tk::Element& base) {
  if (!overlay_is<overlay::UpdateDialog>(app.overlay)) return std::nullopt;
  return root::modal_layer(base, ui::kScrimAlpha, msg::UpdateOverlayClose(), view_about_dialog(app.root),
                           ui::kModalMargin, true);
}

std::optional<tk::Element> view_settings_layer(const SettingsSlice& settings, const ViewFacts& app,
                                               const tk::Element& base) {
  if (open_dialog(app.overlay) != DialogKind::Settings) return std::nullopt;
  tk::Element layer = root::modal_layer(base, 0.68f, msg::BackdropPressed(), view_settings(app.root), 16, true);
  if (!settings_view::dropdown_open(settings)) return layer;
  return tk::stack({layer, root::backdrop(tk::Color::transparent(), msg::SettingsDropdownClose()),
                    settings_view::view_dropdown(app.root)})
      .width(tk::Length::fill())
      .height(tk::Length::fill());
}

}  // namespace veknative::app
