#include <algorithm>

#include <fmt/format.h>

#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "app/relay/words.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/relay.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"

#include "app/relay/view_parts.hpp"
namespace veknative::app::relay_panel {

namespace tk = toolkit;
namespace text_key = ui::text_key;
using tk::Align;
using tk::Length;

// The sign-in form's fields: the focused one alone is tinted in the accent with a heavier accent
// ring, so that it is told among empty fields; the others stand plain on the deep ground with the
// quiet border (the faint one under the pointer).
tk::InputStyle sign_in_input_style(const ui::Palette& p, tk::InputStatus s) {
  const tk::Color ground = p.sunken, quiet = p.border, ink = p.text, faint = p.faint, accent = p.accent;
  tk::InputStyle st;
  if (tk::is_focused(s)) {
    st.background = accent.with_alpha(0.08f);
    st.border = tk::Border::rounded(9).with(accent, 1.5f);
  } else {
    st.background = ground;
    st.border = tk::Border::rounded(9).with(s == tk::InputStatus::Hovered ? faint : quiet, 1.0f);
  }
  st.placeholder = faint;
  st.icon = faint;
  st.value = ink;
  st.selection = accent.with_alpha(ui::kSelectionAlpha);
  return st;
}

namespace parts {

tk::Msg M(Message m) { return tk::Msg(std::move(m)); }

tk::Element gap(float h) { return tk::space(Length::fill(), Length::fixed(h)); }

tk::Element words(std::string text, float size, tk::Color c) {
  return tk::text(std::move(text))
      .size(size)
      .line_height(1.3f)
      .color(c)
      .width(Length::fill())
      .wrapping(tk::Wrapping::WordOrGlyph);
}

tk::BoxStyle box(tk::Color background, tk::Color border, float radius) {
  tk::BoxStyle s;
  s.background = background;
  s.border = tk::Border::rounded(radius).with(border, 1);
  return s;
}

// A quiet button's look: the hover fill while hovered or focused, an accent ring while focused.
tk::ButtonStyle quiet_look(const ui::Palette& p, bool focused, bool hovered, float radius, tk::Color text) {
  tk::ButtonStyle b;
  b.background = focused || hovered ? p.hover : tk::Color::transparent();
  b.text_color = text;
  b.border = tk::Border::rounded(radius).with(focused ? p.accent : tk::Color::transparent(), focused ? 1 : 0);
  return b;
}

tk::Element error_callout(const ui::Palette& p, std::string text) {
  return tk::container(words(std::move(text), 10, p.red))
      .padding(tk::Padding(8, 10))
      .width(Length::fill())
      .style(box(p.red.scale_alpha(ui::kSoftFillAlpha), p.red.scale_alpha(ui::kSignalBorderAlpha), ui::kControlRadius));
}

namespace {

// The status colour of the header's badge and pill.
tk::Color status_colour(const ui::Palette& p, RelayLinkState link) {
  switch (link) {
    case RelayLinkState::Online: return p.green;
    case RelayLinkState::Failed: return p.red;
    case RelayLinkState::Stopped: return p.muted;
    default: return p.amber;
  }
}

}  // namespace

// The header of both pages: the phone badge and the title, the state pill, "Sign out" (when
// signed in) and close.
tk::Element header(const ui::Palette& p, ui::UiLanguage language, RelayLinkState link, bool close_focused) {
  const ui::UiTextKey pills[] = {ui::text_key::SignedOut, ui::text_key::Connecting, ui::text_key::Online,
                                 ui::text_key::FailedInline, ui::text_key::DisconnectedShared};
  const ui::UiTextKey pill = pills[static_cast<int>(link)];
  const tk::Color c = status_colour(p, link);
  tk::Element badge = tk::container(ui::icon(ui::IconKind::Phone, 15, c))
                          .width(Length::fixed(30))
                          .height(Length::fixed(30))
                          .center()
                          .style(box(c.scale_alpha(ui::kTintFillAlpha), c.scale_alpha(0.30f), 9));
  tk::BoxStyle dot;
  dot.background = c;
  dot.border = tk::Border::rounded(3);
  tk::Element status = tk::container(tk::row({tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(dot),
                                              tk::text(std::string(ui::ui_text(language, pill)))
                                                  .size(9.5f)
                                                  .line_height(1.3f)
                                                  .color(c)
                                                  .wrapping(tk::Wrapping::None)})
                                         .spacing(5)
                                         .align_items(Align::Centre))
                           .padding(tk::Padding(3, 8))
                           .style(box(c.scale_alpha(ui::kSoftFillAlpha), c.scale_alpha(0.32f), ui::kPillRadius));
  tk::Flex r = tk::row({badge,
                        tk::text(std::string(ui::ui_text(language, ui::text_key::MobileAccess)))
                            .size(12.5f)
                            .line_height(1.3f)
                            .font(tk::Font::named("Inter", 600))
                            .color(p.text)
                            .wrapping(tk::Wrapping::None),
                        tk::horizontal_space(), status})
                   .spacing(8)
                   .align_items(Align::Centre)
                   .height(Length::fixed(30))
                   .width(Length::fill());
  if (link != RelayLinkState::SignedOut) {
    const ui::Palette pal = p;
    r.push(tk::button(tk::text(std::string(ui::ui_text(language, ui::text_key::SignOut)))
                          .size(10)
                          .line_height(1.3f)
                          .wrapping(tk::Wrapping::None))
               .padding(tk::Padding(4, 9))
               .on_press(M(msg::RelaySignOut()))
               .style([pal](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle b;
                 b.background = st == tk::ButtonStatus::Hovered ? pal.red.scale_alpha(0.16f) : tk::Color::transparent();
                 b.text_color = pal.red;
                 b.border = tk::Border::rounded(7).with(pal.red.scale_alpha(ui::kSignalBorderAlpha), 1);
                 return b;
               }));
  }
  const ui::Palette pal = p;
  r.push(tk::button(tk::container(ui::icon(ui::IconKind::Close, 13, close_focused ? p.text : p.muted))
                        .width(Length::fill())
                        .height(Length::fill())
                        .center())
             .width(Length::fixed(26))
             .height(Length::fixed(26))
             .padding(4)
             .on_press(M(msg::RelayPanelClose()))
             .style([pal, close_focused](const tk::Theme&, tk::ButtonStatus st) {
               return quiet_look(pal, close_focused, st == tk::ButtonStatus::Hovered, 7, pal.muted);
             }));
  return r;
}

// Chinese glyphs of the interface font stand taller than its Latin line height.
float text_height(std::string_view text, float size, float width) {
  const bool cjk = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE3; });
  return static_cast<float>(estimate_wrapped_lines(text, width, size)) * size * (cjk ? 1.6f : 1.3f);
}

}  // namespace parts

