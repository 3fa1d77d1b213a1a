// The tickets list and the new-ticket form drawn offscreen: what each state shows, the messages
// of rows, cards and buttons, and the pictures in English and Chinese, light and dark.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/tickets/form.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/texts.hpp"
#include "app/tickets/views.hpp"
#include "tickets/reader.hpp"
#include "app/tickets/hub_view.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/tickets.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace tickets_views_test {

namespace tk = toolkit;
using tickets::TicketKind;
using tickets::TicketPriority;
using tickets::TicketStatus;
using tickets_feature::view_ticket_form;
using tickets_feature::view_tickets_list;

tickets::Ticket ticket(std::string no, TicketKind kind, TicketPriority pr, TicketStatus st, std::string title) {
  tickets::Ticket t;
  t.ticket_no = std::move(no);
  t.kind = kind;
  t.priority = pr;
  t.state = st;
  t.title = std::move(title);
  return t;
}

// Every priority and every state, both kinds.
TicketListState full_list() {
  TicketListState s;
  s.me = tickets::Me{"u", "Ada", {"pm"}, {"vek:*"}};
  s.page = tickets::TicketPage{};
  const char* titles[] = {"Upload stops at 2 GB", "Export the monthly report", "Dark theme spacing",
                          "Retry the failed sync", "Settle the payment batch", "Rename the product",
                          "Old login page", "Wait for the vendor fix"};
  for (int i = 0; i < 8; ++i)
    s.page->tickets.push_back(ticket("VEK-" + std::to_string(101 + i), i % 2 ? TicketKind::Defect : TicketKind::Requirement,
                                     TicketPriority(i % 4), TicketStatus(i), titles[i]));
  s.loaded = true;
  return s;
}

tk::Element on_background(tk::Element e, bool light, float width) {
  tk::BoxStyle bg;
  bg.background = ui::palette_for(light).background;
  return tk::container(tk::container(std::move(e)).width(tk::Length::fixed(width))).padding(16).style(bg);
}

// The list's states, one above the other.
tk::Element list_sheet(bool light, ui::UiLanguage language) {
  TicketListState none;
  TicketListState loading_identity;
  loading_identity.loading = true;
  TicketListState failed_identity;
  failed_identity.error = tickets_feature::tickets_error_notice({tickets::TicketsError::Kind::Network, "Connection refused"});
  TicketListState loading = full_list();
  loading.page->tickets.clear();
  loading.loading = true;
  TicketListState empty_create = full_list();
  empty_create.page->tickets.clear();
  TicketListState empty_plain = empty_create;
  empty_plain.me->permissions = {"vek:config:read"};
  TicketListState error = full_list();
  error.error = tickets_feature::tickets_error_notice({tickets::TicketsError::Kind::Unavailable, "HTTP 503"});
  const std::optional<TicketForm> no_form;
  tk::Flex col = tk::column({}).spacing(12);
  col.push(view_tickets_list(none, no_form, light, language, false));
  col.push(view_tickets_list(loading_identity, no_form, light, language, true));
  col.push(view_tickets_list(failed_identity, no_form, light, language, true));
  col.push(view_tickets_list(loading, no_form, light, language, true));
  col.push(view_tickets_list(empty_create, no_form, light, language, true));
  col.push(view_tickets_list(empty_plain, no_form, light, language, true));
  col.push(view_tickets_list(error, no_form, light, language, true));
  col.push(view_tickets_list(full_list(), no_form, light, language, true));
  return on_background(col, light, 680);
}

tk::Element form_sheet(bool light, ui::UiLanguage language) {
  TicketForm defect = tickets_feature::new_ticket_form(TicketKind::Defect);
  defect.product = "prod-a";
  defect.error = NoticeText(ui::text_key::ReproductionStepsRequired);
  TicketForm requirement = tickets_feature::new_ticket_form(TicketKind::Requirement);
  requirement.title = "Export the monthly report";
  requirement.priority = 0;
  requirement.submitting = true;
  requirement.acceptance.set_text("CSV and PDF\nSent on the first day");
  return on_background(tk::column({view_ticket_form(defect, light, language), view_ticket_form(requirement, light, language)}).spacing(12),
                       light, 620);
}

