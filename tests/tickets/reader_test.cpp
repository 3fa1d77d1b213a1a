// The strict reader of the ticket service's replies: how a status and a body are judged, the
// reading rules on hostile and odd documents, and every record's field rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tickets/reader.hpp"

using namespace veknative::tickets;
namespace base = veknative::base;
using EK = TicketsError::Kind;

namespace {

const std::string kTicket =
    R"({"id":1,"ticket_no":"T-1","kind":"defect","product_id":"p","title":"t","author_sub":"s",)"
    R"("author_display":"A","body":"b","priority":"p1","state":"queued","created_at":1,"updated_at":2})";

std::string env(const std::string& data) { return R"({"ok":true,"data":)" + data + "}"; }
std::string ticket_with(const std::string& key, const std::string& value) {
  nlohmann::json j = nlohmann::json::parse(kTicket);
  if (value.empty()) j.erase(key);
  else j[key] = nlohmann::json::parse(value);
  return j.dump();
}

}  // namespace

// Status and envelope decide the outcome in the fixed order: 401, 403, 5xx, unreadable, ok false,
// no data.
TEST(TicketsEnvelope, StatusAndEnvelopeAreJudgedInOrder) {
  struct Case {
    std::uint16_t status;
    std::string body;
    EK kind;
    std::string text;  // carried text
  };
  const Case cases[] = {
      {401, "<html>", EK::SessionExpired, ""},
      {401, env("{}"), EK::SessionExpired, ""},
      {403, "", EK::Forbidden, "forbidden"},
      {403, "not json", EK::Forbidden, "forbidden"},
      {403, R"({"ok":false,"error":"no rights"})", EK::Forbidden, "no rights"},
      {403, R"({"ok":true,"data":{"x":1}})", EK::Forbidden, "forbidden"},
      {502, "<html><body>Bad gateway</body></html>", EK::Unavailable, "HTTP 502"},
      {503, R"({"ok":false,"error":"maintenance"})", EK::Unavailable, "maintenance"},
      {200, "", EK::BadResponse, "HTTP 200: the reply is not valid JSON"},
      {200, env("{}") + " x", EK::BadResponse, "HTTP 200: the reply is not valid JSON"},
      {200, R"({"ok":true})", EK::BadResponse, "the reply has no data"},
      {200, R"({"ok":true,"data":null})", EK::BadResponse, "the reply has no data"},
      {200, R"({"ok":false,"error":"closed"})", EK::Forbidden, "closed"},
      {200, R"({"ok":false})", EK::Forbidden, "request failed"},
      {200, R"({"ok":false,"error":""})", EK::Forbidden, ""},
      {400, R"({"ok":false,"error":"bad","data":null,"data":1})", EK::BadResponse, "HTTP 400: the reply is not valid JSON"},
      {200, R"([false,null,"c","nope"])", EK::Forbidden, "nope"},
  };
  for (const Case& c : cases) {
    auto r = read_envelope_plain(c.status, c.body);
    ASSERT_FALSE(r) << c.status << " " << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.status << " " << c.body;
    EXPECT_EQ(r.error().text, c.text) << c.status << " " << c.body;
  }
  // A readable envelope under 404 is a success; a bad payload under 400 loses the error text.
  auto me = read_envelope_me(404, env(R"({"user_id":"u"})"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->user_id, "u");
  auto bad = read_envelope_me(400, R"({"ok":false,"error":"bad","data":{"display":"x"}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, EK::BadResponse);
}

TEST(TicketsEnvelope, PlainPayloadAndArrayForm) {
  auto empty = read_envelope_plain(200, env("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dump(), "{}");
  auto zero = read_envelope_plain(200, env("0"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->dump(), "0");
  // An unknown key holding nested arrays, objects and nulls is skipped; it may even repeat.
  auto skipped =
      read_envelope_plain(200, R"({"ok":true,"x":{"a":[1,{"b":null}],"a":2},"x":[],"data":{"k":1,"k":2}})");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->dump(), R"({"k":2})");  // inside a generic value the last key wins
  auto arr = read_envelope_plain(200, R"([true,{"n":1}])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->dump(), R"({"n":1})");
}

// The reading rules: every case is unreadable and names why.
TEST(TicketsEnvelope, ReadingRulesRefuseWithTheReadersMessage) {
  struct Case {
    Payload payload;
    std::string body;
    std::string message;  // the beginning of the reader's message
  };
  const Case cases[] = {
      {Payload::Plain, "", "EOF while parsing a value at line 1 column 0"},
      {Payload::Plain, "  \n ", "EOF while parsing a value"},
      {Payload::Plain, env("1") + "}", "trailing characters"},
      {Payload::Plain, R"({"ok":true,"ok":true,"data":1})", "duplicate field `ok`"},
      {Payload::Plain, R"({"ok":true,"data":1,"data":1})", "duplicate field `data`"},
      {Payload::Plain, R"({"OK":true,"data":1})", "missing field `ok`"},
      {Payload::Plain, R"({"ok":"true","data":1})", "invalid type: string \"true\", expected a boolean"},
      {Payload::Plain, R"({"ok":null,"data":1})", "invalid type: null, expected a boolean"},
      {Payload::Plain, R"({"ok":true,"data":1,"code":0})", "invalid type: integer `0`, expected a string"},
      {Payload::Plain, R"([true])", "invalid length 1, expected struct Envelope with 4 elements"},
      {Payload::Plain, R"([true,1,null,null,null])", "trailing characters"},
      {Payload::Plain, R"("ok")", "invalid type: string \"ok\", expected struct Envelope"},
      {Payload::Plain, R"({"ok":true,"data":[1,]})", ""},
      {Payload::Me, env(R"({"display":"x"})"), "missing field `user_id`"},
      {Payload::Me, env(R"({"user_id":"u","display":null})"), "invalid type: null, expected a string"},
      {Payload::Me, env(R"({"user_id":"u","roles":null})"), "invalid type: null"},
      {Payload::Me, env(R"({"user_id":"u","roles":["pm",3]})"), "invalid type: integer `3`"},
      {Payload::Me, env("[]"), "invalid length 0, expected struct Me with 4 elements"},
      {Payload::Wrapped, env("[]"), "invalid length 0, expected struct Wrapped with 1 element"},
      {Payload::TicketDetail, env("{}"), "missing field `ticket`"},
      {Payload::Created, env(R"({"ticket":)" + kTicket + R"(,"deduped":null})"), "invalid type: null"},
      {Payload::TicketPage, env(R"({"tickets":null})"), "invalid type: null"},
      {Payload::TicketPage, env(R"({"total":1.0})"), "invalid type: floating point"},
      {Payload::TicketPage, env(R"({"total":9223372036854775808})"), "invalid value: integer `9223372036854775808`"},
      {Payload::TicketPage, env(R"({"total":1e3})"), "invalid type: floating point"},
      // Past 64 bits an integer is floating point, as the JSON library reads it.
      {Payload::TicketPage, env(R"({"total":18446744073709551616})"), "invalid type: floating point"},
      {Payload::TicketPage, env(R"({"total":1,"total":2})"), "duplicate field `total`"},
      {Payload::TicketPage, env(R"({"total":1)"), "EOF while parsing a value at line 1 column 29"},
  };
  for (const Case& c : cases) {
    auto e = envelope_reading_error(c.payload, c.body);
    ASSERT_TRUE(e) << c.body;
    EXPECT_EQ(e->rfind(c.message, 0), 0u) << c.body << " -> " << *e;
  }
  // Within 127 levels a generic value reads; deeper it does not; a skipped value has no limit.
  std::string levels127 = std::string(126, '[') + std::string(126, ']');  // under the envelope
  std::string levels128 = std::string(127, '[') + std::string(127, ']');
  EXPECT_FALSE(envelope_reading_error(Payload::Plain, env(levels127)));
  EXPECT_EQ(envelope_reading_error(Payload::Plain, env(levels128)), "recursion limit exceeded");
  EXPECT_FALSE(envelope_reading_error(Payload::Plain, R"({"ok":true,"data":1,"x":)" + std::string(500, '[') +
                                                          std::string(500, ']') + "}"));
  EXPECT_FALSE(envelope_reading_error(Payload::Plain, R"({"ok":true,"data":1,"x":)" + std::string(5000, '[') +
                                                          std::string(5000, ']') + "}"));
  // What nearly no reply holds still reads: an unknown member past 64 bits, a lone key escape.
  EXPECT_FALSE(envelope_reading_error(Payload::Plain, R"({"ok":true,"data":1,"x":123456789012345678901234567890})"));
  EXPECT_FALSE(envelope_reading_error(Payload::Plain, R"({"ok":true,"d\u0061ta":-0})"));
  const std::string lone = envelope_reading_error(Payload::Plain, R"({"ok":true,"data":"\ud800"})").value_or("");
  EXPECT_NE(lone.find("surrogate"), std::string::npos) << lone;
}

// A page past the size whose parser each thread keeps reads the same as a small one.
TEST(TicketsEnvelope, ALargePageReadsWhole) {
  std::string tickets;
  for (int i = 0; i < 400; ++i) tickets += (i ? "," : "") + ticket_with("id", std::to_string(i + 1));
  const std::string body = env(R"({"tickets":[)" + tickets + R"(],"total":400,"page":1,"page_size":400})");
  ASSERT_GT(body.size(), 64u * 1024);
  for (int round = 0; round < 2; ++round) {
    auto page = read_envelope_ticket_page(200, body);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->tickets.size(), 400u);
    EXPECT_EQ(page->tickets.back().id, 400);
    EXPECT_EQ(page->tickets.front().title, "t");
  }
  auto small = read_envelope_ticket_page(200, env(R"({"tickets":[)" + kTicket + "]}"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->tickets.size(), 1u);
}

TEST(TicketsRecords, TicketFieldRules) {
  auto page_of = [](const std::string& t) {
    return read_envelope_ticket_page(200, env(R"({"tickets":[)" + kTicket + "," + t + "]}"));
  };
  // Readable variants.
  struct Good {
    std::string ticket;
    std::function<void(const Ticket&)> check;
  };
  const Good good[] = {
      {ticket_with("body", ""), [](const Ticket& t) {
         EXPECT_EQ(t.body, "");
         EXPECT_TRUE(t.repro.is_null());
       }},
      {ticket_with("repro", "\"text\""), [](const Ticket& t) { EXPECT_EQ(t.repro.dump(), "\"text\""); }},
      {ticket_with("repro", R"({"steps":["a"],"expected":"e","actual":"x","more":1})"),
       [](const Ticket& t) {
         EXPECT_EQ(t.repro.text_list_member("steps"), std::vector<std::string>{"a"});
         EXPECT_EQ(t.repro.text_member("more"), std::nullopt);
         EXPECT_EQ(t.repro.get().size(), 4u);
       }},
      {ticket_with("priority", R"({"p2":null})"), [](const Ticket& t) { EXPECT_EQ(t.priority, TicketPriority::P2); }},
      {ticket_with("id", "-5"), [](const Ticket& t) { EXPECT_EQ(t.id, -5); }},
      {ticket_with("acceptance", "[1]"), [](const Ticket& t) { EXPECT_EQ(t.ticket_no, "T-1"); }},
      {ticket_with("state", "\"awaiting_verification\""),
       [](const Ticket& t) { EXPECT_EQ(t.state, TicketStatus::AwaitingVerification); }},
      {R"([1,"T-9","requirement","p","t","s","A","","p3","blocked",1,2])",
       [](const Ticket& t) {
         EXPECT_EQ(t.ticket_no, "T-9");
         EXPECT_EQ(t.kind, TicketKind::Requirement);
         EXPECT_EQ(t.state, TicketStatus::Blocked);
         EXPECT_TRUE(t.repro.is_null());
       }},
  };
  for (const Good& g : good) {
    auto page = page_of(g.ticket);
    ASSERT_TRUE(page) << g.ticket << " " << page.error().text;
    ASSERT_EQ(page->tickets.size(), 2u);
    g.check(page->tickets[1]);
  }
  // One bad ticket makes the whole page unreadable.
  const std::string bad[] = {
      ticket_with("body", "null"),
      ticket_with("priority", "\"P1\""),
      ticket_with("kind", "\"Defect\""),
      ticket_with("state", "\"QUEUED\""),
      ticket_with("state", "\"closed\""),
      ticket_with("priority", R"({"p2":1})"),
      ticket_with("priority", R"({"p2":null,"p1":null})"),
      ticket_with("priority", "{}"),
      ticket_with("id", "\"1\""),
      ticket_with("id", "1.0"),
      ticket_with("created_at", "9223372036854775808"),
      R"({"id":1,"title":"a","title":"a"})",
      R"([1,"T-9","requirement","p","t","s","A"])",
      R"([1,"T-9","requirement","p","t","s","A","","p3","blocked",1,2,null,null])",
  };
  for (const std::string& b : bad) {
    auto page = page_of(b);
    ASSERT_FALSE(page) << b;
    EXPECT_EQ(page.error().kind, EK::BadResponse) << b;
  }
  EXPECT_EQ(envelope_reading_error(Payload::Wrapped, env(R"({"ticket":{"id":1}})")), "missing field `ticket_no`");
  EXPECT_EQ(envelope_reading_error(Payload::Wrapped, env(R"({"ticket":)" + ticket_with("state", "\"x\"") + "}")),
            "unknown variant `x`, expected one of `draft`, `awaiting_confirmation`, `queued`, `running`, "
            "`awaiting_verification`, `done`, `rejected`, or `blocked`");
}

TEST(TicketsRecords, PagesDetailsAndReplies) {
  for (const char* data : {"{}", "[]"}) {
    auto p = read_envelope_ticket_page(200, env(data));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, TicketPage{});
  }
  auto neg = read_envelope_ticket_page(200, env(R"({"total":-1})"));
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->total, -1);
  auto list_only = read_envelope_ticket_page(200, env("[[" + kTicket + "]]"));
  ASSERT_TRUE(list_only);
  EXPECT_EQ(list_only->tickets.size(), 1u);

  auto d = read_envelope_ticket_detail(
      200, env(R"({"ticket":)" + kTicket +
               R"(,"timeline":[null,3,"s",[1],{"from_state":2,"event_type":"moved"}],"runs":[)"
               R"({"run_no":"R-1","state":"Running"},{"run_no":"R-2","state":"running "},)"
               R"({"run_no":"R-3","state":"running","branch":"b"},{"state":"running"}]})"));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->timeline.size(), 5u);
  EXPECT_TRUE(d->timeline[0].is_null());
  TimelineEntry plain = timeline_entry(d->timeline[3]);
  EXPECT_EQ(plain.event_type, "");
  EXPECT_EQ(plain.from_state, "-");
  EXPECT_EQ(timeline_entry(d->timeline[4]).from_state, "-");
  EXPECT_EQ(timeline_entry(d->timeline[4]).event_type, "moved");
  EXPECT_EQ(running_run_no(*d), "R-3");
  EXPECT_EQ(run_entry(d->runs[2]).branch, "b");

  // Entries are the values they were sent as, whichever parser read them, and read once however
  // many threads look at them first.
  EXPECT_EQ(d->timeline[4], JsonValue(nlohmann::json{{"from_state", 2}, {"event_type", "moved"}}));
  EXPECT_TRUE(d->timeline[4].is_object() && !d->timeline[3].is_object() && !d->timeline[3].is_null());
  {
    auto shared = read_envelope_ticket_detail(
        200, env(R"({"ticket":)" + kTicket + R"(,"runs":[{"run_no":"R-9","state":"running","n":[1.5,"é"]}]})"));
    ASSERT_TRUE(shared);
    const JsonValue run = shared->runs.at(0);
    std::vector<std::string> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = run.dump(); });
    for (auto& r : readers) r.join();
    for (const std::string& text : seen) EXPECT_EQ(text, R"({"n":[1.5,"é"],"run_no":"R-9","state":"running"})");
  }

  auto alone = read_envelope_ticket_detail(200, env(R"({"ticket":)" + kTicket + "}"));
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->timeline.empty() && alone->runs.empty());
  EXPECT_FALSE(read_envelope_ticket_detail(200, env(R"({"ticket":)" + kTicket + R"(,"runs":null})")));

  auto created = read_envelope_created(200, env(R"({"ticket":)" + kTicket + R"(,"deduped":true})"));
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->deduped);
  EXPECT_TRUE(read_envelope_created(200, env(R"({"ticket":)" + kTicket + "}")));
  EXPECT_TRUE(read_envelope_wrapped(200, env(R"({"ticket":)" + kTicket + R"(,"other":{"a":[]}})")));
}

