// The AI troubleshooter's answer: one JSON object in the shape of the built-in help, read
// leniently (a code fence or words around the object are tolerated) and shown in the failure
// dialog in place of the built-in help.
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/git/payloads.hpp"
#include "app/git/texts.hpp"
#include "base/log.hpp"
#include "app/git/update.hpp"
#include "ui/helpers.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/git.hpp"

namespace veknative::app::git {

namespace {

using nlohmann::json;

std::optional<json> answer_object(const std::string& text) {
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  json doc = json::parse(text.substr(open, close - open + 1), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  return doc;
}

std::string string_at(const json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> strings_at(const json& doc, const char* key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

bool flag_at(const json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void log_host_lacks_completions(std::string_view words) {
  static const auto log = base::logger("VEKNative::git");
  log->warn("the Host offers no AI writing: {}", base::log_escape(words));
}

void diagnosis_answered(GitSlice& g, const std::string& purpose, const std::string& text, bool failed,
                        bool unknown_method) {
  if (!g.git_failure_dialog) return;
  const std::string serial = purpose.substr(std::min(purpose.size(), kDiagnosisPurpose.size()));
  if (serial != std::to_string(g.diagnosis_serial)) return;
  auto& d = *g.git_failure_dialog;
  if (!d.diagnosis_pending) return;
  d.diagnosis_pending = false;
  if (failed && unknown_method) {
    d.diagnosis_error =
        NoticeText(ui::text_key::AIDiagnosisFailedReason).with("reason", ui::text_key::HostOffersNoAIWriting);
    return;
  }
  if (failed) {
    const std::string why = ui::truncate_chars(::veknative::git::redact_url_userinfo(text), 180);
    d.diagnosis_error = NoticeText(ui::text_key::AIDiagnosisFailedReason, {{"reason", why}});
    return;
  }
  auto doc = answer_object(text);
  const std::string cause = doc ? string_at(*doc, "cause") : std::string();
  const std::string explanation = doc ? string_at(*doc, "explanation") : std::string();
  if (!doc || (cause.empty() && explanation.empty())) {
    d.diagnosis_error = NoticeText(ui::text_key::AIAnswerCouldNot);
    return;
  }
  ::veknative::git::GitFailureHelp help;
  help.title = cause;
  help.explanation = explanation;
  help.steps = strings_at(*doc, "steps");
  help.commands = strings_at(*doc, "commands");
  help.needs_credentials = flag_at(*doc, "needs_credentials");
  help.suggest_ssh = flag_at(*doc, "suggest_ssh");
  help.needs_upstream = flag_at(*doc, "needs_upstream");
  d.ai_help = std::move(help);
  d.diagnosis_error.reset();
}

void diagnosis_answered(GitSlice& state, const CompletionAnswer& answer) {
  if (answer.failed && answer.unknown_method) {
    log_host_lacks_completions(answer.text);
    diagnosis_answered(state, answer.purpose, {}, true, true);
    return;
  }
  diagnosis_answered(state, answer.purpose, answer.text, answer.failed);
}

void summary_answered(GitSlice&, EffectSink& effects, const CompletionAnswer& answer) {
  effects.post(msg::GitChangeSummary(ChangeSummaryAnswer{answer.text, answer.failed, answer.unknown_method}));
}

}  // namespace veknative::app::git