TicketDetailState detail_of(TicketStatus st, bool running_run, bool rich) {
  TicketDetailState d;
  d.detail = tickets::TicketDetail{};
  tickets::Ticket& t = d.detail->ticket;
  t = ticket("VEK-204", TicketKind::Defect, TicketPriority::P1, st, "Upload stops at 2 GB on the settlement page");
  t.author_display = "Ada";
  t.product_id = "prod-payments";
  if (rich) {
    t.body = "The upload stops with an error after about two gigabytes.\nThe log shows a reset.";
    t.repro = tickets::JsonValue(nlohmann::json{{"steps", {"Open the page", 3, "Upload a 3 GB file"}},
                                                {"expected", "Stored"}, {"actual", "Error 502"}});
    d.detail->timeline = {tickets::JsonValue(nlohmann::json{{"event_type", "created"}, {"from_state", "draft"},
                                                            {"to_state", "queued"}, {"actor_sub", "ada"}}),
                          tickets::JsonValue(nlohmann::json{{"event_type", "moved"}, {"from_state", 2}})};
  }
  nlohmann::json run{{"run_no", "R-7"}, {"state", running_run ? "running" : "failed"}, {"branch", "vek/VEK-204"}};
  d.detail->runs = {tickets::JsonValue(run)};
  return d;
}

tk::Element detail_sheet(bool light, ui::UiLanguage language) {
  TicketDetailState loading;
  loading.loading = true;
  TicketDetailState failed;
  failed.error = tickets_feature::tickets_error_notice({tickets::TicketsError::Kind::Forbidden, "forbidden"});
  auto box = [](tk::Element e, float h) { return tk::container(std::move(e)).width(tk::Length::fill()).height(tk::Length::fixed(h)); };
  tk::Flex col = tk::column({}).spacing(16);
  col.push(box(tickets_feature::view_ticket_detail(detail_of(TicketStatus::Queued, false, true), light, language), 560));
  col.push(box(tickets_feature::view_ticket_detail(detail_of(TicketStatus::Running, true, false), light, language), 250));
  col.push(box(tickets_feature::view_ticket_detail(detail_of(TicketStatus::AwaitingVerification, false, false), light, language), 170));
  col.push(box(tickets_feature::view_ticket_detail(detail_of(TicketStatus::Done, false, false), light, language), 130));
  col.push(box(tickets_feature::view_ticket_detail(loading, light, language), 70));
  col.push(box(tickets_feature::view_ticket_detail(failed, light, language), 70));
  col.push(box(tickets_feature::view_ticket_detail(TicketDetailState{}, light, language), 70));
  return on_background(col, light, 640);
}

tickets::ConfigItem item(std::string key, std::uint8_t group, std::string en, std::string chinese, std::string kind,
                        std::string value, std::string source, bool four_eyes, bool writable, std::string note = "") {
  tickets::ConfigItem i;
  i.key = std::move(key);
  i.group = group;
  i.label_en = std::move(en);
  i.label = std::move(chinese);
  i.kind = std::move(kind);
  i.value = std::move(value);
  i.source = std::move(source);
  i.four_eyes = four_eyes;
  i.writable = writable;
  i.note = std::move(note);
  return i;
}

ConfigCentreState config_state(ui::UiLanguage language) {
  ConfigCentreState c;
  c.snapshot = tickets::ConfigSnapshot{};
  c.snapshot->groups = {{1, "执行", "Runs"}, {2, "审核", "Review"}, {3, "空组", "Empty group"}};
  c.snapshot->items = {
      item("max_runs", 1, "Run limit", "并发上限", "int", "3", "global", false, true, "Runs at once per product"),
      item("auto_merge", 1, "Merge on success", "成功后合并", "bool", "false", "product", true, true),
      item("branches", 1, "Protected branches", "受保护分支", "list", "main,release", "repo", false, false),
      item("reviewers", 2, "Reviewers", "审核人", "text", "ada,lin", "env", true, true, "Comma separated"),
      item("window", 2, "Window", "统计窗口", "int", "30", "", false, true),
  };
  c.layer = ConfigLayer::Repo;
  c.product_scope = "prod-payments";
  c.editing_key = "auto_merge";
  c.edit_text = "true";
  c.notice = NoticeText(ui::text_key::ConfigSaved);  // worded by the view in `language`
  return c;
}

