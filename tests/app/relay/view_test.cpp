// The mobile access panel drawn offscreen in English and Chinese, light and dark: the sign-in
// form in its states and the status page of the relay link; its controls' messages; the height
// estimate against the laid-out panel; and the wrapped-line rule.
#include <gtest/gtest.h>

#include <set>

#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/views.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using namespace relay_panel;
namespace tk = toolkit;

struct Case {
  std::string name;
  std::function<void(RelaySlice&)> make;
};

// A real PNG: 24 x 8 grey stripes.
tk::ImageHandle stripes() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) {
      std::uint8_t v = static_cast<std::uint8_t>((x * 10 + y * 30) % 256);
      rgba.insert(rgba.end(), {v, v, v, 255});
    }
  return tk::ImageHandle::from_rgba(24, 8, std::move(rgba));
}

// A relay client that runs (against a closed loopback port, its session file in a temporary place):
// the page shows a link with a worker.
std::optional<relay::RelayWorker> idle_worker() {
  relay::RelayClientConfig config;
  config.base_url = "http://127.0.0.1:9";
  config.token_store_path = (std::filesystem::temp_directory_path() / "vek-view-test-relay.json").string();
  auto w = relay::spawn_relay_client(config, std::nullopt);
  if (!w) return std::nullopt;
  return std::move(*w);
}

void signed_in(RelaySlice& s, relay::RelayPhase phase, bool stopped = false) {
  relay::RelayConnection c;
  if (!stopped) c.worker = idle_worker();
  c.request.account = "ada";
  c.base_url = "https://relay.example";
  c.status.phase = phase;
  c.status.host_id = "host-7f3a";
  c.status.slug = "ada-laptop";
  c.status.trusted_host = "relay-data.example:443";
  c.status.last_heartbeat_unix = relay::unix_now() - 42;
  c.status.heartbeats = 17;
  if (phase == relay::RelayPhase::Failed) c.status.last_error = "relay control plane error (502): bad gateway";
  c.stopped = stopped;
  links_of(s).connection = std::move(c);
}

// A pairing service that shows a fixed state.
struct ShownPairing : PairingService {
  PairingSnapshot shown;
  PairingSnapshot snapshot() const override { return shown; }
  bool approve(const std::string&) override { return false; }
  bool deny(const std::string&) override { return false; }
};

PairedPhone phone(const char* id, const char* name, const char* platform, std::uint64_t seen_ago, bool never = false) {
  const std::uint64_t now = relay::unix_now();
  return PairedPhone{id, name, platform, now - 7200, never ? 0 : now - seen_ago};
}

// The status page with its LAN section unfolded over this pairing state.
void with_lan(RelaySlice& s, PairingSnapshot shown, bool open = true) {
  signed_in(s, relay::RelayPhase::Online);
  auto service = std::make_shared<ShownPairing>();
  service->shown = std::move(shown);
  s.pairing_service = service;
  s.pairing_requests_open = open;
}

PairingSnapshot lan_ready(std::size_t phones) {
  PairingSnapshot p;
  p.running = true;
  p.lan_available = true;
  p.code = "482913";
  p.code_time_left = std::chrono::milliseconds(179'400);
  const std::vector<PairedPhone> all = {phone("d1", "Ada's Pixel", "android", 30), phone("d2", "iPad", "ios", 300),
                                        phone("d3", "Work phone", "ios", 7200), phone("d4", "Old phone", "android", 0, true)};
  p.paired_devices.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(phones, all.size())));
  return p;
}

// Pairing by code locked after ten wrong codes, the last from 192.168.1.77.
PairingSnapshot lan_locked(std::size_t phones) {
  PairingSnapshot p = lan_ready(phones);
  p.code.reset();
  p.code_locked = true;
  p.failed_claims = 10;
  p.last_failed_address = "192.168.1.77";
  return p;
}

