#include "base/language.hpp"
#include "setup/view.hpp"

#include <QPainter>

#include <cmath>

#include "host/version.hpp"
#include "setup/actions.hpp"
#include "setup/texts.hpp"
#include "toolkit/widgets/focus.hpp"
#include "startup/entry.hpp"
#include "base/text.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::setup {

namespace tk = toolkit;
using host::LaunchFailureKind;
using host::LaunchMethod;
using Kind = SetupMessage::Kind;
using tk::Color;
using tk::Element;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

constexpr Color kOnAccent = Color::rgb8(27, 20, 7);

SetupMessage msg(Kind k) { return SetupMessage::of(k); }

QColor qc(Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

tk::Background accent_fill(const SetupPalette& p) {
  if (startup::gradients_disabled()) return p.accent_soft;
  tk::Gradient g;
  g.angle = 1.15f;
  g.add_stop(0, p.accent_soft).add_stop(1, p.accent_deep);
  return g;
}

tk::BoxStyle box(tk::Background bg, Color border, float width, float radius) {
  tk::BoxStyle s;
  s.background = bg;
  s.border = tk::Border::rounded(radius).with(border, width);
  return s;
}

tk::Text label(std::string t, float size, Color c, tk::Font f = tk::Font::regular()) {
  return tk::text(std::move(t)).size(size).color(c).font(f).line_height(1.3f).wrapping(tk::Wrapping::WordOrGlyph);
}

Element card(const SetupPalette& p, Element content) {
  return tk::container(std::move(content)).padding(14).width(tk::fill()).style(box(p.card, p.border, 1, 10));
}

Element bar(const SetupPalette& p, float value, Color fill) {
  tk::ProgressStyle st;
  st.track = p.well;
  st.bar = fill;
  st.border = tk::Border::rounded(3);
  return tk::progress_bar(0, 1, std::clamp(value, 0.f, 1.f)).height(6).width(tk::fill()).style([st](const tk::Theme&) {
    return st;
  });
}

std::string_view tr(UiTextKey key, base::UiLanguage language) { return ui_text(key, base::is_chinese(language)); }

std::string runner_name(const host::HostTools& t) {
  switch (t.runner.kind) {
    case host::CheckoutRunnerKind::Pnpm: return "pnpm";
    case host::CheckoutRunnerKind::Corepack: return "corepack pnpm";
    default: return "no runner";
  }
}

// The operating system word of the platform key ("windows" of "windows-x86_64").
std::string os_word() {
  std::string key = runtime::platform_key();
  return key.substr(0, key.find('-'));
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// ---- window controls ----

enum class ControlKind { Minimize, Maximize, Restore, Close };

// A title-bar control: a press arms it, a release over the armed control sends its message.
class WindowControlProgram final : public tk::CanvasProgram {
 public:
  struct Armed : tk::State {
    bool armed = false;
  };
  WindowControlProgram(ControlKind kind, SetupMessage m, SetupPalette p) : kind_(kind), msg_(std::move(m)), p_(p) {}

  std::shared_ptr<tk::State> make_state() const override { return std::make_shared<Armed>(); }

  void draw(QPainter& painter, const tk::Rect& b, std::optional<tk::Point> cursor, tk::State* state,
            const tk::Theme&) const override {
    bool hovered = cursor && b.contains(*cursor);
    bool pressed = hovered && state && static_cast<Armed*>(state)->armed;
    painter.setRenderHint(QPainter::Antialiasing);
    Color icon = p_.text_muted;
    if (hovered) {
      Color fill = kind_ == ControlKind::Close ? p_.red : pressed ? p_.well : p_.control;
      painter.setPen(Qt::NoPen);
      painter.setBrush(qc(fill));
      painter.drawRoundedRect(QRectF(b.x, b.y, b.width, b.height), 6, 6);
      icon = kind_ == ControlKind::Close ? Color::white() : p_.text;
    }
    // The same icons as the main window's title bar, 16 px in the middle of the control.
    painter.save();
    painter.translate(b.x + (b.width - 16) / 2, b.y + (b.height - 16) / 2);
    ui::icon_paint(painter, {16, 16}, icon_kind(), icon);
    painter.restore();
  }

  std::optional<tk::Msg> update(tk::State* state, const tk::Event& event, const tk::Rect& b,
                                std::optional<tk::Point> cursor, tk::Status& status) override {
    auto* armed = static_cast<Armed*>(state);
    if (!armed) return std::nullopt;
    bool over = cursor && b.contains(*cursor);
    if (auto* p = std::get_if<tk::ev::ButtonPressed>(&event); p && p->button == tk::MouseButton::Left && over) {
      armed->armed = true;
      status = tk::Status::Captured;
    } else if (auto* r = std::get_if<tk::ev::ButtonReleased>(&event); r && r->button == tk::MouseButton::Left) {
      bool fire = armed->armed && over;
      armed->armed = false;
      if (fire) {
        status = tk::Status::Captured;
        return tk::Msg(msg_);
      }
    }
    return std::nullopt;
  }

  tk::CursorShape mouse_interaction(const tk::State*, const tk::Rect& b,
                                    std::optional<tk::Point> cursor) const override {
    return cursor && b.contains(*cursor) ? tk::CursorShape::Pointer : tk::CursorShape::Default;
  }

 private:
  ui::IconKind icon_kind() const {
    switch (kind_) {
      case ControlKind::Minimize: return ui::IconKind::WindowMinimize;
      case ControlKind::Maximize: return ui::IconKind::WindowMaximize;
      case ControlKind::Restore: return ui::IconKind::WindowRestore;
      case ControlKind::Close: break;
    }
    return ui::IconKind::WindowClose;
  }

  ControlKind kind_;
  SetupMessage msg_;
  SetupPalette p_;
};

Element window_control(const SetupPalette& p, ControlKind kind, SetupMessage m) {
  return tk::canvas(std::make_shared<WindowControlProgram>(kind, std::move(m), p))
      .width(tk::fixed(34))
      .height(tk::fixed(26));
}

Element title_bar(const SetupState& s, const SetupPalette& p, bool setup_screen = true) {
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  tk::Flex names = tk::row({label("VEKNative", 12, p.text_muted, tk::Font::bold())});
  if (setup_screen) names.push(label(std::string(tr(text_key::Setup, language)), 11, p.text_faint));
  names.push(label("v" + std::string(host::kClientVersion), 9.5f, p.text_faint, tk::Font::mono()));
  Element title_area = tk::mouse_area(tk::container(names.spacing(8).align_items(tk::Align::Centre))
                                          .padding(tk::Padding(0, 0, 0, 12))
                                          .width(tk::fill())
                                          .height(tk::fill())
                                          .align_y(tk::Align::Centre))
                           .on_press(msg(Kind::DragWindow));
  SetupPalette pal = p;
  Element lang = tk::button(label(std::string(tr(ui::text_key::OtherLanguageName, language)), 10.5f, p.text_faint,
                                  tk::Font::mono()))
                     .padding(tk::Padding(3, 8))
                     .on_press(msg(Kind::ToggleLanguage))
                     .style([pal](const tk::Theme&, tk::ButtonStatus st) {
                       tk::ButtonStyle b;
                       b.text_color = pal.text_faint;
                       b.border = tk::Border::rounded(ui::kControlRadius);
                       if (st == tk::ButtonStatus::Hovered || st == tk::ButtonStatus::Pressed)
                         b.background = pal.control;
                       return b;
                     });
  Element controls =
      tk::row({window_control(p, ControlKind::Minimize, msg(Kind::MinimizeWindow)),
               window_control(p, s.maximized ? ControlKind::Restore : ControlKind::Maximize, msg(Kind::ToggleMaximize)),
               window_control(p, ControlKind::Close, msg(Kind::CloseWindow))})
          .spacing(2)
          .padding(tk::Padding(0, 10, 0, 0))
          .align_items(tk::Align::Centre);
  tk::Flex bar_row = tk::row({title_area});
  if (setup_screen) bar_row.push(lang);
  bar_row.push(controls);
  return tk::container(bar_row.align_items(tk::Align::Centre).height(tk::fill()))
      .height(tk::fixed(36))
      .width(tk::fill())
      .style(box(p.header, Color::transparent(), 0, 0));
}

// ---- small widgets ----

Element step_header(const SetupPalette& p, std::string digit, std::string title) {
  Element badge = tk::container(label(std::move(digit), 10.5f, kOnAccent, tk::Font::bold()))
                      .width(tk::fixed(18))
                      .height(tk::fixed(18))
                      .align_x(tk::Align::Centre)
                      .align_y(tk::Align::Centre)
                      .style(box(accent_fill(p), Color::transparent(), 0, 9));
  return tk::row({badge, label(std::move(title), 13, p.text, tk::Font::bold())})
      .spacing(8)
      .align_items(tk::Align::Centre);
}

Element status_row(const SetupPalette& p, std::string name, std::string value, bool good) {
  return tk::row({tk::container(label(std::move(name), 11.5f, p.text_faint)).width(tk::fixed(118)),
                  label(std::move(value), 11.5f, good ? p.text : p.amber, tk::Font::mono()).width(tk::fill())})
      .spacing(10)
      .align_items(tk::Align::Centre);
}

Element primary_button(const SetupPalette& p, std::string text, SetupMessage m, bool enabled) {
  SetupPalette pal = p;
  bool flat = startup::gradients_disabled();
  auto b = tk::button(label(std::move(text), 12.5f, enabled ? kOnAccent : p.text_faint, tk::Font::bold()))
               .padding(tk::Padding(9, 16))
               .style([pal, enabled, flat](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle s;
                 s.border = tk::Border::rounded(9);
                 if (!enabled) {
                   s.background = pal.control;
                   s.text_color = pal.text_faint;
                   return s;
                 }
                 s.text_color = kOnAccent;
                 if (flat || st == tk::ButtonStatus::Hovered || st == tk::ButtonStatus::Pressed) {
                   s.background = pal.accent_soft;
                 } else {
                   tk::Gradient g;
                   g.angle = 1.15f;
                   g.add_stop(0, pal.accent_soft).add_stop(1, pal.accent_deep);
                   s.background = g;
                 }
                 return s;
               });
  if (enabled) b.on_press(std::move(m));
  return b;
}

Element secondary_button(const SetupPalette& p, std::string text, SetupMessage m, bool enabled) {
  SetupPalette pal = p;
  auto b = tk::button(label(std::move(text), 12, enabled ? p.text : p.text_faint))
               .padding(tk::Padding(9, 14))
               .style([pal, enabled](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle s;
                 s.border = tk::Border::rounded(9).with(pal.border, 1);
                 s.background = enabled && (st == tk::ButtonStatus::Hovered || st == tk::ButtonStatus::Pressed)
                                    ? pal.well
                                    : pal.control;
                 s.text_color = enabled ? pal.text : pal.text_faint;
                 return s;
               });
  if (enabled) b.on_press(std::move(m));
  return b;
}

Element link_button(const SetupPalette& p, std::string text, SetupMessage m) {
  SetupPalette pal = p;
  return tk::button(label(std::move(text), 12, p.text_muted))
      .padding(tk::Padding(9, 12))
      .on_press(std::move(m))
      .style([pal](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle s;
        s.text_color = pal.text_muted;
        s.border = tk::Border::rounded(ui::kControlRadius);
        if (st == tk::ButtonStatus::Hovered || st == tk::ButtonStatus::Pressed) s.background = pal.control;
        return s;
      });
}

// A button of one of the screen's actions: gold while it is the default (Enter presses it), plain
// otherwise.
Element action_button(const SetupPalette& p, const SetupState& s, std::string text, Kind action, bool enabled) {
  if (default_action(s) == action) return primary_button(p, std::move(text), msg(action), enabled);
  return secondary_button(p, std::move(text), msg(action), enabled);
}

Element copied_note(const SetupPalette& p, base::UiLanguage language) {
  return label(std::string(tr(text_key::CopiedClipboard, language)), 11.5f, p.accent_soft);
}

Element method_card(const SetupPalette& p, base::UiLanguage language, LaunchMethod method, bool selected, bool enabled,
                    std::string title, std::string description) {
  SetupPalette pal = p;
  Element radio = tk::radio("", selected, SetupMessage::choose(method))
                      .size(15)
                      .spacing(0)
                      .style([pal, selected](const tk::Theme&, tk::ButtonStatus) {
                        tk::RadioStyle r;
                        r.background = pal.well;
                        r.dot = pal.accent_deep;
                        r.border_color = selected ? pal.accent_soft : pal.border;
                        r.border_width = 1;
                        return r;
                      });
  tk::Flex texts =
      tk::column({label(std::move(title), 12.5f, enabled ? p.text : p.text_faint, tk::Font::bold()),
                  label(std::move(description), 11, enabled ? p.text_muted : p.text_faint, tk::Font::mono())})
          .spacing(2)
          .width(tk::fill());
  tk::Flex inner = tk::column({tk::row({radio, texts}).spacing(10).align_items(tk::Align::Centre)});
  if (!enabled) {
    UiTextKey key = method == LaunchMethod::Checkout ? text_key::RequiresCheckoutWithPnpm
                    : method == LaunchMethod::Npx    ? text_key::RequiresNpx
                                                     : text_key::RequiresInstalledCopy;
    inner.push(label(std::string(tr(key, language)), 10.5f, p.text_faint));
  }
  return tk::container(inner.spacing(4))
      .padding(tk::Padding(10, 12))
      .width(tk::fill())
      .style(box(selected ? p.well : p.card, selected ? p.accent_soft : p.border, 1, 9));
}

// ---- steps ----

void environment_step(const SetupState& s, const SetupPalette& p, tk::Flex& body) {
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  const auto& t = s.tools;
  body.push(step_header(p, "1", std::string(tr(text_key::Environment, language))));
  // Until the first look for the tools reports, each of their rows says it is being checked.
  const std::string checking(tr(text_key::Checking, language));
  auto found = [&](std::string value) { return s.tools_pending ? checking : std::move(value); };
  std::string node_value = found(!t.node           ? std::string(tr(text_key::NotFound, language))
                                 : !t.node_version ? "node"
                                                   : "node " + *t.node_version);
  std::string checkout_value = found(!t.checkout ? std::string(tr(text_key::NotDetected, language))
                                                 : t.checkout->string() + " · " + runner_name(t));
  bool url_given = !base::trim_unicode(s.url_text).empty();
  // A Node.js older than the Host needs runs no Host: neither it nor the Host is ready.
  const bool node_too_old = t.node && t.node_version && host::node_version_too_old(*t.node_version);
  std::string lattice_value = !host::npm_available(t) ? std::string(tr(text_key::NotInstalledSetup, language))
                              : node_too_old          ? ui_fill(tr(text_key::NeedsNodeJsMinimum, language), "minimum",
                                                                std::string(host::kNodeMinimumText))
                                                      : std::string(tr(text_key::ReadyInline, language));
  body.push(card(
      p,
      tk::column(
          {status_row(p, std::string(tr(text_key::NorvaleLattice, language)), found(std::move(lattice_value)),
                      host::npm_available(t) && !node_too_old),
           status_row(p, "Node.js", node_value, t.node.has_value() && !node_too_old),
           status_row(p, std::string(tr(text_key::SourceCheckoutSetup, language)), checkout_value,
                      t.checkout && t.runner.kind != host::CheckoutRunnerKind::NoRunner),
           status_row(p, "npx", found(t.npx ? t.npx->string() : std::string(tr(text_key::NotFound, language))),
                      t.npx.has_value()),
           status_row(p, std::string(tr(text_key::HostURL, language)),
                      std::string(url_given ? tr(text_key::Provided, language) : tr(text_key::NotProvided, language)),
                      url_given)})
          .spacing(7)));
  const ToolsVerdict v = tools_verdict(s);
  const tk::Color tone = v.kind == ToolsVerdict::Kind::Checking ? p.text_faint
                         : v.kind == ToolsVerdict::Kind::CanRun ? p.green
                                                                : p.amber;
  Element verdict = label(v.text, 12, tone);
  body.push(tk::row({tk::container(verdict).width(tk::fill()),
                     secondary_button(p, std::string(tr(text_key::DetectAgain, language)), msg(Kind::Rescan),
                                      !s.launching && !s.tools_pending)})
                .spacing(10)
                .align_items(tk::Align::Centre));
  if (v.offers_runtime) {
    tk::Flex col = tk::column({label(std::string(tr(text_key::NorvaleLatticeRunsOn, language)), 12, p.text_muted)})
                       .spacing(10)
                       .width(tk::fill());
    tk::Flex panel = tk::column().spacing(8).width(tk::fill());
    auto artifact = runtime::runtime_artifact();
    if (auto* d = std::get_if<RuntimeDownloading>(&s.runtime)) {
      float f = runtime_fraction(*d, artifact ? std::optional(artifact->size) : std::nullopt);
      panel.push(bar(p, f, p.accent));
      panel.push(label(ui_fill(tr(text_key::DownloadingNodeJsPercent, language), "percent",
                               std::to_string(int(std::lround(f * 100)))),
                       11, p.text_faint));
    } else if (std::holds_alternative<RuntimeUnpacking>(s.runtime)) {
      panel.push(bar(p, 1, p.accent));
      panel.push(label(std::string(tr(text_key::UnpackingNodeJs, language)), 11, p.text_faint));
    } else if (auto* f = std::get_if<RuntimeFailedState>(&s.runtime)) {
      panel.push(label(f->message, 11.5f, p.red));
      panel.push(action_button(p, s, std::string(tr(text_key::Retry, language)), Kind::PrepareRuntime, true));
    } else if (!artifact) {
      panel.push(label(std::string(tr(text_key::NoNodeJsRuntimePublished, language)), 11.5f, p.text_faint));
    } else {
      std::string size = std::to_string(artifact->size / 1048576);
      panel.push(tk::row({action_button(p, s, ui_fill(tr(text_key::PrepareNodeJsRuntime, language), "size", size),
                                        Kind::PrepareRuntime, !s.launching),
                          label("Node.js " + runtime::runtime_node_version() + " · " + os_word(), 11, p.text_faint)})
                     .spacing(10)
                     .align_items(tk::Align::Centre));
    }
    col.push(panel);
    col.push(
        tk::row({link_button(p, std::string(tr(text_key::OpenNodeJsDownload, language)), msg(Kind::OpenNodeDownload)),
                 label(std::string(tr(text_key::NoAdministratorRightsNeeded, language)), 11, p.text_faint)})
            .spacing(10)
            .align_items(tk::Align::Centre));
    body.push(card(p, col));
  } else if (host::npm_state(t) == 1) {
    std::string command(kNpxCommand);
    bool copied = s.copied && *s.copied == command;
    tk::Flex col =
        tk::column({label(std::string(tr(text_key::NothingOnMachineCan, language)), 12, p.text_muted)}).spacing(8);
    col.push(tk::row({tk::container(label(command, 12, p.text, tk::Font::mono()))
                          .padding(tk::Padding(7, 10))
                          .style(box(p.well, Color::transparent(), 0, 8)),
                      secondary_button(p, std::string(tr(copied ? text_key::Copied : text_key::Copy, language)),
                                       SetupMessage::copy_text(command), true)})
                 .spacing(8)
                 .align_items(tk::Align::Centre));
    if (copied) col.push(copied_note(p, language));
    body.push(card(p, col));
  }
}

void run_mode_step(const SetupState& s, const SetupPalette& p, tk::Flex& body) {
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  const auto& t = s.tools;
  body.push(step_header(p, "2", std::string(tr(text_key::RunMode, language))));
  tk::Flex col = tk::column().spacing(8).width(tk::fill());
  tk::Flex panel = tk::column().spacing(8).width(tk::fill());
  auto managed_dir = runtime::runtime_dir();
  std::string version = runtime::managed_host_version().value_or("vek");
  if (auto* f = std::get_if<ManagedInstallFailed>(&s.install)) {
    panel.push(label(f->message, 11.5f, p.red));
    panel.push(secondary_button(p, std::string(tr(text_key::Retry, language)), msg(Kind::InstallHost), true));
  } else if (auto* r = std::get_if<ManagedInstallRunning>(&s.install)) {
    float frac = install_fraction(r->fetched);
    panel.push(bar(p, frac, p.teal));
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - r->started_at).count();
    std::string line =
        ui_fill(tr(text_key::DownloadingPackagesCountFetched, language),
                {{"count", std::to_string(r->fetched)}, {"seconds", std::to_string(std::max<long long>(0, secs))}});
    panel.push(tk::row({label(line, 11, p.text_faint).width(tk::fill()),
                        link_button(p, std::string(tr(text_key::Cancel, language)), msg(Kind::CancelInstall))})
                   .spacing(10)
                   .align_items(tk::Align::Centre));
    if (s.install_then_start)
      panel.push(label(std::string(tr(text_key::InstallingHostThenStarting, language)), 11, p.text_faint));
  } else if (!t.managed_entry) {
    panel.push(tk::row({primary_button(p, std::string(tr(text_key::DownloadAndInstallNorvale, language)),
                                       msg(Kind::InstallHost), host::node_version_supported(t)),
                        label("@norvale-ai/vek@latest", 11, p.text_faint, tk::Font::mono())})
                   .spacing(10)
                   .align_items(tk::Align::Centre));
  } else {
    panel.push(
        tk::row(
            {label("✓ " + ui_fill(tr(text_key::InstalledVersion, language), "version", version), 11.5f, p.green)
                 .width(tk::fill()),
             link_button(p, std::string(tr(text_key::DownloadAndInstallNorvale, language)), msg(Kind::InstallHost))})
            .spacing(10)
            .align_items(tk::Align::Centre));
  }
  col.push(panel);
  auto eff = effective_method(s);
  if (t.checkout) {
    col.push(method_card(p, language, LaunchMethod::Checkout, eff == LaunchMethod::Checkout,
                         t.node && t.runner.kind != host::CheckoutRunnerKind::NoRunner,
                         std::string(tr(text_key::UseLocalSourceCheckout, language)),
                         "pnpm vek web · " + t.checkout->string()));
  }
  if (t.node && t.managed_entry) {
    std::string dir = managed_dir ? (*managed_dir / "lattice").string() : std::string();
    col.push(method_card(p, language, LaunchMethod::Managed, eff == LaunchMethod::Managed, true,
                         std::string(tr(text_key::ClientRunsNorvaleLattice, language)), dir + " · " + version));
  }
  col.push(method_card(p, language, LaunchMethod::Npx, eff == LaunchMethod::Npx,
                       host::launch_method_available(t, LaunchMethod::Npx),
                       std::string(tr(text_key::FetchPublishedPackage, language)),
                       t.npx ? std::string(kNpxCommand) : std::string(tr(text_key::NpxNotFound, language))));
  if (!eff) col.push(label(std::string(tr(text_key::NeitherMethodAvailableYet, language)), 11.5f, p.amber));
  body.push(col);
}

void status_panels(const SetupState& s, const SetupPalette& p, tk::Flex& body) {
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  if (s.status_message) {
    body.push(tk::container(label(*s.status_message, 12, p.red))
                  .padding(10)
                  .width(tk::fill())
                  .style(box(std::monostate{}, p.red, 1, 8)));
  }
  if (s.failure) {
    const auto& f = *s.failure;
    tk::Flex col = tk::column({label(std::string(launch_failure_text(f.kind, base::is_chinese(language))), 12.5f, p.red,
                                     tk::Font::bold()),
                               label(pick_reason_line(f.detail), 11, p.text_muted)})
                       .spacing(9);
    if (f.kind == LaunchFailureKind::PermissionDenied)
      col.push(label(std::string(tr(text_key::PermissionDeniedUnderVek, language)), 10.5f, p.text_faint));
    tk::Flex actions =
        tk::row({secondary_button(p, std::string(tr(text_key::Retry, language)), msg(Kind::Start), true)}).spacing(8);
    if ((f.kind == LaunchFailureKind::RegistryUnreachable || f.kind == LaunchFailureKind::PackageUnavailable) &&
        !s.use_mirror) {
      actions.push(
          secondary_button(p, std::string(tr(text_key::RetryWithMirror, language)), msg(Kind::RetryWithMirror), true));
    } else if (f.kind == LaunchFailureKind::NodeTooOld) {
      actions.push(secondary_button(p, std::string(tr(text_key::OpenNodeJsDownload, language)),
                                    msg(Kind::OpenNodeDownload), true));
    } else if (f.kind == LaunchFailureKind::CheckoutUnusable &&
               host::launch_method_available(s.tools, LaunchMethod::Npx)) {
      actions.push(
          secondary_button(p, std::string(tr(text_key::FetchAndRetry, language)), msg(Kind::FetchAndRetry), true));
    } else if (f.kind == LaunchFailureKind::MissingRuntime || f.kind == LaunchFailureKind::InterpreterNotResolved) {
      actions.push(secondary_button(p, std::string(tr(text_key::OpenNodeJsDownload, language)),
                                    msg(Kind::OpenNodeDownload), true));
    }
    actions.push(link_button(p,
                             std::string(tr(s.show_details ? text_key::HideDetails : text_key::ShowDetails, language)),
                             msg(Kind::ToggleDetails)));
    col.push(actions.align_items(tk::Align::Centre));
    if (s.show_details) col.push(label(f.detail, 10.5f, p.text_faint, tk::Font::mono()));
    body.push(tk::container(col).padding(12).width(tk::fill()).style(box(std::monostate{}, p.red, 1, 8)));
  }
  if (s.launching) {
    tk::Flex title =
        tk::column({label(std::string(tr(s.host_spawned == 0 ? text_key::PreparingRuntime : text_key::StartingHostSetup,
                                         language)),
                          12.5f, p.text, tk::Font::bold())})
            .spacing(10);
    if (effective_method(s) == LaunchMethod::Npx)
      title.push(label(std::string(tr(text_key::FirstRunDownloadsComponents, language)), 10.5f, p.text_faint));
    tk::Flex col =
        tk::column({title, bar(p, s.host_spawned == 0 ? 0.12f : 0.4f, p.accent)}).spacing(7).width(tk::fill());
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(s.waited).count();
    if (secs >= 1)
      col.push(
          label(ui_fill(tr(text_key::WaitedSecondsS, language), "seconds", std::to_string(secs)), 11, p.text_muted));
    for (const auto& line : s.output_lines) col.push(label(line, 10, p.text_faint, tk::Font::mono()));
    col.push(secondary_button(p, std::string(tr(text_key::Cancel, language)), msg(Kind::CancelLaunch), true));
    body.push(tk::container(col).padding(12).width(tk::fill()).style(box(p.card, p.border, 1, 8)));
  }
}

Element url_block(const SetupState& s, const SetupPalette& p) {
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  SetupPalette pal = p;
  Element input = tk::text_input("http://127.0.0.1:3080/?token=…", s.url_text)
                      .id(std::string(kUrlFieldId))
                      .size(12.5f)
                      .padding(10)
                      .width(tk::fill())
                      .on_input([](std::string t) { return tk::Msg(SetupMessage::url_edited(std::move(t))); })
                      .on_submit(msg(Kind::Connect))
                      .style([pal](const tk::Theme&, tk::InputStatus) {
                        tk::InputStyle st;
                        st.background = pal.well;
                        st.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
                        st.value = pal.text;
                        st.placeholder = pal.text_faint;
                        st.icon = pal.text_faint;
                        st.selection = pal.accent.with_alpha(0.35f);
                        return st;
                      });
  return tk::column({label(std::string(tr(text_key::AlreadyHaveHostRunning, language)), 11, p.text_faint),
                     tk::row({input, action_button(p, s, std::string(tr(text_key::ConnectHost, language)),
                                                   Kind::Connect, !s.launching)})
                         .spacing(8)
                         .align_items(tk::Align::Centre)})
      .spacing(6);
}

void launch_step(const SetupState& s, const SetupPalette& p, tk::Flex& body, bool launch_mode) {
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  body.push(step_header(p, "3", std::string(tr(launch_mode ? text_key::Launch : text_key::Connect, language))));
  if (!launch_mode) {
    body.push(card(p, url_block(s, p)));
    body.push(label(std::string(tr(text_key::FinishingStep1Lets, language)), 11.5f, p.text_faint));
    return;
  }
  auto eff = effective_method(s);
  bool installs = install_rule_holds(s);
  // A Node.js too old for the Host cannot start it by any method: the default (gold) button is
  // then the runtime's, above, and this one waits, plain, until a Node.js that can run the Host is found.
  const bool node_too_old = tools_verdict(s).kind == ToolsVerdict::Kind::NodeTooOld;
  const std::string start_text(tr(installs ? text_key::InstallAndStart : text_key::StartAndOpen, language));
  // Start is the gold one unless another action is the default (an address given: Connect).
  const auto default_kind = default_action(s);
  Element start = s.launching
                      ? secondary_button(p, std::string(tr(text_key::Cancel, language)), msg(Kind::CancelLaunch), true)
                  : node_too_old ? secondary_button(p, start_text, msg(Kind::Start), false)
                  : default_kind && *default_kind != Kind::Start
                      ? secondary_button(p, start_text, msg(Kind::Start), !s.install_events && eff.has_value())
                      : primary_button(p, start_text, msg(Kind::Start), !s.install_events && eff.has_value());
  tk::Flex col =
      tk::column(
          {tk::row(
               {start,
                link_button(
                    p, std::string(tr(s.show_url_entry ? text_key::HideHostURL : text_key::UseRunningHost, language)),
                    msg(Kind::ToggleUrlEntry)),
                link_button(p, std::string(tr(text_key::Quit, language)), msg(Kind::CloseWindow)),
                tk::horizontal_space()})
               .spacing(8)
               .align_items(tk::Align::Centre)})
          .spacing(8);
  UiTextKey explain = installs                         ? text_key::HostUnpackedIntoClients
                      : !eff                           ? text_key::NoLaunchMethodAvailableYet
                      : *eff == LaunchMethod::Checkout ? text_key::ClientRunsPnpmVek
                      : *eff == LaunchMethod::Npx      ? text_key::ClientRunsNpxNorvale
                                                       : text_key::ClientRunsNorvaleLattice;
  col.push(label(std::string(tr(explain, language)), 11.5f, p.text_faint));
  if (s.show_url_entry) col.push(url_block(s, p));
  body.push(card(p, col));
}

}  // namespace