tk::Element config_sheet(bool light, ui::UiLanguage language) {
  ConfigCentreState loading;
  loading.loading = true;
  ConfigCentreState failed;
  failed.error_text = NoticeText(ui::text_key::SessionExpiredPleaseSign);
  ConfigCentreState global = config_state(language);
  global.layer = ConfigLayer::Global;
  global.notice.reset();
  global.editing_key = "reviewers";
  global.edit_text = "ada";
  auto box = [](tk::Element e, float h) { return tk::container(std::move(e)).width(tk::Length::fill()).height(tk::Length::fixed(h)); };
  return on_background(tk::column({box(tickets_feature::view_tickets_config(config_state(language), light, language), 470),
                                   box(tickets_feature::view_tickets_config(global, light, language), 440),
                                   box(tickets_feature::view_tickets_config(loading, light, language), 70),
                                   box(tickets_feature::view_tickets_config(failed, light, language), 70),
                                   box(tickets_feature::view_tickets_config(ConfigCentreState{}, light, language), 70)})
                           .spacing(16),
                       light, 760);
}

TEST(TicketsViews, PicturesInBothLanguagesAndAppearances) {
  for (bool light : {true, false})
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      std::string tag = std::string(language == ui::UiLanguage::Chinese ? "zh" : "en") + (light ? "_light" : "_dark");
      QImage list = testing::save_artefact(list_sheet(light, language), {712, 2020}, light ? 1 : 0, "tickets", "list_" + tag, 1);
      QImage form = testing::save_artefact(form_sheet(light, language), {652, 960}, light ? 1 : 0, "tickets", "form_" + tag, 1);
      QImage detail = testing::save_artefact(detail_sheet(light, language), {672, 1490}, light ? 1 : 0, "tickets", "detail_" + tag, 1);
      EXPECT_FALSE(detail.isNull());
      QImage config = testing::save_artefact(config_sheet(light, language), {792, 1290}, light ? 1 : 0, "tickets", "config_" + tag, 1);
      EXPECT_FALSE(config.isNull());
      EXPECT_FALSE(list.isNull());
      EXPECT_FALSE(form.isNull());
      // The card and background colours are the palette's.
      EXPECT_EQ(QColor(list.pixel(4, 4)).name().toStdString(), light ? "#f3f4f6" : "#2c2c2c");
    }
}

// A failed identity read of a signed-in account offers Retry, never "Sign in first"; with no
// account and nothing loading the list asks for a sign-in.
TEST(TicketsViews, AFailedIdentityIsNoSignedOutAccount) {
  TicketListState none;
  EXPECT_FALSE(tickets_feature::tickets_signed_in(none));
  TicketListState failed;
  failed.error = "HTTP 502 from /api/me";
  EXPECT_TRUE(tickets_feature::tickets_signed_in(failed));
  testing::ViewProbe probe(view_tickets_list(failed, std::nullopt, true, ui::UiLanguage::English, tickets_feature::tickets_signed_in(failed)), {680, 600});
  bool retry = false, sign_in = false;
  for (float y = 0; y < 600; y += 6)
    for (float x = 0; x < 680; x += 12)
      for (const auto& m : probe.press(x, y)) {
        if (m.kind() != kind::TicketsList) continue;
        retry |= m.get<kind::TicketsList>().kind == TicketsScreenMessage::Kind::Reload;
        sign_in |= m.get<kind::TicketsList>().kind == TicketsScreenMessage::Kind::SignIn;
      }
  EXPECT_TRUE(retry);
  EXPECT_FALSE(sign_in);
}

// A page shorter than the service's count says how many of how many it holds; the tab's count is
// of the tickets the list shows; the environment layer is "环境" in the Chinese window.
TEST(TicketsViews, ThePageSaysHowManyOfHowManyAndTheTabCountsWhatItShows) {
  testing::offscreen_gui();
  TicketListState list = full_list();
  const std::size_t held = list.page->tickets.size();
  auto texts = [](tk::Element e) {
    toolkit::DrawnTextCollector drawn;
    (void)toolkit::render_to_image(e, {680, 800}, 1, ui::app_theme(0));
    std::vector<std::string> out;
    for (const auto& l : drawn.lines()) out.push_back(l.text);
    return out;
  };
  auto has = [](const std::vector<std::string>& all, const std::string& t) { return std::find(all.begin(), all.end(), t) != all.end(); };
  list.page->total = static_cast<std::int64_t>(held);
  EXPECT_FALSE(has(texts(view_tickets_list(list, std::nullopt, true, ui::UiLanguage::English, true)), "8 of 8 tickets"));
  list.page->total = 68;
  EXPECT_TRUE(has(texts(view_tickets_list(list, std::nullopt, true, ui::UiLanguage::English, true)), "8 of 68 tickets"));
  EXPECT_TRUE(has(texts(view_tickets_list(list, std::nullopt, true, ui::UiLanguage::Chinese, true)), "共 68 条工单，显示 8 条"));

  // Open: neither done nor rejected, among the tickets loaded, also for a user whose role shows
  // fewer of them.
  EXPECT_EQ(tickets_feature::open_ticket_count(list), 6u);
  list.me->permissions = {"vek:defect:create"};
  std::size_t open_visible = 0;
  for (const auto* t : tickets_feature::visible_tickets(list))
    open_visible += t->state != TicketStatus::Done && t->state != TicketStatus::Rejected;
  EXPECT_LT(open_visible, 6u);
  EXPECT_EQ(tickets_feature::open_ticket_count(list), 6u);

  ConfigCentreState config;
  config.snapshot = tickets::ConfigSnapshot{};
  EXPECT_TRUE(has(texts(tickets_feature::view_tickets_config(config, true, ui::UiLanguage::Chinese)), "环境"));
}