using namespace parts;

namespace {

// A keyboard key's label in the hint row.
tk::Element key_cap(const ui::Palette& p, const char* label) {
  return tk::container(tk::text(label)
                           .size(8.5f)
                           .line_height(1.3f)
                           .font(tk::Font::mono())
                           .color(p.muted)
                           .wrapping(tk::Wrapping::None))
      .padding(tk::Padding(2, 5))
      .style(box(p.sunken, p.border, 4));
}

// The row of keyboard hints under the form: Tab, Enter and Esc with what they do.
tk::Element key_hints(const ui::Palette& p, ui::UiLanguage language) {
  auto word = [&](ui::UiTextKey key) {
    return tk::text(std::string(ui::ui_text(language, key)))
        .size(9.5f)
        .line_height(1.3f)
        .color(p.faint)
        .wrapping(tk::Wrapping::None);
  };
  return tk::row({key_cap(p, "Tab"), word(ui::text_key::FocusRelay), key_cap(p, "Enter"),
                  word(ui::text_key::SelectRelay), key_cap(p, "Esc"), word(ui::text_key::CloseRelay)})
      .spacing(5)
      .align_items(Align::Centre);
}

// The small icon-and-word buttons of the form ("Send code", "New image"): accent while focused,
// faint and without a message while disabled.
tk::Element small_action(const ui::Palette& p, ui::IconKind icon, std::string label, bool focused,
                         std::optional<Message> m) {
  const bool enabled = m.has_value();
  tk::Color c = enabled ? (focused ? p.accent : p.faint) : p.faint.scale_alpha(ui::kMutedTextAlpha);
  auto b =
      tk::button(
          tk::container(
              tk::row({ui::icon(icon, 11, c),
                       tk::text(std::move(label)).size(9.5f).line_height(1.3f).color(c).wrapping(tk::Wrapping::None)})
                  .spacing(4)
                  .align_items(Align::Centre))
              .height(Length::fill())
              .align_y(Align::Centre))
          .height(Length::fixed(20))
          .padding(tk::Padding(0, 6));
  const ui::Palette pal = p;
  b.style([pal, focused, enabled, c](const tk::Theme&, tk::ButtonStatus st) {
    return quiet_look(pal, focused, enabled && st == tk::ButtonStatus::Hovered, 6, c);
  });
  if (m) b.on_press(M(std::move(*m)));
  return b;
}

// The submit button: the accent fill across the form, a spinner and "Working…" while busy, in a
// ring while it has the keyboard focus.
tk::Element submit_button(const ui::Palette& p, bool register_mode, bool busy, bool focused, ui::UiLanguage language) {
  const tk::Color ink = busy ? p.faint : tk::Color::rgb8(0x1b, 0x14, 0x07);
  tk::Flex content = tk::row().spacing(7).align_items(Align::Centre);
  if (busy) content.push(ui::live_spinner(p.faint, 12));
  content.push(tk::text(submit_label(register_mode, busy, language))
                   .size(12)
                   .line_height(1.3f)
                   .font(tk::Font::named("Inter", 600))
                   .color(ink)
                   .wrapping(tk::Wrapping::None));
  const ui::Palette pal = p;
  auto b = tk::button(tk::container(content).width(Length::fill()).height(Length::fill()).center())
               .width(Length::fill())
               .height(Length::fixed(34))
               .padding(0)
               .style([pal, busy, ink](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle bs;
                 if (busy)
                   bs.background = pal.hover;
                 else if (st == tk::ButtonStatus::Hovered || st == tk::ButtonStatus::Pressed)
                   bs.background = pal.accent_light;
                 else
                   bs.background = ui::accent_gradient(pal);
                 bs.text_color = ink;
                 bs.border = tk::Border::rounded(9);
                 return bs;
               });
  if (!busy) b.on_press(M(msg::PhoneAuthSubmit()));
  tk::BoxStyle ring;
  ring.border = tk::Border::rounded(11);
  if (focused) {
    ring.background = p.accent.scale_alpha(ui::kSoftFillAlpha);
    ring.border = tk::Border::rounded(11).with(p.accent, 1.5f);
  }
  return tk::container(b).padding(2).width(Length::fill()).style(ring);
}

// Where the captcha picture goes while it loads or after it failed.
tk::Element captcha_placeholder(const ui::Palette& p, std::string text, bool failed) {
  return tk::container(tk::text(std::move(text))
                           .size(9)
                           .line_height(1.3f)
                           .color(failed ? p.red : p.faint)
                           .wrapping(tk::Wrapping::None))
      .width(Length::fixed(126))
      .height(Length::fixed(46))
      .center()
      .style(box(p.hover, failed ? p.red.scale_alpha(ui::kStrongBorderAlpha) : p.divider, 9));
}

tk::InputStyleFn input_style(const ui::Palette& p) {
  return [p](const tk::Theme&, tk::InputStatus s) { return sign_in_input_style(p, s); };
}

tk::Element input(const ui::Palette& p, std::string id, std::string placeholder, const std::string& value,
                  std::function<Message(std::string)> on_input, Message on_submit, bool secure = false,
                  bool mono = false) {
  auto in = tk::text_input(std::move(placeholder), value)
                .id(std::move(id))
                .on_input([f = std::move(on_input)](std::string t) { return tk::Msg(f(std::move(t))); })
                .on_submit(M(std::move(on_submit)))
                .size(12)
                .padding(tk::Padding(9, 10))
                .width(Length::fill())
                .style(input_style(p));
  if (secure) in.secure();
  if (mono) in.font(tk::Font::mono());
  return in;
}

tk::Element field(const ui::Palette& p, std::string label, std::optional<std::string> note, tk::Element body) {
  tk::Flex head = tk::row({tk::text(std::move(label)).size(10.5f).color(p.muted).wrapping(tk::Wrapping::None),
                           tk::horizontal_space()})
                      .align_items(Align::Centre)
                      .width(Length::fill());
  if (note) head.push(tk::text(std::move(*note)).size(9.5f).color(p.faint).wrapping(tk::Wrapping::None));
  return tk::column({head, gap(6), std::move(body)}).width(Length::fill());
}

tk::Element sign_in_form(const RelaySlice& s, ui::UiLanguage language, const ui::Palette& p) {
  const auto& f = s.account_form;
  const bool busy = f.busy();
  const auto focused = [&](std::uint8_t i) { return s.phone_auth_focus == i; };
  tk::Flex col = tk::column().width(Length::fill());
  col.push(header(p, language, RelayLinkState::SignedOut, focused(CloseButton)));
  col.push(gap(10));
  col.push(ui::divider_h(p));
  col.push(gap(10));
  col.push(words(std::string(ui::ui_text(language, ui::text_key::SignInOrCreate)), 10.5f, p.muted));
  col.push(gap(10));
  col.push(tk::container(tk::row({auth_mode_tab(p, language, false, f.register_mode, busy, focused(SignInTab)),
                                  auth_mode_tab(p, language, true, f.register_mode, busy, focused(RegisterTab))})
                             .spacing(3)
                             .width(Length::fill()))
               .padding(3)
               .width(Length::fill())
               .style(box(p.sunken, p.divider, 10)));
  if (f.register_mode) {
    col.push(gap(8));
    col.push(tk::row({ui::icon(ui::IconKind::Info, 11, p.faint),
                      words(std::string(ui::ui_text(language, ui::text_key::EmailVerifiedWithOne)), 9.5f, p.faint)})
                 .spacing(6)
                 .align_items(Align::Centre)
                 .width(Length::fill()));
  }
  col.push(gap(12));
  tk::Flex fields = tk::column().spacing(10).width(Length::fill());
  auto account_edit = [](std::string t) { return Message(msg::PhoneAuthAccountChanged(std::move(t))); };
  if (!f.register_mode) {
    fields.push(
        field(p, std::string(ui::ui_text(language, ui::text_key::Account)),
              std::string(ui::ui_text(language, ui::text_key::SameAsPhone)),
              input(p, relay::kAccountFieldId, std::string(ui::ui_text(language, ui::text_key::AccountSameAsPhone)),
                    f.account, account_edit, msg::PhoneAuthFocusNext())));
    fields.push(
        field(p, std::string(ui::ui_text(language, ui::text_key::PasswordShared)), std::nullopt,
              input(
                  p, "phone-auth-password", std::string(ui::ui_text(language, ui::text_key::PasswordRelayWord)),
                  f.password, [](std::string t) { return Message(msg::PhoneAuthPasswordChanged(std::move(t))); },
                  msg::PhoneAuthSubmit(), true)));
  } else {
    fields.push(field(
        p, std::string(ui::ui_text(language, ui::text_key::Email)),
        std::string(ui::ui_text(language, ui::text_key::ReceivesCode)),
        input(p, relay::kAccountFieldId, "name@example.com", f.account, account_edit, msg::PhoneAuthFocusNext())));
    // The code block: its label, the code's status and "Send code" with its cooldown, the input.
    const auto now = std::chrono::steady_clock::now();
    const EmailCodeWords w = email_code_words(f, now, language);
    tk::Flex head = tk::row({tk::text(std::string(ui::ui_text(language, ui::text_key::EmailCode)))
                                 .size(10.5f)
                                 .line_height(1.3f)
                                 .color(p.muted)
                                 .wrapping(tk::Wrapping::None),
                             tk::horizontal_space()})
                        .align_items(Align::Centre)
                        .width(Length::fill());
    if (w.status) {
      head.push(tk::text(*w.status).size(8.5f).line_height(1.3f).color(p.faint).wrapping(tk::Wrapping::None));
      head.push(tk::space(Length::fixed(6), Length::shrink()));
    }
    head.push(small_action(p, ui::IconKind::ArrowUp, w.button, focused(SendCodeButton),
                           busy || !w.enabled ? std::nullopt : std::optional<Message>(msg::PhoneAuthSendEmailCode())));
    fields.push(tk::column({head, gap(6),
                            input(
                                p, relay::kEmailCodeFieldId,
                                std::string(ui::ui_text(language, ui::text_key::CodeFromEmail)), f.email_code,
                                [](std::string t) { return Message(msg::PhoneAuthEmailCodeChanged(std::move(t))); },
                                msg::PhoneAuthFocusNext(), false, true)})
                    .width(Length::fill()));
    fields.push(
        field(p, std::string(ui::ui_text(language, ui::text_key::PasswordShared)), std::nullopt,
              input(
                  p, "phone-auth-password", std::string(ui::ui_text(language, ui::text_key::PasswordRelayWord)),
                  f.password, [](std::string t) { return Message(msg::PhoneAuthPasswordChanged(std::move(t))); },
                  msg::PhoneAuthFocusNext(), true)));
    fields.push(field(p, std::string(ui::ui_text(language, ui::text_key::ConfirmPassword)), std::nullopt,
                      input(
                          p, "phone-auth-confirm", std::string(ui::ui_text(language, ui::text_key::RepeatPassword)),
                          f.confirm, [](std::string t) { return Message(msg::PhoneAuthConfirmChanged(std::move(t))); },
                          msg::PhoneAuthFocusNext(), true)));
    fields.push(field(
        p, std::string(ui::ui_text(language, ui::text_key::InviteCode)), invite_note(f.invite, language),
        input(
            p, relay::kInviteFieldId, std::string(ui::ui_text(language, ui::text_key::PasteInviteLinkOr)), f.invite,
            [](std::string t) { return Message(msg::PhoneAuthInviteChanged(std::move(t))); }, msg::PhoneAuthSubmit())));
  }
  col.push(fields);
  if (!f.register_mode && !std::holds_alternative<relay::captcha::Disabled>(f.captcha_state)) {
    col.push(gap(12));
    tk::Element picture = captcha_placeholder(p, std::string(ui::ui_text(language, ui::text_key::LoadingRelay)), false);
    if (s.captcha_image && std::holds_alternative<relay::captcha::Ready>(f.captcha_state)) {
      // A click on the picture asks for a new one, as "New image" does. The picture keeps a white
      // ground in both appearances.
      tk::MouseArea area =
          tk::mouse_area(tk::container(tk::image(*s.captcha_image).width(Length::fixed(120)).height(Length::fixed(40)))
                             .padding(3)
                             .style(box(tk::Color::rgb8(255, 255, 255), p.border, 9)));
      area.cursor(tk::CursorShape::Pointer);
      if (!busy) area.on_press(M(msg::PhoneAuthNewCaptcha()));
      picture = area;
    } else if (std::holds_alternative<relay::captcha::Failed>(f.captcha_state)) {
      picture = captcha_placeholder(p, std::string(ui::ui_text(language, ui::text_key::FailedRelay)), true);
    }
    tk::Element head =
        tk::row({tk::text(std::string(ui::ui_text(language, ui::text_key::Captcha)))
                     .size(10.5f)
                     .line_height(1.3f)
                     .color(p.muted)
                     .wrapping(tk::Wrapping::None),
                 tk::horizontal_space(),
                 small_action(p, ui::IconKind::Refresh, std::string(ui::ui_text(language, ui::text_key::NewImage)),
                              focused(NewCaptchaButton),
                              busy ? std::nullopt : std::optional<Message>(msg::PhoneAuthNewCaptcha()))})
            .align_items(Align::Centre)
            .width(Length::fill());
    col.push(tk::column({head, gap(6),
                         tk::row({input(
                                      p, "phone-auth-captcha",
                                      std::string(ui::ui_text(language, ui::text_key::CaptchaCodeHint)), f.captcha_code,
                                      [](std::string t) { return Message(msg::PhoneAuthCaptchaChanged(std::move(t))); },
                                      msg::PhoneAuthSubmit(), false, true),
                                  picture})
                             .spacing(8)
                             .align_items(Align::Centre)
                             .width(Length::fill())})
                 .width(Length::fill()));
  }
  if (auto error = account_form_error_line(f, language)) {
    col.push(gap(10));
    col.push(error_callout(p, std::move(*error)));
  }
  if (auto status = relay_account_status_line(f, language)) {
    col.push(gap(8));
    col.push(tk::row({ui::live_spinner(p.amber, 11), words(*status, 9.5f, p.amber)})
                 .spacing(6)
                 .align_items(Align::Centre)
                 .width(Length::fill()));
  }
  col.push(gap(12));
  col.push(submit_button(p, f.register_mode, busy, focused(SubmitButton), language));
  col.push(gap(12));
  col.push(ui::divider_h(p));
  col.push(gap(10));
  col.push(tk::row({ui::icon(ui::IconKind::Shield, 11, p.faint),
                    words(std::string(ui::ui_text(language, ui::text_key::UsedSignInOnly)), 9.5f, p.faint)})
               .spacing(6)
               .align_items(Align::Centre)
               .width(Length::fill()));
  col.push(gap(6));
  col.push(key_hints(p, language));
  return col;
}

}  // namespace

