// The tickets feature's handlers on their own record, with the real task runner against the
// scripted fake platform service: the record after each message, the requests the service saw,
// and the sign-in gate that sends nothing without a stored relay session.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "app/relay/messages.hpp"
#include "app/tickets/form.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/update.hpp"
#include "app/tickets/hub_view.hpp"
#include "app/tickets/views.hpp"
#include "app/kit/hub_parts.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"
#include "app_harness.hpp"
#include "slice_run.hpp"
#include "tickets/fake_platform.hpp"

namespace veknative::app {
namespace tickets_handlers_test {

using fake_platform::FakePlatform;
using nlohmann::json;
using tickets::TicketKind;
using tickets::TicketStatus;

struct PlatformRelay : RelayAccess {
  std::optional<PlatformAccess> session;
  std::optional<PlatformAccess> platform_session() override { return session; }
};

toolkit::Task dispatch(TicketsSlice& s, Context& c, Message& m) {
  switch (m.kind()) {
#define VEK_TICKETS_CASE(Kind, fn) \
  case kind::Kind:          \
    return tickets_feature::fn(s, c, m);
    VEK_TICKETS_HANDLERS(VEK_TICKETS_CASE)
#undef VEK_TICKETS_CASE
    default: return {};
  }
}

// The slice with the real task runner: a message, its task run, every answer fed back in order.
struct TicketsRun : testing::SliceRun<TicketsSlice> {
  std::shared_ptr<PlatformRelay> relay = std::make_shared<PlatformRelay>();
  testing::TaskRunner runner;
  std::vector<Message> others;  // answers that are not the feature's own
  std::vector<MessageKind> seen;  // every message of the feature handled, in order
  TicketsRun() { services.relay = relay; }
  void sign_in(const FakePlatform& f) { relay->session = PlatformAccess{f.base_url() + "/", f.token()}; }
  void settle(Message first) {
    std::deque<Message> queue{std::move(first)};
    while (!queue.empty()) {
      Message m = std::move(queue.front());
      queue.pop_front();
      seen.push_back(m.kind());
      Context context{facts, ask, services, effects, overlay};
      toolkit::Task task = dispatch(state, context, m);
      EXPECT_TRUE(effects.effects().empty());  // the feature's work comes back as its task
      for (Message& answer : runner.run(task)) {
        if (answer.number() >= 36 && answer.number() <= 53) queue.push_back(std::move(answer));
        else others.push_back(std::move(answer));
      }
    }
  }
  // A line of the record as the views word it, in the language the window has now.
  std::optional<std::string> shown(const std::optional<NoticeText>& line) const {
    if (!line) return std::nullopt;
    return line->render(facts.language);
  }
  // Handles one message without running its task; whether it made one.
  bool starts_work(Message m) {
    Context context{facts, ask, services, effects, overlay};
    return !dispatch(state, context, m).empty();
  }
};

Message screen(TicketsScreenMessage::Kind k, std::string ticket_no = "") {
  TicketsScreenMessage m;
  m.kind = k;
  m.ticket_no = std::move(ticket_no);
  return msg::TicketsList(m);
}
Message form(TicketFormMessage::Kind k, std::string text = "") {
  TicketFormMessage m;
  m.kind = k;
  m.text = std::move(text);
  return msg::TicketsForm(m);
}
Message form_edit(TicketFormMessage::Kind k, std::string text) {
  TicketFormMessage m;
  m.kind = k;
  m.action.kind = toolkit::EditorAction::Kind::Paste;
  m.action.text = std::move(text);
  return msg::TicketsForm(m);
}
Message detail_msg(TicketDetailMessage::Kind k, TicketStatus to = TicketStatus::Draft, std::string run = "",
                   bool ok = false) {
  TicketDetailMessage m;
  m.kind = k;
  m.to = to;
  m.run_no = std::move(run);
  m.succeeded = ok;
  return msg::TicketsDetail(m);
}
Message config_msg(ConfigCentreMessage::Kind k, std::string text = "", ConfigLayer layer = ConfigLayer::Global) {
  ConfigCentreMessage m;
  m.kind = k;
  m.text = std::move(text);
  m.layer = layer;
  return msg::TicketsConfigCentre(m);
}

const std::string kApi = "/p/vek_platform_plugin/api";

TEST(TicketsSlice, ListDetailRunsAndTransitionsAgainstTheService) {
  FakePlatform f;
  TicketsRun r;
  r.sign_in(f);
  r.settle(screen(TicketsScreenMessage::Kind::Reload));
  EXPECT_FALSE(r.state.list.loading);
  EXPECT_TRUE(r.state.list.loaded);
  ASSERT_TRUE(r.state.list.me);
  EXPECT_EQ(r.state.list.me->display, "Ada");
  ASSERT_EQ(r.state.list.page->tickets.size(), 2u);
  EXPECT_TRUE(r.state.platform_me_known);

  r.settle(screen(TicketsScreenMessage::Kind::OpenTicket, "T/1"));
  ASSERT_TRUE(r.state.detail.detail);
  EXPECT_EQ(r.state.detail.detail->ticket.ticket_no, "T/1");
  EXPECT_FALSE(r.state.detail.loading);

  r.settle(detail_msg(TicketDetailMessage::Kind::Transition, TicketStatus::AwaitingVerification));
  r.settle(detail_msg(TicketDetailMessage::Kind::StartRun));
  r.settle(detail_msg(TicketDetailMessage::Kind::FinishRun, TicketStatus::Draft, "R-9", true));
  r.settle(detail_msg(TicketDetailMessage::Kind::FinishRun, TicketStatus::Draft, "R-9", false));
  EXPECT_FALSE(r.state.detail.loading);
  EXPECT_FALSE(r.state.detail.error);

  struct Want {
    std::string route, path, query, body;
  };
  const Want want[] = {
      {"me", kApi + "/me", "", ""},
      {"tickets", kApi + "/tickets", "?page=1&page_size=50", ""},
      {"ticket", kApi + "/tickets/T%2F1", "", ""},
      {"transition", kApi + "/tickets/T%2F1/transition", "", R"({"note":null,"status":"awaiting_verification"})"},
      {"ticket", kApi + "/tickets/T%2F1", "", ""},  // the moved ticket again, and the list it moved in
      {"me", kApi + "/me", "", ""},
      {"tickets", kApi + "/tickets", "?page=1&page_size=50", ""},
      {"run-start", kApi + "/runs", "", R"({"branch":"vek/T/1","profile":"product","ticket_no":"T/1"})"},
      {"ticket", kApi + "/tickets/T%2F1", "", ""},
      {"run-finish", kApi + "/runs/R-9/finish", "", R"({"result":{},"status":"succeeded","validations":[]})"},
      {"ticket", kApi + "/tickets/T%2F1", "", ""},
      {"run-finish", kApi + "/runs/R-9/finish", "", R"({"result":{},"status":"failed","validations":[]})"},
      {"ticket", kApi + "/tickets/T%2F1", "", ""},
  };
  auto got = f.requests();
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]["route"], want[i].route) << i;
    EXPECT_EQ(got[i]["path"], want[i].path) << i;
    EXPECT_EQ(got[i]["query"], want[i].query) << i;
    EXPECT_EQ(got[i]["body"], want[i].body) << i;
    EXPECT_EQ(got[i]["authorization"], "Bearer tok-1") << i;
  }

  // A failed transition keeps the detail and shows the error; Close drops both.
  f.route("transition", json::array({{{"status", 403}, {"body", ""}}}));
  r.settle(detail_msg(TicketDetailMessage::Kind::Transition, TicketStatus::Done));
  EXPECT_EQ(r.shown(r.state.detail.error), "Not permitted: forbidden");
  EXPECT_TRUE(r.state.detail.detail);
  r.settle(detail_msg(TicketDetailMessage::Kind::Close));
  EXPECT_FALSE(r.state.detail.detail || r.state.detail.error || r.state.detail.loading);
  // Without a detail, Transition and StartRun do nothing.
  EXPECT_FALSE(r.starts_work(detail_msg(TicketDetailMessage::Kind::StartRun)));
}