TEST(TicketsViews, RowsCardsAndFormEmitTheirMessages) {
  TicketListState list = full_list();
  testing::ViewProbe rows(view_tickets_list(list, std::nullopt, true, ui::UiLanguage::English, true), {680, 600});
  auto opened = rows.scan(300, 2, 340, 6);
  std::vector<std::string> numbers;
  for (const auto& m : opened)
    if (m.kind() == kind::TicketsList && m.get<kind::TicketsList>().kind == TicketsScreenMessage::Kind::OpenTicket)
      numbers.push_back(m.get<kind::TicketsList>().ticket_no);
  EXPECT_EQ(numbers, (std::vector<std::string>{"VEK-101", "VEK-102", "VEK-103", "VEK-104", "VEK-105", "VEK-106",
                                               "VEK-107", "VEK-108"}));

  // A defect-only user sees the defects and what awaits verification.
  list.me->permissions = {"vek:defect:create"};
  auto visible = tickets_feature::visible_tickets(list);
  ASSERT_EQ(visible.size(), 5u);
  EXPECT_EQ(visible[2]->state, TicketStatus::AwaitingVerification);

  // The sign-in card's button opens the account panel; the form's Submit is lifted into the list.
  testing::ViewProbe signin(view_tickets_list(TicketListState{}, std::nullopt, true, ui::UiLanguage::English, false), {680, 300});
  auto pressed = signin.scan(340, 2, 290, 4);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].get<kind::TicketsList>().kind, TicketsScreenMessage::Kind::SignIn);

  std::optional<TicketForm> form = tickets_feature::new_ticket_form(TicketKind::Requirement);
  testing::ViewProbe submit(view_tickets_list(list, form, true, ui::UiLanguage::English, true), {620, 420});
  bool lifted = false;
  for (const auto& m : submit.scan(40, 200, 410, 4))
    lifted = lifted || (m.kind() == kind::TicketsList &&
                        m.get<kind::TicketsList>().kind == TicketsScreenMessage::Kind::Form &&
                        m.get<kind::TicketsList>().form.kind == TicketFormMessage::Kind::Submit);
  EXPECT_TRUE(lifted);
  // While submitting, Submit emits nothing.
  form->submitting = true;
  testing::ViewProbe busy(view_tickets_list(list, form, true, ui::UiLanguage::English, true), {620, 420});
  for (const auto& m : busy.scan(40, 200, 410, 4)) {
    if (m.kind() == kind::TicketsList) {
      EXPECT_NE(m.get<kind::TicketsList>().form.kind, TicketFormMessage::Kind::Submit);
    }
  }
}

TEST(TicketsViews, DetailButtonsFollowTheStateAndTheRunningRun) {
  auto messages = [](const TicketDetailState& d) {
    testing::ViewProbe probe(tickets_feature::view_ticket_detail(d, true, ui::UiLanguage::English), {640, 400});
    std::vector<TicketDetailMessage> out;
    for (float y = 2; y < 398; y += 4)
      for (float x = 10; x < 630; x += 20)
        for (const auto& m : probe.press(x, y))
          if (m.kind() == kind::TicketsDetail) {
            const auto& v = m.get<kind::TicketsDetail>();
            if (out.empty() || !(out.back() == v)) {
              bool known = false;
              for (const auto& o : out) known = known || o == v;
              if (!known) out.push_back(v);
            }
          }
    return out;
  };
  auto queued = messages(detail_of(TicketStatus::Queued, false, false));
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].kind, TicketDetailMessage::Kind::StartRun);
  EXPECT_EQ(queued[1].to, TicketStatus::Running);
  EXPECT_EQ(queued[2].to, TicketStatus::Blocked);
  // A running run is finished whatever the ticket's state; done offers no move.
  auto done = messages(detail_of(TicketStatus::Done, true, false));
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].kind, TicketDetailMessage::Kind::FinishRun);
  EXPECT_EQ(done[0].run_no, "R-7");
  EXPECT_TRUE(done[0].succeeded);
  EXPECT_FALSE(done[1].succeeded);
  EXPECT_EQ(tickets_feature::reproduction_text(tickets::JsonValue(nlohmann::json{{"actual", "x"}}), ui::UiLanguage::English), "\nActual: x");
  EXPECT_EQ(tickets_feature::reproduction_text(tickets::JsonValue(nlohmann::json{{"steps", {1, "a"}}}), ui::UiLanguage::Chinese), "1. a");
  EXPECT_EQ(tickets_feature::reproduction_text(tickets::JsonValue(nlohmann::json("text")), ui::UiLanguage::English), std::nullopt);
}

