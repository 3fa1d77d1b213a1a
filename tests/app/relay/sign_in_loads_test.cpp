// A relay connect finished from the window loads the tickets identity and list itself, against the
// scripted fake platform service, and the tick's quiet start-up load does not ask again; an open
// collaboration hub reloads its tab in the same batch.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/kit/hub_parts.hpp"
#include "app/apps/update.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "app/relay/words.hpp"
#include "app/tickets/state.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/tickets_messages.hpp"
#include "app/tickets/messages.hpp"
#include "net/service_thread.hpp"
#include "app_harness.hpp"
#include "tickets/fake_platform.hpp"

namespace veknative::app {
namespace sign_in_loads_test {

using fake_platform::FakePlatform;

struct SignedInRelay : RelayAccess {
  std::optional<PlatformAccess> session;
  int session_reads = 0;  // every load of the tickets asks for the stored session first
  std::optional<PlatformAccess> platform_session() override {
    ++session_reads;
    return session;
  }
};

// The outcome of a connect that registered the App's own Host; its worker runs no thread.
RelayConnectOutcome connected_outcome(const App& app, const std::string& relay_url) {
  relay::RelayClientConfig config;
  config.base_url = relay_url;
  relay::RelayGuiConnection g{std::nullopt,
                              app.host_endpoint.value_or(vek::wire::HostEndpoint{}),
                              relay::RelayConnectRequest{relay_url, "ada", "", ""},
                              config,
                              std::nullopt,
                              std::nullopt,
                              relay::RelayWorker(std::make_shared<relay::RelayShared>(relay_url, std::nullopt), nullptr),
                              std::make_shared<relay::ConnectProgress>()};
  return RelayConnectOutcome(std::move(g));
}

std::vector<std::string> paths(const FakePlatform& f) {
  std::vector<std::string> out;
  for (const auto& r : f.requests()) out.push_back(r.value("path", std::string()));
  return out;
}

struct SignInRun {
  FakePlatform platform;
  std::shared_ptr<SignedInRelay> relay = std::make_shared<SignedInRelay>();
  testing::Harness h{[this] {
    auto o = testing::english();
    o.prepare_services = [this](testing::Harness& harness) { harness.relay = relay; };
    return o;
  }()};
  SignInRun() {
    h.deliver(msg::TicketsQuietLoad());  // the start's quiet load: nobody is signed in yet
    h.app().relay.connector = make_null_relay_connector();
  }
  // The connect's outcome arrives after the sign-in stored the session.
  void connect_finishes() {
    relay->session = PlatformAccess{platform.base_url(), platform.token()};
    relay_panel::links_of(h.app().relay).connect_rx = settled_connect(connected_outcome(h.app(), platform.base_url()));
    h.app().relay.relay_connecting = true;
    h.deliver(msg::PlatformSignInTick());
  }
};

TEST(RelaySignInLoads, TheWindowsConnectLoadsTheTicketsOnceAndTheQuietLoadStaysDone) {
  SignInRun r;
  ASSERT_EQ(r.relay->session_reads, 1);
  EXPECT_TRUE(r.h.app().tickets.platform_me_requested);
  EXPECT_TRUE(r.platform.requests().empty());

  r.connect_finishes();
  auto& t = r.h.app().tickets;
  EXPECT_FALSE(r.h.app().relay.relay_connecting);
  EXPECT_TRUE(t.platform_me_requested);
  ASSERT_TRUE(t.list.me);
  EXPECT_TRUE(t.platform_me_known);
  EXPECT_FALSE(t.list.loading);
  const std::string api = "/p/vek_platform_plugin/api";
  EXPECT_EQ(paths(r.platform), (std::vector<std::string>{api + "/me", api + "/tickets"}));

  // Later ticks start no second, quiet load of their own.
  const int reads = r.relay->session_reads;
  r.h.tick(5);
  EXPECT_EQ(r.relay->session_reads, reads);
  EXPECT_EQ(r.platform.requests().size(), 2u);
}

TEST(RelaySignInLoads, AnOpenHubReloadsItsTabWithTheList) {
  struct Case {
    std::uint8_t tab;
    std::vector<std::string> also;
  };
  const std::string api = "/p/vek_platform_plugin/api";
  for (const Case& c : {Case{hub::kConfigTab, {api + "/config"}}, Case{hub::kSuccessRateTab, {api + "/success-rate"}},
                        Case{hub::kTicketsTab, {}}}) {
    SCOPED_TRACE(static_cast<int>(c.tab));
    SignInRun r;
    r.h.app().apps.apps_page = AppsPage::Hub;
    r.h.app().apps.apps_page_loaded = true;  // the hub's own load ran before the sign-in
    r.h.app().apps.hub_tab = c.tab;
    r.connect_finishes();
    std::vector<std::string> want{api + "/me", api + "/tickets"};
    want.insert(want.end(), c.also.begin(), c.also.end());
    auto got = paths(r.platform);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// A ticket opened while signed out (its detail asked to sign in first) is read again once the
// connect finishes; a closed one is not.
TEST(RelaySignInLoads, AnOpenTicketIsReadAgainAfterTheSignIn) {
  const std::string api = "/p/vek_platform_plugin/api";
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    SignInRun r;
    TicketsScreenMessage open;
    open.kind = TicketsScreenMessage::Kind::OpenTicket;
    open.ticket_no = "T-7";
    r.h.deliver(msg::TicketsList(open));
    auto& detail = r.h.app().tickets.detail;
    EXPECT_TRUE(detail.error) << "signed out: the detail says so";
    if (closed) {
      TicketDetailMessage close;
      close.kind = TicketDetailMessage::Kind::Close;
      r.h.deliver(msg::TicketsDetail(close));
    }
    r.connect_finishes();
    const auto got = paths(r.platform);
    const bool read = std::any_of(got.begin(), got.end(), [](const std::string& p) { return p.ends_with("/T-7"); });
    EXPECT_EQ(read, !closed);
    if (!closed) {
      EXPECT_TRUE(detail.detail) << "the detail arrived";
      EXPECT_FALSE(detail.error);
    }
  }
}

// A failed connect loads nothing and leaves the quiet load as it was.
TEST(RelaySignInLoads, AFailedConnectLoadsNothing) {
  SignInRun r;
  r.relay->session = PlatformAccess{r.platform.base_url(), r.platform.token()};
  relay_panel::links_of(r.h.app().relay).connect_rx = settled_connect(err(std::string("relay refused the host")));
  r.h.deliver(msg::PlatformSignInTick());
  EXPECT_EQ(relay_panel::account_form_error_line(r.h.app().relay.account_form, ui::UiLanguage::English), "relay refused the host");
  EXPECT_TRUE(r.platform.requests().empty());
}

// A sign-in the user started shows the mobile access panel at the pointer once it connects; the
// quiet resume of a stored session opens nothing. The Host the relay registered is the window's
// own only with the same address and the same token: another token makes it the pending Host.
TEST(RelaySignInLoads, AConnectTheUserStartedOpensThePanelAndTheHostComparesWithItsToken) {
  for (const bool user_started : {true, false}) {
    SCOPED_TRACE(user_started ? "sign-in" : "resume");
    SignInRun r;
    r.h.app().cursor_position = {312, 48};
    relay_panel::links_of(r.h.app().relay).connect_opens_panel = user_started;
    r.connect_finishes();
    const auto* panel = overlay_as<overlay::RelayPanel>(r.h.app().overlay);
    ASSERT_EQ(panel != nullptr, user_started);
    if (panel) {
      EXPECT_EQ(panel->anchor.x, 312);
    }
    EXPECT_FALSE(r.h.app().pending_relay_host) << "the relay registered the window's own Host";
  }
  SignInRun r;
  r.relay->session = PlatformAccess{r.platform.base_url(), r.platform.token()};
  RelayConnectOutcome outcome = connected_outcome(r.h.app(), r.platform.base_url());
  vek::wire::HostEndpoint other = r.h.app().host_endpoint.value_or(vek::wire::HostEndpoint{});
  other.auth = vek::wire::LaunchTokenAuth{"another-token"};
  outcome->endpoint = other;
  relay_panel::links_of(r.h.app().relay).connect_rx = settled_connect(std::move(outcome));
  r.h.deliver(msg::PlatformSignInTick());
  ASSERT_TRUE(r.h.app().pending_relay_host);
  EXPECT_EQ(*r.h.app().pending_relay_host, other);
}

// A relay that no longer signs in for the stored session ends the connection kept from the last
// connect (it is not online), with the form reset for a new sign-in.
TEST(RelaySignInLoads, NoUsableSessionEndsAConnectionThatIsNotOnline) {
  SignInRun r;
  r.connect_finishes();
  auto& links = relay_panel::links_of(r.h.app().relay);
  ASSERT_TRUE(links.connection);
  ASSERT_NE(links.connection->status.phase, relay::RelayPhase::Online);
  links.connect_rx = settled_connect(err(connect_failure_message(
      relay::RelayConnectFailure{"no usable stored session", relay::SignInNeed::no_session})));
  r.h.deliver(msg::PlatformSignInTick());
  EXPECT_FALSE(links.connection);
  EXPECT_EQ(relay_panel::relay_link_state(r.h.app().relay), relay_panel::RelayLinkState::SignedOut);
}

}  // namespace sign_in_loads_test
}  // namespace veknative::app