tk::Element auth_mode_tab(const ui::Palette& p, ui::UiLanguage language, bool register_tab, bool register_mode,
                          bool busy, bool focused) {
  const bool chosen = register_tab == register_mode;
  const std::string label = register_tab ? std::string(ui::ui_text(language, ui::text_key::CreateAccount))
                                         : std::string(ui::ui_text(language, ui::text_key::SignIn));
  auto b = tk::button(tk::container(tk::text(label)
                                        .size(11.5f)
                                        .line_height(1.3f)
                                        .font(tk::Font::named("Inter", chosen ? 600 : 400))
                                        .color(chosen ? p.text : p.faint)
                                        .wrapping(tk::Wrapping::None))
                          .width(Length::fill())
                          .height(Length::fill())
                          .center())
               .padding(0)
               .width(Length::fill())
               .height(Length::fixed(26))
               .style([p, chosen, focused](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle b;
                 b.background = chosen                            ? p.hover
                                : st == tk::ButtonStatus::Hovered ? p.text.scale_alpha(0.05f)
                                                                  : tk::Color::transparent();
                 b.text_color = chosen ? p.text : p.faint;
                 b.border = tk::Border::rounded(7).with(focused ? p.accent : tk::Color::transparent(), focused ? 1 : 0);
                 return b;
               });
  // The chosen tab, and both while a request runs, do not react.
  if (!chosen && !busy) b.on_press(M(msg::PhoneAuthModeSelected(register_tab)));
  return b;
}