// The identity line's role labels: the known roles in both languages, "Member" for any other id
// (ids compare by their bytes), each distinct label once and in the order of the roles.
// The success-rate tab's three cells split their row evenly, each on the raised surface; the
// notice that stands in for a missing rate (loading, an error, no data) is centred under a 40 px gap.
TEST(TicketsViews, TheHubsCellsShareTheirRowAndItsNoticeIsCentredUnderAGap) {
  testing::gui();
  const auto en = ui::UiLanguage::English;
  const ui::Palette& p = ui::palette_for(true);
  const auto line = [](const tk::DrawnTextCollector& drawn, const std::string& text) -> std::optional<tk::Rect> {
    for (const auto& l : drawn.lines())
      if (l.text == text) return l.bounds;
    return std::nullopt;
  };
  SuccessRateState s;
  s.rate = tickets::SuccessRate{7, 5, 20, 18, 3, 0.9, false};
  tk::DrawnTextCollector drawn;
  QImage image = tk::render_to_image(tk::container(tickets_feature::hub_success_rate_tab(s, true, en)).width(tk::Length::fixed(900)),
                                     {900, 400}, 1, ui::app_theme(1));
  const auto window = line(drawn, "Window"), retries = line(drawn, "Retries"), samples = line(drawn, "Min samples");
  ASSERT_TRUE(window && retries && samples);
  // Three shares of 900 less two gaps of 10 px: each cell starts 293.3 + 10 px after the one before.
  EXPECT_NEAR(retries->x - window->x, 303.3, 1.5);
  EXPECT_NEAR(samples->x - retries->x, 303.3, 1.5);
  const QColor fill = image.pixelColor(static_cast<int>(window->x + 150), static_cast<int>(window->y + 2));
  EXPECT_EQ(fill.rgb(), QColor::fromRgbF(p.surface.r, p.surface.g, p.surface.b).rgb());

  SuccessRateState failed;
  failed.error = NoticeText("The ticket service did not answer");
  failed.rate = s.rate;
  for (SuccessRateState notice : {SuccessRateState{std::nullopt, std::nullopt, true}, SuccessRateState{}, failed}) {
    tk::DrawnTextCollector shown;
    tk::render_to_image(tk::container(tickets_feature::hub_success_rate_tab(notice, true, en)).width(tk::Length::fixed(900)),
                        {900, 200}, 1, ui::app_theme(1));
    ASSERT_EQ(shown.lines().size(), 1u);
    // Centred across the tab, under an empty 40 px.
    const tk::Rect b = shown.lines()[0].bounds;
    EXPECT_NEAR(b.x + b.width / 2, 450, 1.5) << shown.lines()[0].text;
    EXPECT_NEAR(b.y, 40, 1.5) << shown.lines()[0].text;
  }
}

// The configuration centre's loading, error and empty states: the text at the left edge, under
// an empty 40 px.
TEST(TicketsViews, TheConfigurationsStatusLineStandsTopLeftUnderAGap) {
  testing::gui();
  ConfigCentreState loading;
  loading.loading = true;
  ConfigCentreState failed = config_state(ui::UiLanguage::English);
  failed.error_text = NoticeText(ui::text_key::SessionExpiredPleaseSign);
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese})
    for (const ConfigCentreState& state : {loading, failed, ConfigCentreState{}}) {
      tk::DrawnTextCollector shown;
      tk::render_to_image(tk::container(tickets_feature::view_tickets_config(state, true, language)).width(tk::Length::fixed(600)),
                          {600, 200}, 1, ui::app_theme(1));
      ASSERT_EQ(shown.lines().size(), 1u);
      EXPECT_LT(shown.lines()[0].bounds.x, 1.f) << shown.lines()[0].text;
      EXPECT_NEAR(shown.lines()[0].bounds.y, 40, 1.5) << shown.lines()[0].text;
    }
}