std::vector<Case> cases() {
  return {
      {"form-captcha-loaded",
       [](RelaySlice& s) {
         s.account_form.account = "ada";
         s.account_form.captcha_state = relay::captcha::Ready{"c1", ""};
         s.captcha_image = stripes();
         s.phone_auth_focus = SubmitButton;
       }},
      {"form-captcha-loading", [](RelaySlice& s) { s.account_form.captcha_state = relay::captcha::Loading{}; }},
      {"form-captcha-failed",
       [](RelaySlice& s) {
         const auto refused = relay::AccountError::of(relay::AccountError::Kind::Network, "connection refused");
         s.account_form.captcha_state = relay::captcha::Failed{refused};
         s.account_form.error = refused;
       }},
      {"form-captcha-disabled-busy",
       [](RelaySlice& s) {
         s.account_form.captcha_state = relay::captcha::Disabled{};
         s.account_form.account = "ada";
         s.account_form.password = "secret1";
         ASSERT_TRUE(relay::account_form_submit(s.account_form));
       }},
      {"form-register-sent",
       [](RelaySlice& s) {
         auto& f = s.account_form;
         f.register_mode = true;
         f.account = "alice@example.com";
         f.invite = "https://relay.example/join/INVITE42";
         const auto now = std::chrono::steady_clock::now();
         f.email_code_state = relay::email_code::Sent{"a****@example.com", "alice@example.com", now + std::chrono::seconds(600),
                                                      now + std::chrono::seconds(60)};
       }},
      {"form-register-error",
       [](RelaySlice& s) {
         auto& f = s.account_form;
         f.register_mode = true;
         f.account = "alice@example.com";
         f.invite = "abc";
         f.error = relay::AccountError::of(relay::AccountError::Kind::InviteNotFound);
       }},
      {"status-connecting", [](RelaySlice& s) { s.relay_connecting = true; s.account_form.account = "ada"; }},
      {"status-online", [](RelaySlice& s) { signed_in(s, relay::RelayPhase::Online); }},
      {"status-failed", [](RelaySlice& s) { signed_in(s, relay::RelayPhase::Failed); }},
      {"status-disconnected", [](RelaySlice& s) { signed_in(s, relay::RelayPhase::Stopped, true); }},
      {"lan-closed", [](RelaySlice& s) { with_lan(s, lan_ready(2), false); }},
      {"lan-code-four-phones",
       [](RelaySlice& s) {
         with_lan(s, lan_ready(4));
         s.phone_auth_focus = PairingToggle;
       }},
      {"lan-no-phones-no-code",
       [](RelaySlice& s) {
         PairingSnapshot p = lan_ready(0);
         p.code.reset();
         with_lan(s, p);
       }},
      {"lan-wrong-codes",
       [](RelaySlice& s) {
         PairingSnapshot p = lan_ready(1);
         p.failed_claims = 3;
         p.last_failed_address = "192.168.1.77";
         with_lan(s, p);
       }},
      {"lan-locked", [](RelaySlice& s) { with_lan(s, lan_locked(1)); }},
      {"lan-loopback-only",
       [](RelaySlice& s) {
         PairingSnapshot p;
         p.running = true;
         with_lan(s, p);
       }},
      {"lan-unavailable",
       [](RelaySlice& s) {
         PairingSnapshot p;
         p.last_error = "cannot listen on 0.0.0.0:17890: Address already in use";
         with_lan(s, p);
       }},
      {"lan-port-taken",
       [](RelaySlice& s) {
         PairingSnapshot p;
         p.failure = PairingFailure{PairingFailure::Kind::DiscoveryPort, 17891, "Address already in use"};
         with_lan(s, p);
       }},
      {"lan-phone-not-saved",
       [](RelaySlice& s) {
         PairingSnapshot p = lan_ready(1);
         p.failure = PairingFailure{PairingFailure::Kind::RecordNotSaved, 0,
                                    "write /home/ada/.config/veknative/pairing.json: No space left on device"};
         with_lan(s, p);
       }},
  };
}

RelaySlice fresh() {
  RelaySlice s;
  s.connector = make_null_relay_connector();
  s.account_form = relay::account_form_default();
  return s;
}

tk::Element framed(const RelaySlice& s, ui::UiLanguage language, int appearance) {
  const auto& p = ui::palette_for(appearance);
  tk::BoxStyle b;
  b.background = p.surface;
  b.border = tk::Border::rounded(12).with(p.border, 1);
  return tk::container(view_mobile_access(s, language, p)).padding(16).width(tk::Length::fixed(344)).style(b);
}