std::uint32_t estimate_wrapped_lines(std::string_view text, float max_width, float font_size) {
  if (text.empty()) return 1;
  std::uint32_t lines = 1;
  float width = 0;
  std::size_t in_line = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = base::utf8_next(text, i);
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    const float w = font_size * (wide ? 1.0f : base::is_unicode_white_space(c) ? 0.3f : 0.56f);
    width += w;
    ++in_line;
    if (width > max_width && in_line > 1) {
      ++lines;
      width = w;
      in_line = 1;
    }
  }
  return lines;
}

tk::Element view_mobile_access(const RelaySlice& s, ui::UiLanguage language, const ui::Palette& p) {
  if (relay_link_state(s) == RelayLinkState::SignedOut) return sign_in_form(s, language, p);
  return status_page(s, language, p);
}

float mobile_access_height(const RelaySlice& s, ui::UiLanguage language) {
  const auto& f = s.account_form;
  float h = 32 + 30 + 20;  // padding, header, rule with its gaps
  if (relay_link_state(s) != RelayLinkState::SignedOut) {
    const StatusRows r = status_rows(s, language);
    h += text_height(status_line(relay_link_state(s), language), 10.5f) + 10;
    float rows = 20;
    for (const auto& [label, value] : r.rows) rows += text_height(value, 10.5f, kInner - 20 - 84) + 6;
    h += rows;
    if (r.last_error)
      h += 10 + 16 +
           text_height(std::string(ui::ui_text(language, ui::text_key::LastError)) + " " + *r.last_error, 10,
                       kInner - 20);
    h += 20 + text_height(std::string(ui::ui_text(language, ui::text_key::MobileAppSignsIn)), 9.5f);
    if (r.note) h += 8 + text_height(*r.note, 9.5f);
    if (s.pairing_service) h += 12 + 1 + 12 + lan_block_height(s, pairing_snapshot(s.pairing_service), language);
    return h + 12 + 36;
  }
  h += text_height(std::string(ui::ui_text(language, ui::text_key::SignInOrCreate)), 10.5f);
  h += 10 + 36;  // the mode switch
  const float field_h = 14 + 6 + 36;
  if (f.register_mode) {
    h += 8 + text_height(std::string(ui::ui_text(language, ui::text_key::EmailVerifiedWithOne)), 9.5f, kInner - 17);
    h += 12 + 5 * field_h + 6 + 4 * 10;  // the code block's head is the height of its button
  } else {
    h += 12 + 2 * field_h + 10;
    if (!std::holds_alternative<relay::captcha::Disabled>(f.captcha_state)) h += 12 + 20 + 6 + 46;
  }
  if (auto error = account_form_error_line(f, language)) h += 10 + 16 + text_height(*error, 10, kInner - 20);
  if (relay::account_form_connect_progress(f)) h += 8 + 13;
  h += 12 + 38 + 12 + 1 + 10 +
       text_height(std::string(ui::ui_text(language, ui::text_key::UsedSignInOnly)), 9.5f, kInner - 17);
  return h + 6 + 16;  // the keyboard hints
}