// The detail's stand-ins for its page (loading, an error, nothing held) are one line centred
// across the view under an empty 40 px, in either language.
TEST(TicketsViews, TheDetailsPlaceholderIsACentredLineUnderAGap) {
  testing::gui();
  TicketDetailState loading;
  loading.loading = true;
  TicketDetailState failed;
  failed.error = NoticeText("The ticket service did not answer");
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese})
    for (const TicketDetailState& state : {loading, failed, TicketDetailState{}}) {
      tk::DrawnTextCollector shown;
      tk::render_to_image(tk::container(tickets_feature::view_ticket_detail(state, true, language)).width(tk::Length::fixed(600)),
                          {600, 200}, 1, ui::app_theme(1));
      ASSERT_EQ(shown.lines().size(), 1u);
      const tk::Rect b = shown.lines()[0].bounds;
      EXPECT_NEAR(b.x + b.width / 2, 300, 1.5) << shown.lines()[0].text;
      EXPECT_NEAR(b.y, 40, 1.5) << shown.lines()[0].text;
    }
}

TEST(TicketsViews, RoleLabelsInBothLanguages) {
  struct Case {
    std::vector<std::string> roles;
    ui::UiLanguage language;
    const char* badge;
  };
  const Case cases[] = {
      {{"admin", "pm"}, ui::UiLanguage::English, "Admin · Product manager"},
      {{"x", "y"}, ui::UiLanguage::English, "Member"},
      {{"PM", "pm", "worker"}, ui::UiLanguage::English, "Member · Product manager · Worker"},
      {{"worker", "auditor", "release-admin"}, ui::UiLanguage::Chinese, "执行体 · 审计员 · 发布管理员"},
      {{"platform-admin", "viewer", "tester"}, ui::UiLanguage::Chinese, "平台管理员 · 只读成员 · 测试"},
      {{}, ui::UiLanguage::Chinese, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badge);
    tickets::Me me{"u", "Ada", c.roles, {}};
    EXPECT_EQ(tickets_feature::role_badge_text(me, c.language), c.badge);
  }
  EXPECT_EQ(tickets_feature::role_label("worker", ui::UiLanguage::Chinese), "执行体");
  EXPECT_EQ(tickets_feature::role_label("PM", ui::UiLanguage::English), "Member");
  EXPECT_EQ(tickets_feature::role_label("", ui::UiLanguage::Chinese), "成员");
}

// The platform service's failures read in the interface language; what the service said stays verbatim.
TEST(TicketsTexts, ErrorTextsInBothLanguages) {
  using tickets::TicketsError;
  using EK = TicketsError::Kind;
  struct Case {
    TicketsError error;
    std::string en, chinese;
  };
  auto unreadable = tickets::read_envelope_me(200, "nope").error();
  auto no_data = tickets::read_envelope_me(200, R"({"ok":true})").error();
  const Case cases[] = {
      {{EK::NotSignedIn}, "Sign in to your platform account first", "请先登录平台账号"},
      {{EK::SessionExpired}, "Session expired, please sign in again", "登录已过期，请重新登录"},
      {{EK::Forbidden, "forbidden"}, "Not permitted: forbidden", "没有权限：forbidden"},
      {{EK::Unavailable, "HTTP 503"}, "Service unavailable: HTTP 503", "服务不可用：HTTP 503"},
      {{EK::Network, "timed out"}, "Network error: timed out", "网络错误：timed out"},
      {unreadable, "Bad response: HTTP 200: the reply is not valid JSON", "响应解析失败：HTTP 200：响应不是合法 JSON"},
      {no_data, "Bad response: the reply has no data", "响应解析失败：响应缺少 data 字段"},
      {{EK::BadResponse, "字段 id 缺失"}, "Bad response: 字段 id 缺失", "响应解析失败：字段 id 缺失"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tickets_feature::tickets_error_text(c.error, ui::UiLanguage::English), c.en);
    EXPECT_EQ(tickets_feature::tickets_error_text(c.error, ui::UiLanguage::Chinese), c.chinese);
  }
}

}  // namespace tickets_views_test
}  // namespace veknative::app