// The sign-in form's fields in every state: the focused one alone tinted in the accent with a
// 1.5 px accent ring, so that it is told among empty ones; the others plain on the deep ground with
// a 1 px quiet ring, faint while the pointer is over it.
TEST(RelaySignInInput, EachStateHasItsGroundAndRing) {
  using S = tk::InputStatus;
  for (bool light : {false, true}) {
    const auto& p = ui::palette_for(light);
    const tk::Color tint = p.accent.with_alpha(0.08f);
    const struct {
      S status;
      tk::Color ground, ring;
      float width;
    } cases[] = {{S::Active, p.sunken, p.border, 1.0f}, {S::Hovered, p.sunken, p.faint, 1.0f},
                 {S::Disabled, p.sunken, p.border, 1.0f}, {S::Focused, tint, p.accent, 1.5f},
                 {S::FocusedHovered, tint, p.accent, 1.5f}};
    for (const auto& c : cases) {
      const tk::InputStyle st = sign_in_input_style(p, c.status);
      const int status = static_cast<int>(c.status);
      EXPECT_TRUE(st.background == tk::Background(c.ground)) << "status " << status << " light " << light;
      EXPECT_EQ(st.border.color, c.ring) << "status " << status;
      EXPECT_EQ(st.border.width, c.width) << "status " << status;
      EXPECT_EQ(st.border.radius, tk::Border::rounded(9).radius);
      EXPECT_EQ(st.value, p.text);
      EXPECT_EQ(st.placeholder, p.faint);
      EXPECT_EQ(st.selection, p.accent.with_alpha(0.35f));
    }
  }
}

TEST(MobileAccessView, PicturesInBothLanguagesAndModesFitTheirEstimate) {
  for (const auto& c : cases()) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      SCOPED_TRACE(c.name + (language == ui::UiLanguage::Chinese ? " zh" : " en"));
      RelaySlice s = fresh();
      c.make(s);
      const float estimate = mobile_access_height(s, language);
      for (int appearance : {0, 1}) {
        const std::string name = c.name + (language == ui::UiLanguage::Chinese ? "-zh" : "-en") + (appearance == 1 ? "-light" : "-dark");
        QImage picture = testing::save_artefact(framed(s, language, appearance), {344, estimate}, appearance, "mobile_access", name);
        EXPECT_FALSE(picture.isNull());
      }
      const float laid = tk::measure(framed(s, language, 1), tk::Limits{{0, 0}, {344, tk::kInfinity}}).height;
      EXPECT_GE(estimate, laid) << "the estimate cuts the panel";
      EXPECT_LE(estimate, laid + 64) << "the estimate leaves a gap";
    }
  }
}

// In a short window the panel stops above the window's foot (it scrolls inside): never past
// 700 px nor the window height less 69, never below 360.
TEST(MobileAccessView, PanelHeightKeepsToTheWindow) {
  struct Case {
    float estimate, window, height;
  };
  for (const auto& c : std::vector<Case>{{500, 900, 500}, {820, 900, 700}, {820, 2000, 700}, {650, 600, 531},
                                        {300, 900, 360}, {650, 300, 360}, {500, 429, 360}})
    EXPECT_EQ(mobile_access_panel_height(c.estimate, c.window), c.height) << c.estimate << " in " << c.window;
}

// The sign-in form's words: the invite note says what the typed text was read as, the submit
// button names the mode's action or that the form works.
TEST(MobileAccessView, InviteNoteAndSubmitWords) {
  struct Note {
    const char* typed;
    const char* en;
    const char* chinese;
  };
  for (const auto& c : std::vector<Note>{{"", "invite link or code", "邀请链接或邀请码"},
                                        {" INVITE42 ", "code INVITE42", "邀请码 INVITE42"},
                                        {"https://relay.example/join/INVITE42", "recognized INVITE42", "已识别 INVITE42"},
                                        {"not a link", "invalid format", "格式不正确"}}) {
    EXPECT_EQ(invite_note(c.typed, ui::UiLanguage::English), c.en) << c.typed;
    EXPECT_EQ(invite_note(c.typed, ui::UiLanguage::Chinese), c.chinese) << c.typed;
  }
  EXPECT_EQ(submit_label(true, false, ui::UiLanguage::English), "Create account and sign in");
  EXPECT_EQ(submit_label(true, false, ui::UiLanguage::Chinese), "注册并登录");
  EXPECT_EQ(submit_label(false, false, ui::UiLanguage::English), "Sign in");
  EXPECT_EQ(submit_label(false, true, ui::UiLanguage::English), "Working…");
  EXPECT_EQ(submit_label(true, true, ui::UiLanguage::Chinese), "处理中…");
}