TEST(TicketsSlice, FormsOfBothKindsAreCheckedAndSent) {
  FakePlatform f;
  TicketsRun r;
  r.sign_in(f);
  // Without an identity the form opens as a requirement; with only the defect scope as a defect.
  r.settle(screen(TicketsScreenMessage::Kind::OpenForm));
  ASSERT_TRUE(r.state.form);
  EXPECT_EQ(r.state.form->kind, TicketKind::Requirement);
  r.state.list.me = tickets::Me{"u", "", {}, {"vek:defect:create"}};
  r.settle(screen(TicketsScreenMessage::Kind::OpenForm));
  EXPECT_EQ(r.state.form->kind, TicketKind::Defect);

  using K = TicketFormMessage::Kind;
  r.settle(form(K::Submit));
  EXPECT_EQ(r.shown(r.state.form->error), "Product is required");
  r.settle(form(K::ProductChanged, "  prod-a "));
  r.settle(form(K::TitleChanged, std::string(501, 'x')));
  r.settle(form(K::Submit));
  EXPECT_EQ(r.shown(r.state.form->error), "Title too long");
  r.settle(form(K::TitleChanged, " Disk full "));
  r.facts.language = ui::UiLanguage::Chinese;
  r.settle(form(K::Submit));
  EXPECT_EQ(r.shown(r.state.form->error), "缺陷必须填写复现步骤");
  r.facts.language = ui::UiLanguage::English;
  r.settle(form_edit(K::StepsEdited, "Open the page\r\n\r\n  Upload  \r\n"));
  r.settle(form(K::ExpectedChanged, " Stored "));
  r.settle(form(K::Submit));
  EXPECT_FALSE(r.state.form);  // created: closed, and the list loaded again
  EXPECT_TRUE(r.state.list.loaded);

  r.state.list.me = tickets::Me{"u", "", {}, {"vek:*"}};
  r.settle(screen(TicketsScreenMessage::Kind::OpenForm));
  EXPECT_EQ(r.state.form->kind, TicketKind::Requirement);
  r.settle(form(K::ProductChanged, "p"));
  r.settle(form(K::TitleChanged, "Export"));
  r.settle(form_edit(K::AcceptanceEdited, "a\n\n  b  \nc"));
  r.settle(form_edit(K::DetailsEdited, "  line one\nline two  "));
  TicketFormMessage pick;
  pick.kind = K::PriorityPicked;
  pick.priority = 0;
  r.settle(msg::TicketsForm(pick));
  r.settle(form(K::Submit));
  EXPECT_FALSE(r.state.form);

  auto created = f.requests("create");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["body"],
            R"({"body":"","kind":"defect","priority":"P2","product_id":"prod-a",)"
            R"("repro":{"actual":"","expected":"Stored","steps":["Open the page","Upload"]},"title":"Disk full"})");
  EXPECT_EQ(created[1]["body"],
            R"({"acceptance":[{"autoCheck":"manual","id":"ac1","text":"a"},{"autoCheck":"manual","id":"ac2","text":"b"},)"
            R"({"autoCheck":"manual","id":"ac3","text":"c"}],"body":"line one\nline two","kind":"requirement",)"
            R"("priority":"P0","product_id":"p","title":"Export"})");
  EXPECT_EQ(created[0]["content_type"], "application/json");

  // A failed create keeps everything typed; a result after Cancel is dropped.
  f.route("create", json::array({{{"status", 503}, {"body", "<html>"}}}));
  r.settle(screen(TicketsScreenMessage::Kind::OpenForm));
  r.settle(form(K::ProductChanged, "p"));
  r.settle(form(K::TitleChanged, "t"));
  r.settle(form(K::Submit));
  ASSERT_TRUE(r.state.form);
  EXPECT_FALSE(r.state.form->submitting);
  EXPECT_EQ(r.shown(r.state.form->error), "Service unavailable: HTTP 503");
  EXPECT_EQ(r.state.form->title, "t");
  r.settle(form(K::Cancel));
  r.settle(msg::TicketsCreated(Result<tickets::Ticket, tickets::TicketsError>(err(tickets::TicketsError{}))));
  EXPECT_FALSE(r.state.form);
}