const SetupPalette& setup_palette(bool light) {
  static const SetupPalette kLight{
      Color::rgb8(243, 244, 246), Color::rgb8(247, 248, 250), Color::rgb8(255, 255, 255), Color::rgb8(241, 242, 244),
      Color::rgb8(248, 249, 250), Color::rgb8(217, 221, 227), Color::rgb8(29, 33, 38),    Color::rgb8(91, 98, 107),
      Color::rgb8(138, 145, 155), Color::rgb8(176, 127, 42),  Color::rgb8(217, 178, 95),  Color::rgb8(176, 127, 42),
      Color::rgb8(36, 139, 128),  Color::rgb8(47, 158, 106),  Color::rgb8(185, 124, 36),  Color::rgb8(192, 68, 68)};
  static const SetupPalette kDark{
      Color::rgb8(44, 44, 44),    Color::rgb8(44, 44, 44),   Color::rgb8(51, 51, 51),    Color::rgb8(61, 61, 61),
      Color::rgb8(26, 26, 26),    Color::rgb8(64, 64, 64),   Color::rgb8(224, 224, 224), Color::rgb8(168, 174, 182),
      Color::rgb8(141, 147, 155), Color::rgb8(212, 168, 83), Color::rgb8(232, 195, 119), Color::rgb8(201, 154, 63),
      Color::rgb8(79, 209, 197),  Color::rgb8(78, 203, 143), Color::rgb8(224, 169, 92),  Color::rgb8(224, 92, 92)};
  return light ? kLight : kDark;
}