TEST(MobileAccessView, ControlsSendTheirMessages) {
  RelaySlice s = fresh();
  s.account_form.captcha_state = relay::captcha::Disabled{};
  testing::ViewProbe form(framed(s, ui::UiLanguage::English, 1), {344, mobile_access_height(s, ui::UiLanguage::English)});
  std::vector<Message> seen;
  for (float x : {250.0f, 300.0f, 316.0f}) {
    auto more = form.scan(x, 0, mobile_access_height(s, ui::UiLanguage::English), 4);
    seen.insert(seen.end(), more.begin(), more.end());
  }
  auto has = [&](MessageKind k) {
    return std::any_of(seen.begin(), seen.end(), [&](const Message& m) { return m.kind() == k; });
  };
  EXPECT_TRUE(has(kind::PhoneAuthModeSelected));
  EXPECT_TRUE(has(kind::PhoneAuthSubmit));
  EXPECT_TRUE(has(kind::RelayPanelClose));

  RelaySlice failed = fresh();
  signed_in(failed, relay::RelayPhase::Failed);
  testing::ViewProbe page(framed(failed, ui::UiLanguage::English, 1), {344, mobile_access_height(failed, ui::UiLanguage::English)});
  seen = page.scan(60, 0, mobile_access_height(failed, ui::UiLanguage::English), 4);
  EXPECT_TRUE(has(kind::RelayReconnect));
  EXPECT_FALSE(has(kind::RelayDisconnect));

  // The LAN section: its header folds it, each listed phone's Remove names that phone, and only
  // the three latest phones are listed.
  RelaySlice lan = fresh();
  with_lan(lan, lan_ready(4));
  const float h = mobile_access_height(lan, ui::UiLanguage::English);
  testing::ViewProbe lan_page(framed(lan, ui::UiLanguage::English, 1), {344, h});
  seen = lan_page.scan(60, 0, h, 2);
  EXPECT_TRUE(has(kind::PairingPanelToggle));
  seen = lan_page.scan(310, 0, h, 2);
  std::set<std::string> removes;
  for (const auto& m : seen)
    if (m.kind() == kind::PairingDeviceRemove) removes.insert(m.get<kind::PairingDeviceRemove>());
  EXPECT_EQ(removes, (std::set<std::string>{"d1", "d2", "d3"}));

  // Locked after wrong codes: the notice names them, and "New code" asks for one.
  RelaySlice locked = fresh();
  with_lan(locked, lan_locked(0));
  const float lh = mobile_access_height(locked, ui::UiLanguage::English);
  testing::ViewProbe locked_page(framed(locked, ui::UiLanguage::English, 1), {344, lh});
  seen.clear();
  for (float x : {250.0f, 290.0f, 310.0f}) {
    auto more = locked_page.scan(x, 0, lh, 2);
    seen.insert(seen.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(has(kind::PairingCodeRenew));
  EXPECT_NE(ui::ui_text_fill(ui::UiLanguage::English, ui::text_key::PairingByCodeLocked, {{"count", "10"}, {"address", "192.168.1.77"}})
                .find("after 10 wrong codes (the last from 192.168.1.77)"),
            std::string::npos);
}

// The link's last error, when the computer is offline, is said in the window's language.
TEST(MobileAccessView, AnOfflineLinksErrorIsSaidInTheWindowsLanguage) {
  testing::gui();
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    RelaySlice s = fresh();
    signed_in(s, relay::RelayPhase::Failed);
    links_of(s).connection->status.last_error = "connection failed: Could not resolve host: relay.norvale.dev";
    tk::DrawnTextCollector drawn;
    tk::render_to_image(framed(s, language, 0), {344, mobile_access_height(s, language)}, 1, ui::app_theme(0));
    std::string all;
    for (const auto& l : drawn.lines()) all += l.text;
    EXPECT_EQ(all.find("Could not resolve"), std::string::npos) << all;
    EXPECT_NE(all.find(language == ui::UiLanguage::Chinese ? "找不到中继服务器" : "could not be found"), std::string::npos) << all;
    EXPECT_NE(all.find("relay.norvale.dev"), std::string::npos) << all;
  }
}

// The sign-in form ends with its keyboard hints, in the window's language; the header's pill says
// the link's state, "connecting…" while a connect runs.
TEST(MobileAccessView, TheFormsKeyHintsAndTheHeadersState) {
  testing::gui();
  auto drawn_words = [](const RelaySlice& s, ui::UiLanguage language) {
    tk::DrawnTextCollector drawn;
    tk::render_to_image(framed(s, language, 1), {344, mobile_access_height(s, language)}, 1, ui::app_theme(1));
    std::set<std::string> words;
    for (const auto& l : drawn.lines()) words.insert(l.text);
    return words;
  };
  RelaySlice form = fresh();
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    const auto words = drawn_words(form, language);
    for (const char* w : {"Tab", "Enter", "Esc"}) EXPECT_TRUE(words.count(w)) << w;
    for (const char* w : language == ui::UiLanguage::Chinese ? std::vector<const char*>{"切换", "确认", "关闭", "未登录"} : std::vector<const char*>{"focus", "select", "close", "signed out"})
      EXPECT_TRUE(words.count(w)) << w;
  }
  RelaySlice connecting = fresh();
  connecting.relay_connecting = true;
  connecting.account_form.account = "ada";
  EXPECT_TRUE(drawn_words(connecting, ui::UiLanguage::English).count("connecting…"));
  EXPECT_TRUE(drawn_words(connecting, ui::UiLanguage::Chinese).count("连接中…"));
}

