// The Test button and the test's status line of a model: which look and line each form state
// gives (blank id, a test of this or another model running, busy, no target, stored outcomes cut
// to their lengths), and that only an enabled button sends the start of a test, with the id
// trimmed.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/message_payloads.hpp"
#include "app/models/messages.hpp"
#include "app/models/probe_view.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace probe_view_test {

using models_view::ProbeButtonLook;
using models_view::ProbeStatusLine;
using Kind = ProbeStatusLine::Kind;

// A custom provider draft with a typed key: every non-blank id has a target.
models::ModelFormState testable_form() {
  models::ModelFormState form = models::new_models_form();
  form.draft = models::CustomProviderDraft{"local", "", "http://127.0.0.1:9/v1", models::ProviderApi::openai_completions};
  form.api_key = "k";
  return form;
}

models::ModelProbeResult outcome(bool ok, std::string text, std::uint64_t ms = 12) {
  models::ModelProbeResult r;
  r.ok = ok;
  r.text = std::move(text);
  r.elapsed_ms = ms;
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
  const std::string failure100(100, 'f');
  const std::string http_failure = "HTTP 401: " + std::string(180, 'x');
  struct Case {
    const char* name;
    std::function<void(models::ModelFormState&)> arrange;
    std::string id;
    bool hint;
    ProbeButtonLook button;
    std::optional<ProbeStatusLine> status;
  };
  const std::vector<Case> cases = {
      {"blank id, hint asked", [](auto&) {}, "  ", true, {false, false}, ProbeStatusLine{Kind::blank_hint, "", 0}},
      {"blank id, no hint", [](auto&) {}, "", false, {false, false}, std::nullopt},
      {"nothing tested yet", [](auto&) {}, " m1 ", true, {false, true}, std::nullopt},
      {"this model running", [](auto& f) { models::begin_model_probe(f, "m1"); }, "m1 ", false, {true, false},
       ProbeStatusLine{Kind::running, "", 0}},
      {"another model running keeps the old line",
       [](auto& f) {
         f.probe_results["m1"] = outcome(true, "pong", 40);
         models::begin_model_probe(f, "m2");
       },
       "m1", false, {false, false}, ProbeStatusLine{Kind::ok, "pong", 40}},
      {"busy form", [](auto& f) { f.busy = true; }, "m1", false, {false, false}, std::nullopt},
      {"no typed key while one is stored",
       [](auto& f) {
         f.api_key.clear();
         f.key_stored = models::KeyStoredState::stored;
       },
       "m1", false, {false, false}, std::nullopt},
      {"no base URL", [](auto& f) { f.draft->base_url = " "; }, "m1", false, {false, false}, std::nullopt},
      {"a success is cut to 64", [&](auto& f) { f.probe_results["m1"] = outcome(true, reply72, 7); }, "m1", false,
       {false, true}, ProbeStatusLine{Kind::ok, with_ellipsis(std::string(64, 'r')), 7}},
      {"a 100-character failure is whole", [&](auto& f) { f.probe_results["m1"] = outcome(false, failure100); }, "m1",
       false, {false, true}, ProbeStatusLine{Kind::failed, failure100, 12}},
      {"an HTTP failure is cut to 120", [&](auto& f) { f.probe_results["m1"] = outcome(false, http_failure); }, "m1",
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

TEST(ModelProbeViews, OnlyAnEnabledButtonStartsATestOfTheTrimmedId) {
  const auto press = [](const models::ModelFormState& form, const std::string& id) {
    testing::ViewProbe probe(models_view::view_probe_button(ui::UiLanguage::Chinese, ui::palette_for(0), form, id), {120, 40});
    return probe.press(10, 10);
  };
  auto form = testable_form();
  EXPECT_EQ(press(form, "\u3000m1 "), (std::vector<Message>{msg::ModelProbeStart("m1")}));
  models::begin_model_probe(form, "m2");
  EXPECT_TRUE(press(form, "m1").empty());
  EXPECT_TRUE(press(form, "m2").empty());
  EXPECT_TRUE(press(testable_form(), " ").empty());
}

}  // namespace probe_view_test
}  // namespace veknative::app