ToolsVerdict tools_verdict(const SetupState& s) {
  using VK = ToolsVerdict::Kind;
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  const auto& t = s.tools;
  if (s.tools_pending) return {VK::Checking, std::string(tr(text_key::Checking, language)), false};
  // A Node.js below the Host's minimum cannot run it, whatever else is found: the managed runtime
  // is offered as when there is none.
  if (t.node && t.node_version && host::node_version_too_old(*t.node_version))
    return {VK::NodeTooOld,
            ui_fill(tr(text_key::NodeJsVersionOlder, language),
                    {{"version", *t.node_version}, {"minimum", std::string(host::kNodeMinimumText)}}),
            true};
  switch (host::npm_state(t)) {
    case 2: return {VK::CanRun, std::string(tr(text_key::MachineCanRunNorvale, language)), false};
    case 1: return {VK::NothingToStart, std::string(tr(text_key::NodeJsInstalledButNothing, language)), false};
    default: return {VK::NoNode, std::string(tr(text_key::NodeJsNotFoundPrepareRuntimeThen, language)), true};
  }
}

float runtime_fraction(const RuntimeDownloading& d, std::optional<std::uint64_t> artifact_size) {
  double total = 0;
  if (d.total_known && d.total != 0) {
    total = double(d.total);
  } else if (artifact_size) {
    total = double(*artifact_size);
  }
  if (total <= 0) return 0;
  double f = double(d.received) / total;
  if (!std::isfinite(f)) return 0;
  return float(std::min(1.0, f));
}