float mobile_access_panel_height(float estimate, float window_height) {
  const float upper = std::max(360.0f, std::min(window_height - 37 - 32, 700.0f));
  return std::clamp(estimate, 360.0f, upper);
}

EmailCodeWords email_code_words(const relay::AccountForm& f, std::chrono::steady_clock::time_point now,
                                ui::UiLanguage language) {
  using namespace std::chrono;
  EmailCodeWords w{std::string(ui::ui_text(language, ui::text_key::SendCode)), true, std::nullopt};
  if (std::holds_alternative<relay::email_code::Sending>(f.email_code_state))
    return {std::string(ui::ui_text(language, ui::text_key::SendingRelay)), false, std::nullopt};
  std::optional<steady_clock::time_point> resend_at;
  if (const auto* sent = std::get_if<relay::email_code::Sent>(&f.email_code_state)) {
    resend_at = sent->resend_at;
    std::string left = std::string(ui::ui_text(language, ui::text_key::Expired));
    if (now < sent->expires_at) {
      const long long secs = duration_cast<seconds>(sent->expires_at - now).count();
      left = fmt::format("{}m", std::max<long long>(1, (secs + 59) / 60));
    }
    w.status = sent->masked_email + " · " + left;
  } else if (const auto* rl = std::get_if<relay::email_code::RateLimited>(&f.email_code_state)) {
    resend_at = rl->until;
  }
  if (resend_at && now < *resend_at) {
    w.enabled = false;
    const long long secs = duration_cast<seconds>(*resend_at - now).count();
    if (secs >= 1) w.button = fmt::format("{} {}s", std::string(ui::ui_text(language, ui::text_key::Resend)), secs + 1);
  }
  return w;
}

