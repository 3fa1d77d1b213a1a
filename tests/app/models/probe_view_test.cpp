// The Test button and the test's status line of a model: which look and line each form state
// gives (blank id, a test of this or another model running, busy, no target, stored outcomes cut
// to their lengths), and that only an enabled button sends the start of a test, with the id
// trimmed.
#include <gtest/gtest.h>

#include <functional>

#include "app/models/messages.hpp"
#include "app/models/probe_view.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace probe_view_test {

using models_view::ProbeButtonLook;
using models_view::ProbeStatusLine;
using Kind = ProbeStatusLine::Kind;

// A custom provider draft with a typed key: every non-blank id has a target.
providers::ModelFormState testable_form() {
  providers::ModelFormState form = providers::new_models_form();
  form.draft = providers::CustomProviderDraft{"local", "", "http://127.0.0.1:9/v1", providers::ProviderApi::openai_completions};
  form.api_key = "k";
  return form;
}

providers::ModelProbeResult outcome(bool ok, std::string text, std::uint64_t ms = 12,
                                 providers::ProbeCode code = providers::ProbeCode::replied, long status = 0) {
  providers::ModelProbeResult r;
  r.ok = ok;
  r.text = std::move(text);
  r.elapsed_ms = ms;
  r.code = code;
  r.status = status;
  return r;
}

// `text` and "…". Out of line: GCC 12 takes a long temporary joined with a literal, inlined, for
// an overflow (a false -Wstringop-overflow).
[[gnu::noinline]] std::string with_ellipsis(std::string text) {
  text += "…";
  return text;
}