// The mode tabs: the chosen tab does not react, the other one names its own mode, and while a
// request runs neither reacts.
TEST(MobileAccessView, OnlyTheOtherModeTabReacts) {
  testing::gui();
  auto modes_pressed = [](const RelaySlice& s, float x) {
    testing::ViewProbe probe(framed(s, ui::UiLanguage::English, 1), {344, mobile_access_height(s, ui::UiLanguage::English)});
    std::vector<bool> modes;
    for (const Message& m : probe.scan(x, 0, 140, 2))
      if (m.kind() == kind::PhoneAuthModeSelected) modes.push_back(m.get<kind::PhoneAuthModeSelected>());
    return modes;
  };
  RelaySlice s = fresh();
  EXPECT_TRUE(modes_pressed(s, 100).empty()) << "the chosen Sign in tab";
  EXPECT_EQ(modes_pressed(s, 250), std::vector<bool>{true});
  s.account_form.register_mode = true;
  EXPECT_EQ(modes_pressed(s, 100), std::vector<bool>{false});
  EXPECT_TRUE(modes_pressed(s, 250).empty()) << "the chosen Create account tab";
  RelaySlice busy = fresh();
  busy.account_form.captcha_state = relay::captcha::Disabled{};
  busy.account_form.account = "ada";
  busy.account_form.password = "secret1";
  ASSERT_TRUE(relay::account_form_submit(busy.account_form));
  EXPECT_TRUE(modes_pressed(busy, 250).empty()) << "busy";
}