std::optional<std::chrono::steady_clock::time_point> email_code_next_change(const relay::AccountForm& f,
                                                                            std::chrono::steady_clock::time_point now) {
  using namespace std::chrono;
  std::optional<steady_clock::time_point> next;
  // The words read the whole seconds left until `deadline`; they change just after each whole
  // second before it, and at the deadline itself.
  auto watch = [&](steady_clock::time_point deadline) {
    if (now >= deadline) return;
    const auto whole = duration_cast<seconds>(deadline - now);
    auto at = deadline - whole + milliseconds(1);
    if (whole.count() == 0) at = deadline;
    if (!next || at < *next) next = at;
  };
  if (const auto* sent = std::get_if<relay::email_code::Sent>(&f.email_code_state)) {
    watch(sent->resend_at);
    watch(sent->expires_at);
  } else if (const auto* rl = std::get_if<relay::email_code::RateLimited>(&f.email_code_state)) {
    watch(rl->until);
  }
  return next;
}

std::string invite_note(std::string_view typed, ui::UiLanguage language) {
  const auto code = relay::parse_invite_code(typed);
  if (!code) return std::string(ui::ui_text(language, ui::text_key::InvalidFormat));
  if (!*code) return std::string(ui::ui_text(language, ui::text_key::InviteLinkOrCode));
  const bool bare = base::trim_unicode(typed) == **code;  // the text is the code itself
  return (bare ? std::string(ui::ui_text(language, ui::text_key::CodeLabel))
               : std::string(ui::ui_text(language, ui::text_key::Recognized))) +
         " " + **code;
}

std::string submit_label(bool register_mode, bool busy, ui::UiLanguage language) {
  if (busy) return std::string(ui::ui_text(language, ui::text_key::WorkingRelay));
  return register_mode ? std::string(ui::ui_text(language, ui::text_key::CreateAccountAndSign))
                       : std::string(ui::ui_text(language, ui::text_key::SignIn));
}

std::uint8_t relay_link_code(const RelaySlice& s) { return static_cast<std::uint8_t>(relay_link_state(s)); }

std::optional<std::string> relay_account_name(const RelaySlice& s) {
  if (!relay_connection(s)) return std::nullopt;
  return relay_summary(s, ui::UiLanguage::English, relay::unix_now()).account;
}

std::optional<tk::Element> view_mobile_access_popover(const RelaySlice& state, const ViewFacts& facts) {
  return view_mobile_access(state, facts.ui_language, ui::palette_for(facts.appearance == 1));
}
float mobile_access_popover_height(const RelaySlice& state, const ViewFacts& facts) {
  return mobile_access_panel_height(mobile_access_height(state, facts.ui_language), facts.window_size.height);
}

}  // namespace veknative::app::relay_panel