float install_fraction(std::uint64_t fetched) { return std::clamp(float(fetched) / 400.f, 0.02f, 0.95f); }

std::string pick_reason_line(std::string_view detail) {
  std::optional<std::string> fallback, second;
  std::size_t start = 0;
  while (start <= detail.size()) {
    std::size_t nl = detail.find('\n', start);
    std::string_view raw = detail.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = std::string(base::trim_unicode(raw));
    start = nl == std::string_view::npos ? detail.size() + 1 : nl + 1;
    if (line.empty()) continue;
    if (starts_with(line, "vek web exited before printing its URL") ||
        starts_with(line, "timed out waiting for the vek web URL")) {
      if (!fallback) fallback = line;
      continue;
    }
    bool noise = false;
    for (std::string_view prefix : {"(node:", "(Use `node --trace", "ExperimentalWarning:", "DeprecationWarning:",
                                    "npm warn", "npm WARN", "npm notice", "at ", "    at "})
      if (starts_with(line, prefix)) noise = true;
    if (noise || line.find("is an experimental feature and might change at any time") != std::string::npos) continue;
    if (starts_with(line, "npm error code ")) {
      if (!second) second = line;
      continue;
    }
    return line;
  }
  if (second) return *second;
  if (fallback) return *fallback;
  return std::string(detail);
}