// The e-mail code block's button counts a cooldown down in whole seconds ("Resend 60s" with 59.5 s
// left), reads "Send code" but stays disabled in the last second, and is enabled once it passed;
// the code's status names the minutes left, rounded up and at least one, or that it expired.
TEST(MobileAccessView, EmailCodeButtonAndStatusWords) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  auto sent = [&](duration<double> resend, duration<double> expires) {
    relay::AccountForm f = relay::account_form_default();
    f.register_mode = true;
    f.email_code_state = relay::email_code::Sent{"a****@example.com", "alice@example.com",
                                                 now + duration_cast<steady_clock::duration>(expires),
                                                 now + duration_cast<steady_clock::duration>(resend)};
    return f;
  };
  struct Row {
    const char* what;
    relay::AccountForm form;
    const char *button, *button_zh;
    bool enabled;
    std::optional<std::string> status;
  };
  relay::AccountForm idle = relay::account_form_default();
  relay::AccountForm sending = idle;
  sending.email_code_state = relay::email_code::Sending{};
  relay::AccountForm limited = idle;
  limited.email_code_state = relay::email_code::RateLimited{now + duration_cast<steady_clock::duration>(duration<double>(59.5))};
  const Row rows[] = {
      {"idle", idle, "Send code", "发送验证码", true, std::nullopt},
      {"sending", sending, "Sending…", "发送中…", false, std::nullopt},
      {"fresh cooldown", sent(duration<double>(59.5), seconds(600)), "Resend 60s", "重新发送 60s", false, "a****@example.com · 10m"},
      {"last second", sent(duration<double>(0.4), seconds(61)), "Send code", "发送验证码", false, "a****@example.com · 2m"},
      {"a minute left", sent(seconds(-1), seconds(60)), "Send code", "发送验证码", true, "a****@example.com · 1m"},
      {"under a second", sent(seconds(-1), duration<double>(0.5)), "Send code", "发送验证码", true, "a****@example.com · 1m"},
      {"expired", sent(seconds(-1), seconds(-5)), "Send code", "发送验证码", true, "a****@example.com · expired"},
      {"rate limited", limited, "Resend 60s", "重新发送 60s", false, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const EmailCodeWords en = email_code_words(r.form, now, ui::UiLanguage::English), chinese = email_code_words(r.form, now, ui::UiLanguage::Chinese);
    EXPECT_EQ(en.button, r.button);
    EXPECT_EQ(chinese.button, r.button_zh);
    EXPECT_EQ(en.enabled, r.enabled);
    EXPECT_EQ(en.status, r.status);
  }
  EXPECT_EQ(email_code_words(sent(seconds(-1), seconds(-5)), now, ui::UiLanguage::Chinese).status, "a****@example.com · 已过期");

  // The countdown wakes the window whenever its words change, with nothing touched: between two
  // wakes the words stay the same, they do change from one wake to the next within a second, and
  // once nothing counts down nothing wakes.
  const auto en = ui::UiLanguage::English;
  auto said = [&](const relay::AccountForm& f, steady_clock::time_point t) {
    const EmailCodeWords w = email_code_words(f, t, en);
    return w.button + (w.enabled ? "+" : "-") + w.status.value_or("");
  };
  for (const relay::AccountForm& f : {sent(duration<double>(59.5), duration<double>(120.25)), limited}) {
    auto t = now;
    int wakes = 0;
    std::set<std::string> seen{said(f, t)};
    while (const auto at = email_code_next_change(f, t)) {
      ASSERT_GT(*at, t);
      ASSERT_LE(*at - t, milliseconds(1001));
      EXPECT_EQ(said(f, t), said(f, *at - milliseconds(1))) << "the words changed before the wake";
      seen.insert(said(f, *at));
      t = *at;
      ASSERT_LT(++wakes, 200);
    }
    EXPECT_EQ(said(f, t), said(f, t + hours(1)));
    EXPECT_TRUE(seen.count("Resend 59s-" + said(f, now).substr(said(f, now).find('-') + 1))) << "the second after the first";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& w) { return w.starts_with("Send code+"); }));
    if (f.email_code_state.index() == 2) {
      EXPECT_TRUE(seen.count("Send code+a****@example.com · expired"));
    }
  }
  EXPECT_TRUE(email_code_next_change(limited, now));
  EXPECT_FALSE(email_code_next_change(idle, now));
  EXPECT_FALSE(email_code_next_change(sent(seconds(-1), seconds(-5)), now));
}