TEST(ModelProbeViews, ButtonAndStatusFollowTheForm) {
  const std::string reply72 = with_ellipsis(std::string(71, 'r'));
  const std::string failure100 = "request failed: " + std::string(84, 'f');
  const std::string http_body(180, 'x');
  const std::string http_failure = "HTTP 401: " + http_body;
  struct Case {
    const char* name;
    std::function<void(providers::ModelFormState&)> arrange;
    std::string id;
    bool hint;
    ProbeButtonLook button;
    std::optional<ProbeStatusLine> status;
  };
  const std::vector<Case> cases = {
      {"blank id, hint asked", [](auto&) {}, "  ", true, {false, false}, ProbeStatusLine{Kind::blank_hint, "", 0}},
      {"blank id, no hint", [](auto&) {}, "", false, {false, false}, std::nullopt},
      {"nothing tested yet", [](auto&) {}, " m1 ", true, {false, true}, std::nullopt},
      {"this model running", [](auto& f) { providers::begin_model_probe(f, "m1"); }, "m1 ", false, {true, false},
       ProbeStatusLine{Kind::running, "", 0}},
      {"another model running keeps the old line",
       [](auto& f) {
         f.probe_results["m1"] = outcome(true, "pong", 40);
         providers::begin_model_probe(f, "m2");
       },
       "m1", false, {false, false}, ProbeStatusLine{Kind::ok, "pong", 40}},
      {"busy form", [](auto& f) { f.busy = true; }, "m1", false, {false, false}, std::nullopt},
      {"no typed key while one is stored",
       [](auto& f) {
         f.api_key.clear();
         f.key_stored = providers::KeyStoredState::stored;
       },
       "m1", false, {false, false}, std::nullopt},
      {"no base URL", [](auto& f) { f.draft->base_url = " "; }, "m1", false, {false, false}, std::nullopt},
      {"a success is cut to 64", [&](auto& f) { f.probe_results["m1"] = outcome(true, reply72, 7); }, "m1", false,
       {false, true}, ProbeStatusLine{Kind::ok, with_ellipsis(std::string(64, 'r')), 7}},
      {"a 100-character failure is whole", [&](auto& f) { f.probe_results["m1"] = outcome(false, std::string(84, 'f'), 12, providers::ProbeCode::request_failed); }, "m1",
       false, {false, true}, ProbeStatusLine{Kind::failed, failure100, 12}},
      {"an HTTP failure is cut to 120", [&](auto& f) { f.probe_results["m1"] = outcome(false, http_body, 12, providers::ProbeCode::http_status, 401); }, "m1",
       false, {false, true}, ProbeStatusLine{Kind::failed, with_ellipsis(http_failure.substr(0, 120)), 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = testable_form();
    c.arrange(form);
    EXPECT_EQ(models_view::probe_button_look(form, c.id), c.button);
    EXPECT_EQ(models_view::probe_status_line(form, c.id, c.hint), c.status);
    EXPECT_EQ(models_view::view_probe_status(ui::palette_for(1), ui::UiLanguage::English, form, c.id, c.hint).has_value(), c.status.has_value());
  }
}

// Every outcome reads as the test words it, in English whatever the window's language, the
// endpoint's and the transport's own text kept inside as it came.
TEST(ModelProbeViews, EveryOutcomeReadsInEnglishAsTheTestProducedIt) {
  using Code = providers::ProbeCode;
  struct Case {
    Code code;
    std::string text;
    long status;
    std::uint64_t seconds;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {Code::replied, "pong", 200, 0, "pong"},
      {Code::replied_no_text, "", 201, 0, "HTTP 200 (no text)"},
      {Code::http_status, "{\"error\": 1}", 401, 0, "HTTP 401: {\"error\": 1}"},
      {Code::http_status, "", 503, 0, "HTTP 503: (empty)"},
      {Code::body_unreadable, "cut short", 200, 0, "response body: cut short"},
      {Code::timed_out, "", 0, 20, "request timed out after 20 s"},
      {Code::connect_failed, "", 0, 0, "could not connect to the endpoint"},
      {Code::request_failed, "reset by peer", 0, 0, "request failed: reset by peer"},
      {Code::no_base_url, "", 0, 0, "the provider has no base URL to test"},
      {Code::bad_url_scheme, "", 0, 0, "the base URL must start with http:// or https://"},
      {Code::key_control_character, "", 0, 0, "the API key holds a line break or another control character; retype it"},
      {Code::no_protocol, "", 0, 0, "no testable protocol is known for this provider"},
      {Code::task_failed, "out of memory", 0, 0, "the test could not run: out of memory"},
  };
  for (const auto& c : cases) {
    providers::ModelProbeResult r;
    r.code = c.code;
    r.text = c.text;
    r.status = c.status;
    r.seconds = c.seconds;
    EXPECT_EQ(models_view::probe_result_text(r), c.shown);
  }
  // A Chinese window shows the same English line, drawn as it is.
  auto form = testable_form();
  form.probe_results["m1"] = outcome(false, "", 9, Code::connect_failed);
  EXPECT_EQ(models_view::probe_status_line(form, "m1", false), (ProbeStatusLine{Kind::failed, "could not connect to the endpoint", 9}));
  testing::gui();
  toolkit::DrawnTextCollector drawn;
  auto status = models_view::view_probe_status(ui::palette_for(1), ui::UiLanguage::Chinese, form, "m1", false);
  ASSERT_TRUE(status);
  toolkit::render_to_image(std::move(*status), {600, 40}, 1, ui::app_theme(1));
  bool shown = false;
  for (const auto& l : drawn.lines()) shown = shown || l.text == "could not connect to the endpoint";
  EXPECT_TRUE(shown);
}

TEST(ModelProbeViews, OnlyAnEnabledButtonStartsATestOfTheTrimmedId) {
  const auto press = [](const providers::ModelFormState& form, const std::string& id) {
    testing::ViewProbe probe(models_view::view_probe_button(ui::UiLanguage::Chinese, ui::palette_for(0), form, id), {120, 40});
    return probe.press(10, 10);
  };
  auto form = testable_form();
  EXPECT_EQ(press(form, "\u3000m1 "), (std::vector<Message>{msg::ModelProbeStart("m1")}));
  providers::begin_model_probe(form, "m2");
  EXPECT_TRUE(press(form, "m1").empty());
  EXPECT_TRUE(press(form, "m2").empty());
  EXPECT_TRUE(press(testable_form(), " ").empty());
}

}  // namespace probe_view_test
}  // namespace veknative::app