TEST(TicketsSlice, ConfigurationCentreLayersScopesAndSaves) {
  FakePlatform f;
  TicketsRun r;
  r.sign_in(f);
  using K = ConfigCentreMessage::Kind;
  r.settle(config_msg(K::ReloadConfig));
  ASSERT_TRUE(r.state.config.snapshot);
  EXPECT_TRUE(r.state.config.loaded_once);

  r.settle(config_msg(K::LayerPicked, "", ConfigLayer::Repo));  // no repository yet: no load
  r.settle(config_msg(K::ProductScopeChanged, " prod a "));     // still no repository
  r.settle(config_msg(K::RepoScopeChanged, "org/repo"));
  r.settle(config_msg(K::LayerPicked, "", ConfigLayer::Env));
  r.settle(config_msg(K::EnvScopeChanged, "stage"));
  r.settle(config_msg(K::LayerPicked, "", ConfigLayer::Global));

  // A save on a layer without its reference is refused before any request.
  r.settle(config_msg(K::StartEdit, "max_runs"));
  EXPECT_EQ(r.state.config.edit_text, "3");
  r.settle(config_msg(K::EditTextChanged, " 5"));
  r.state.config.layer = ConfigLayer::Product;
  r.state.config.product_scope = "  ";
  r.settle(config_msg(K::SaveEdit));
  EXPECT_EQ(r.shown(r.state.config.error_text), "Fill in the scope reference first");
  r.state.config.layer = ConfigLayer::Global;
  r.state.config.product_scope = " prod a ";
  r.settle(config_msg(K::SaveEdit));
  EXPECT_EQ(r.shown(r.state.config.notice), "Saved");
  EXPECT_FALSE(r.state.config.editing_key);
  EXPECT_EQ(r.state.config.edit_text, "");
  EXPECT_FALSE(r.state.config.error_text);  // the reload after the save cleared it

  f.route("config-write", json::array({{{"json", {{"ok", true}, {"data", {{"needs_review", true}}}}}}}));
  r.facts.language = ui::UiLanguage::Chinese;
  r.settle(config_msg(K::StartEdit, "max_runs"));
  r.settle(config_msg(K::SaveEdit));
  EXPECT_EQ(r.shown(r.state.config.notice), "已保存，该项需复核后才生效");

  std::vector<std::string> queries;
  for (auto& q : f.requests("config")) queries.push_back(q["query"]);
  const std::string all = "?product=prod%20a&repo=org%2Frepo";
  // The environment layer without its reference loads nothing; each later change and save does.
  EXPECT_EQ(queries, (std::vector<std::string>{"", all, all + "&env=stage", all + "&env=stage", all + "&env=stage",
                                               all + "&env=stage"}));
  auto writes = f.requests("config-write");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0]["body"], R"({"key":"max_runs","scope":"global","scope_ref":"*","value":" 5"})");

  // A failed load keeps the snapshot and shows the text.
  f.route("config", json::array({{{"status", 401}}}));
  r.settle(config_msg(K::ReloadConfig));
  EXPECT_EQ(r.shown(r.state.config.error_text), "登录已过期，请重新登录");
  EXPECT_TRUE(r.state.config.snapshot);
}