TEST(TicketsRecords, ConfigurationAndSuccessRate) {
  const std::string item =
      R"({"key":"k","group":255,"label":"标","label_en":"L","kind":"int","default":"1","note":"",)"
      R"("four_eyes":true,"value":"2","source":"repo","writable":false,"extra":[1]})";
  auto snap = [&](const std::string& items, const std::string& groups) {
    return read_envelope_config(200, env(R"({"items":[)" + items + R"(],"groups":[)" + groups + "]}"));
  };
  auto good = snap(item, R"({"id":0,"label":"组","label_en":"G"})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->items[0].group, 255);
  EXPECT_TRUE(good->items[0].four_eyes);
  EXPECT_EQ(good->items[0].default_value, "1");
  auto empty = read_envelope_config(200, env(R"({"items":[],"groups":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ConfigSnapshot{});
  auto positional =
      read_envelope_config(200, env(R"([[["k",1,"标","L","int","1","",false,"2","global",true]],[[1,"组","G"]]])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->groups[0].label_en, "G");
  EXPECT_EQ(positional->items[0].source, "global");

  auto with = [&](const std::string& key, const std::string& value) {
    nlohmann::json j = nlohmann::json::parse(item);
    if (value.empty()) j.erase(key);
    else j[key] = nlohmann::json::parse(value);
    return j.dump();
  };
  const std::string bad_items[] = {with("group", "256"), with("group", "-1"),      with("group", "1.0"),
                                   with("group", "\"1\""), with("note", "null"),    with("note", ""),
                                   with("four_eyes", "\"true\""),
                                   R"(["k",1,"标","L","int","1","",false,"2","global"])"};
  for (const std::string& b : bad_items) EXPECT_FALSE(snap(b, "")) << b;
  EXPECT_FALSE(read_envelope_config(200, env(R"({"items":[]})")));
  EXPECT_FALSE(read_envelope_config(200, env(R"({"items":[],"groups":null})")));
  EXPECT_FALSE(read_envelope_config(200, env(R"([[{"id":1,"label":"a","label_en":"b"}],[]])")));

  const std::string rate = R"({"window_days":30,"min_samples":5,"finished":4,"done":3,"retries":-2,)"
                           R"("success_rate":1,"insufficient":true})";
  auto r = read_envelope_success_rate(200, env(rate));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->success_rate, 1.0);
  EXPECT_EQ(r->retries, -2);
  EXPECT_TRUE(r->insufficient);
  nlohmann::json three = nlohmann::json::parse(rate);
  three["finished"] = 3.0;
  EXPECT_FALSE(read_envelope_success_rate(200, env(three.dump())));
  auto null_data = read_envelope_success_rate(200, R"({"ok":true,"data":null})");
  ASSERT_FALSE(null_data);
  EXPECT_EQ(null_data.error().text, "the reply has no data");
}

TEST(TicketsRecords, PermissionsAndRoleLabels) {
  auto can = [](std::vector<std::string> perms, std::string_view scope) {
    Me me{"u", "", {}, std::move(perms)};
    return me_can(me, scope);
  };
  for (std::string_view s : {kScopeConfigRead, kScopeRequirementCreate, kScopeDefectCreate}) {
    EXPECT_TRUE(can({"*"}, s));
    EXPECT_TRUE(can({"vek:*"}, s));
  }
  EXPECT_TRUE(can({"vek:config:*"}, kScopeConfigRead));
  EXPECT_FALSE(can({"vek:config:*"}, kScopeDefectCreate));
  EXPECT_TRUE(can({"vek:config:read*"}, kScopeConfigRead));
  for (std::string p : {"VEK:CONFIG:READ", "vek:config:read ", "vek:config", "*read", "", "vek:*:read"})
    EXPECT_FALSE(can({p}, kScopeConfigRead)) << p;
  EXPECT_TRUE(can({"", "x", "vek:config:read"}, kScopeConfigRead));

  // The labels of the roles are the App's (tests/app/tickets/views_test.cpp).
  Me me{"u", "Ada", {"admin", "pm"}, {}};
  EXPECT_EQ(shown_role(me), "pm");
  me.roles = {"x", "y"};
  EXPECT_EQ(shown_role(me), "x");
  me.roles = {"viewer", "tester"};
  EXPECT_EQ(shown_role(me), "tester");
  me.roles.clear();
  EXPECT_EQ(shown_role(me), std::nullopt);
}