Element view_setup(const SetupState& s) {
  const SetupPalette& p = setup_palette(s.light);
  const base::UiLanguage language = base::ui_language_for(s.chinese);
  bool launch_mode = host::npm_state(s.tools) == 2;
  Element logo = tk::container(label("<>", 20, kOnAccent))
                     .width(tk::fixed(46))
                     .height(tk::fixed(46))
                     .align_x(tk::Align::Centre)
                     .align_y(tk::Align::Centre)
                     .style(box(accent_fill(p), Color::transparent(), 0, 11));
  tk::Flex body = tk::column({tk::row({logo, tk::column({label(std::string(tr(text_key::SetUpNorvaleLattice, language)),
                                                               24, p.text, tk::Font::bold()),
                                                         label(std::string(tr(text_key::SetupStepsOverview, language)),
                                                               12.5f, p.text_muted)})
                                                 .spacing(4)
                                                 .width(tk::fill())})
                                  .spacing(14)
                                  .align_items(tk::Align::Centre)})
                      .spacing(14)
                      .width(tk::fixed(660));
  environment_step(s, p, body);
  if (launch_mode) run_mode_step(s, p, body);
  status_panels(s, p, body);
  launch_step(s, p, body, launch_mode);
  // Tab moves between the screen's fields and buttons (a ring shows which has the keyboard).
  Element scroller =
      tk::scrollable(tk::container(tk::focus_scope(body)).padding(32).width(tk::fill()).align_x(tk::Align::Centre))
          .id("setup-body")
          .width(tk::fill())
          .height(tk::fill());
  return tk::container(tk::column({title_bar(s, p), scroller}).width(tk::fill()).height(tk::fill()))
      .width(tk::fill())
      .height(tk::fill())
      .style(box(p.background, Color::transparent(), 0, 0));
}

Element root_view(const RootState& root) {
  if (auto* s = std::get_if<SetupState>(&root)) {
    return view_setup(*s).map([](tk::Msg m) -> tk::Msg {
      if (auto* sm = m.get<SetupMessage>()) return RootMessage(*sm);
      return m;
    });
  }
  // The main window's own messages pass up unchanged: the root program routes every message
  // that is not a root message to the main window.
  const auto& app = std::get<AppState>(root);
  if (app.window) return app.window->view();
  return tk::space(tk::fill(), tk::fill());
}

}  // namespace veknative::setup