TEST(TicketsSlice, SuccessRateAndFailuresOfTheList) {
  FakePlatform f;
  TicketsRun r;
  r.sign_in(f);
  r.settle(msg::TicketsSuccessRateReload());
  ASSERT_TRUE(r.state.success.rate);
  EXPECT_EQ(r.state.success.rate->done, 9);
  r.settle(screen(TicketsScreenMessage::Kind::Reload));
  ASSERT_TRUE(r.state.list.me);
  // A failed reload keeps the identity and page held so far.
  f.route("me", json::array({{{"drop", true}}}));
  r.settle(screen(TicketsScreenMessage::Kind::Reload));
  EXPECT_TRUE(r.state.list.me);
  EXPECT_FALSE(r.state.list.loaded);
  ASSERT_TRUE(r.state.list.error);
  EXPECT_EQ(r.shown(r.state.list.error)->rfind("Network error: ", 0), 0u);
  // Sign in opens the relay account panel.
  r.settle(screen(TicketsScreenMessage::Kind::SignIn));
  ASSERT_EQ(r.others.size(), 1u);
  EXPECT_EQ(r.others[0].kind(), kind::RelayPanelToggle);
}

// No usable relay session: every load and request sends nothing and says so.
TEST(TicketsSlice, NothingIsSentWithoutASession) {
  FakePlatform f;
  TicketsRun r;
  r.state.list.me = tickets::Me{"u"};
  r.state.platform_me_known = true;
  r.settle(screen(TicketsScreenMessage::Kind::Reload));
  EXPECT_FALSE(r.state.list.me);
  EXPECT_FALSE(r.state.platform_me_known);
  EXPECT_EQ(r.shown(r.state.list.error), "Sign in to your platform account first");
  r.facts.language = ui::UiLanguage::Chinese;
  r.settle(screen(TicketsScreenMessage::Kind::OpenTicket, "T-1"));
  EXPECT_EQ(r.shown(r.state.detail.error), "请先登录平台账号");
  EXPECT_FALSE(r.state.detail.loading);
  r.state.detail.detail = tickets::TicketDetail{};
  r.state.detail.loading = false;
  r.settle(detail_msg(TicketDetailMessage::Kind::StartRun));
  EXPECT_FALSE(r.state.detail.loading);
  r.settle(config_msg(ConfigCentreMessage::Kind::ReloadConfig));
  EXPECT_EQ(r.shown(r.state.config.error_text), "请先登录平台账号");
  r.settle(msg::TicketsSuccessRateReload());
  EXPECT_EQ(r.shown(r.state.success.error), "请先登录平台账号");
  r.settle(screen(TicketsScreenMessage::Kind::OpenForm));
  r.settle(form(TicketFormMessage::Kind::ProductChanged, "p"));
  r.settle(form(TicketFormMessage::Kind::TitleChanged, "t"));
  r.settle(form(TicketFormMessage::Kind::Submit));
  EXPECT_FALSE(r.state.form->submitting);
  EXPECT_EQ(r.shown(r.state.form->error), "请先登录平台账号");
  Context context{r.facts, r.ask, r.services, r.effects, r.overlay};
  EXPECT_TRUE(tickets_feature::load_tickets_and_identity_quietly(r.state, context).empty());
  EXPECT_TRUE(f.requests().empty());
}