// The summary every mobile access view reads: the data-plane address defaults to https, the
// heartbeat's age reads in seconds, then minutes and seconds, then hours and minutes, a relay
// address that is not a URL is shown as it is, and no connection leaves the account alone.
TEST(MobileAccessView, RelaySummaryFields) {
  const std::uint64_t now = 1'800'000'000;
  RelaySlice none = fresh();
  const RelaySummary empty = relay_summary(none, ui::UiLanguage::English, now);
  EXPECT_EQ(empty.mode, 0);
  EXPECT_EQ(empty.account, "—");
  EXPECT_FALSE(empty.host_id);
  EXPECT_TRUE(empty.heartbeat_line.empty());

  struct Row {
    const char* what;
    std::optional<std::uint64_t> heartbeat_age;
    std::optional<std::string> scheme;
    std::string base_url;
    const char* heartbeat;
    const char* url;
    const char* host;
  };
  const Row rows[] = {
      {"59 s, no scheme", 59, std::nullopt, "https://relay.example:8443/base", "59s · 17", "https://ada-laptop.relay.example", "relay.example:8443"},
      {"an hour and two minutes", 3725, std::string("http"), "http://127.0.0.1:9", "1h2m · 17", "http://ada-laptop.relay.example", "127.0.0.1:9"},
      {"no heartbeat, not a URL", std::nullopt, std::nullopt, "relay example", "no heartbeat yet · 17", "https://ada-laptop.relay.example", "relay example"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RelaySlice s = fresh();
    signed_in(s, relay::RelayPhase::Online);
    auto& c = *links_of(s).connection;
    c.base_url = r.base_url;
    c.status.last_heartbeat_unix = r.heartbeat_age ? std::optional<std::uint64_t>(now - *r.heartbeat_age) : std::nullopt;
    c.status.public_host = "ada-laptop.relay.example";
    c.status.data_plane_scheme = r.scheme;
    c.status.tunnel_state = relay::TunnelState::Running;
    const RelaySummary sum = relay_summary(s, ui::UiLanguage::English, now);
    EXPECT_EQ(sum.mode, 2);
    EXPECT_EQ(sum.account, "ada");
    EXPECT_EQ(sum.host_id, "host-7f3a");
    EXPECT_EQ(sum.heartbeat_line, r.heartbeat);
    EXPECT_EQ(sum.data_plane_url, r.url);
    EXPECT_EQ(sum.relay_host, r.host);
    EXPECT_EQ(sum.tunnel_label, "tunnel connected");
    EXPECT_TRUE(sum.window_hint);
    EXPECT_EQ(*sum.window_hint, "closing the window stops app+Host (tray/autostart: D21 later)");
  }
  RelaySlice stopped = fresh();
  signed_in(stopped, relay::RelayPhase::Stopped, true);
  EXPECT_FALSE(relay_summary(stopped, ui::UiLanguage::Chinese, now).window_hint);
  EXPECT_EQ(relay_summary(stopped, ui::UiLanguage::Chinese, now).tunnel_label, "直连 / 无隧道");

  // The hint follows whether the window's Host ends with it: a Host this program started (or
  // none named yet) does, one given by its address keeps running and gets no hint.
  const struct {
    const char* what;
    std::optional<relay::RunningHost> host;
    bool hint;
  } hosts[] = {{"no Host named", std::nullopt, true},
               {"started here", relay::RunningHost{vek::wire::HostEndpoint{"http://127.0.0.1:3080", {}}, std::nullopt, std::nullopt, false}, true},
               {"given by --url", relay::RunningHost{vek::wire::HostEndpoint{"http://127.0.0.1:3080", {}}, std::nullopt, std::nullopt, true}, false}};
  for (const auto& h : hosts) {
    RelaySlice s = fresh();
    signed_in(s, relay::RelayPhase::Online);
    links_of(s).window_host = h.host;
    EXPECT_EQ(relay_summary(s, ui::UiLanguage::English, now).window_hint.has_value(), h.hint) << h.what;
  }
}

// The relay box of a held status lists the account, the host id, the slug, the trusted host and
// the heartbeat: five rows, nothing more.
TEST(MobileAccessView, RelayBoxRows) {
  RelaySlice s = fresh();
  signed_in(s, relay::RelayPhase::Online);
  testing::ViewProbe probe(view_mobile_access(s, ui::UiLanguage::English, ui::palette_for(0)), {344, 900});
  // the page: header, gap, rule, gap, status line, gap, the relay box
  const tk::Node& page = probe.layout();
  ASSERT_GT(page.children.size(), 6u);
  const tk::Node& box = page.children[6];
  ASSERT_EQ(box.children.size(), 1u);
  EXPECT_EQ(box.children[0].children.size(), 5u);
}

TEST(MobileAccessView, WrappedLineEstimate) {
  struct Row {
    std::string text;
    float width;
    std::uint32_t lines;
  };
  for (const auto& r : std::vector<Row>{{"", 60, 1},
                                        {"abcdefghij", 60, 1},
                                        {"abcdefghijk", 60, 2},
                                        {"中文", 15, 2},
                                        {"中", 5, 1},
                                        {"ab\ncd", 100, 1}})
    EXPECT_EQ(estimate_wrapped_lines(r.text, r.width, 10), r.lines) << r.text;
}

}  // namespace
}  // namespace veknative::app