// Results are applied as they arrive, their lines read in the language of the moment; a result for
// a closed form only reloads on success.
TEST(TicketsSlice, LateResultsChangeOnlyWhatTheyOwn) {
  TicketsRun r;
  using R = Result<tickets::TicketDetail, tickets::TicketsError>;
  r.state.detail.detail = tickets::TicketDetail{};
  r.state.detail.detail->ticket.ticket_no = "T-1";
  r.facts.language = ui::UiLanguage::Chinese;
  r.settle(msg::TicketsDetailLoaded(R(err(tickets::TicketsError{tickets::TicketsError::Kind::Unavailable, "HTTP 502"}))));
  EXPECT_EQ(r.shown(r.state.detail.error), "服务不可用：HTTP 502");
  r.facts.language = ui::UiLanguage::English;  // the window switched back: the line follows
  EXPECT_EQ(r.shown(r.state.detail.error), "Service unavailable: HTTP 502");
  r.facts.language = ui::UiLanguage::Chinese;
  EXPECT_EQ(r.state.detail.detail->ticket.ticket_no, "T-1");  // kept
  // A created ticket without an open form still reloads the list (not signed in here).
  r.settle(msg::TicketsCreated(Result<tickets::Ticket, tickets::TicketsError>({})));
  EXPECT_EQ(r.shown(r.state.list.error), "请先登录平台账号");
  EXPECT_FALSE(r.state.form);
}

// The cards a user meets first, from the service's answers: signed out, the list asks for a
// sign-in; a session the service refuses (401) is mended by signing in, not by Retry; a detail
// that fails shows its error where the detail would be (so a ticket read again after a sign-in
// is one the user has open, not one that opens by itself).
TEST(TicketsSlice, SignedOutExpiredAndFailedDetailAreShownWithTheirWayOut) {
  testing::offscreen_gui();
  FakePlatform f;
  TicketsRun r;
  auto card_button = [&](const TicketListState& list) {
    testing::ViewProbe probe(tickets_feature::view_tickets_list(list, std::nullopt, true, ui::UiLanguage::English,
                                                                tickets_feature::tickets_signed_in(list)),
                             {680, 400});
    std::vector<TicketsScreenMessage::Kind> kinds;
    for (const auto& m : probe.scan(340, 2, 390, 4))
      if (m.kind() == kind::TicketsList) kinds.push_back(m.get<kind::TicketsList>().kind);
    return kinds;
  };
  using SK = TicketsScreenMessage::Kind;

  r.settle(screen(SK::Reload));  // no relay session
  EXPECT_FALSE(tickets_feature::tickets_signed_in(r.state.list));
  EXPECT_EQ(card_button(r.state.list), std::vector<SK>{SK::SignIn});

  // The stored session's token is one the service no longer takes.
  r.relay->session = PlatformAccess{f.base_url() + "/", "tok-old"};
  r.settle(screen(SK::Reload));
  EXPECT_EQ(r.shown(r.state.list.error), "Session expired, please sign in again");
  EXPECT_EQ(card_button(r.state.list), std::vector<SK>{SK::SignIn});
  r.state.list.me = tickets::Me{"u", "Ada", {"pm"}, {"vek:*"}};  // an identity from before: the same way out
  EXPECT_EQ(card_button(r.state.list), std::vector<SK>{SK::SignIn});
  r.state.list.me.reset();

  // Another failure is retried.
  r.sign_in(f);
  f.route("me", json::array({{{"status", 502}, {"body", "bad gateway"}}}));
  r.settle(screen(SK::Reload));
  EXPECT_EQ(card_button(r.state.list), std::vector<SK>{SK::Reload});
  f.route("me", json::array({json::object()}));

  f.route("ticket", json::array({{{"status", 503}, {"json", {{"ok", false}, {"error", "maintenance"}}}}}));
  r.settle(screen(SK::OpenTicket, "T-1"));
  ASSERT_TRUE(r.state.detail.error);
  toolkit::DrawnTextCollector drawn;
  (void)toolkit::render_to_image(tickets_feature::view_collab_hub(r.state, hub::kTicketsTab, {}, ui::palette_for(true), true,
                                                                  ui::UiLanguage::English, true),
                                 {900, 600}, 1, ui::app_theme(0));
  bool shown = false;
  for (const auto& l : drawn.lines()) shown = shown || l.text == *r.shown(r.state.detail.error);
  EXPECT_TRUE(shown) << "the hub shows the list instead of the failed detail";
}

// Configuration reads answer in any order: only the reply to the last one asked is shown.
TEST(TicketsSlice, AnOlderConfigurationReplyDoesNotReplaceANewerOne) {
  FakePlatform f;
  TicketsRun r;
  r.sign_in(f);
  auto snapshot = [](const char* value) {
    return json{{"json",
                 {{"ok", true},
                  {"data", {{"items", json::array({{{"key", "max_runs"}, {"group", 1}, {"label", "l"}, {"label_en", "l"},
                                                     {"kind", "int"}, {"default", "2"}, {"note", ""}, {"four_eyes", false},
                                                     {"value", value}, {"source", "env"}, {"writable", true}}})},
                            {"groups", json::array({{{"id", 1}, {"label", "g"}, {"label_en", "g"}}})}}}}}};
  };
  // The newer read reaches the service first and is answered "7"; the older one, slower, "1".
  f.route("config", json::array({snapshot("7"), snapshot("1")}));
  using K = ConfigCentreMessage::Kind;
  r.state.config.layer = ConfigLayer::Env;
  Context context{r.facts, r.ask, r.services, r.effects, r.overlay};
  Message older = config_msg(K::EnvScopeChanged, "stage");
  toolkit::Task first = dispatch(r.state, context, older);
  Message newer = config_msg(K::EnvScopeChanged, "prod");
  toolkit::Task second = dispatch(r.state, context, newer);
  std::vector<Message> newer_replies = r.runner.run(second);
  std::vector<Message> older_replies = r.runner.run(first);
  ASSERT_EQ(newer_replies.size(), 1u);
  ASSERT_EQ(older_replies.size(), 1u);
  r.settle(std::move(newer_replies[0]));
  r.settle(std::move(older_replies[0]));
  ASSERT_TRUE(r.state.config.snapshot);
  ASSERT_EQ(r.state.config.snapshot->items.size(), 1u);
  EXPECT_EQ(r.state.config.snapshot->items[0].value, "7");
  EXPECT_FALSE(r.state.config.loading);
}

TEST(TicketsForm, ChecksAndLines) {
  const auto validate_ticket_form = [](const TicketForm& form, ui::UiLanguage language) -> std::optional<std::string> {
    auto failed = tickets_feature::validate_ticket_form(form);
    if (!failed) return std::nullopt;
    return failed->render(language);
  };
  TicketForm f = tickets_feature::new_ticket_form(TicketKind::Requirement);
  EXPECT_EQ(f.priority, 2);
  EXPECT_EQ(validate_ticket_form(f, ui::UiLanguage::English), "Product is required");
  f.product = "p";
  f.title = "   ";
  EXPECT_EQ(validate_ticket_form(f, ui::UiLanguage::Chinese), "请填写标题");
  f.title.clear();
  for (int i = 0; i < 500; ++i) f.title += "题";
  EXPECT_EQ(validate_ticket_form(f, ui::UiLanguage::English), std::nullopt);  // 500 characters, 1500 bytes
  f.title = " " + std::string(500, 'x');
  EXPECT_EQ(validate_ticket_form(f, ui::UiLanguage::English), "Title too long");
  EXPECT_EQ(tickets_feature::non_empty_lines("a\r\n \u3000\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tickets_feature::creatable_ticket_kind(tickets::Me{"u", "", {}, {"vek:config:read"}}), std::nullopt);
}

}  // namespace tickets_handlers_test
}  // namespace veknative::app
