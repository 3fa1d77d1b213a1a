// Records read from Host frame text end to end: the text-level faults of a frame (lone
// surrogates, invalid UTF-8, deep nesting, trailing garbage) seen through each family's reader.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vek/wire/host_json.hpp"
#include "vek/wire/records/models.hpp"
#include "vek/wire/records/plugins.hpp"
#include "vek/wire/records/presets.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/records/settings.hpp"
#include "vek/wire/records/workspace.hpp"

namespace vek::wire {
namespace {

using Probe = std::function<std::string(nlohmann::json)>;

// The reader's outcome as one text: the probed member, or the error text.
template <class Reader, class Member>
Probe probe(Reader reader, Member member) {
  return [reader, member](nlohmann::json v) -> std::string {
    auto r = reader(std::move(v));
    return r.ok() ? "ok " + member(r.value()) : r.error();
  };
}

std::string deep(int levels) {
  return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

struct FrameCase {
  const char* family;
  Probe probe;
  std::string text;
  std::string expected;  // "undecodable" when the frame text yields no value
};

TEST(RecordFrames, TextFaultsReachEveryFamilyTheSameWay) {
  const std::string fffd = "\xef\xbf\xbd";
  auto session = probe(read_session_summary, [](const SessionSummary& s) { return s.session_id; });
  auto workspace = probe(read_workspace_view, [](const WorkspaceView& w) { return w.title; });
  auto presets = probe(read_agent_preset_row, [](const AgentPresetRow& r) { return r.id; });
  auto settings = probe(read_settings_namespace_view, [](const SettingsNamespaceView& v) { return v.ns; });
  auto models = probe(read_model_catalog, [](const ModelCatalog& c) { return c.default_.model; });
  auto providers = probe(read_configurable_provider, [](const ConfigurableProvider& p) { return p.provider; });
  auto plugins = probe(read_bundle_info, [](const BundleInfo& b) { return b.name; });

  const FrameCase cases[] = {
      {"session", session, R"({"sessionId":"a\ud800b"})", "ok a" + fffd + "b"},
      {"session", session, "{\"sessionId\":\"a\xc3\"}", "undecodable"},
      {"session", session, R"({"sessionId":"a"} {})", "undecodable"},
      {"session", session, R"({"sessionId":"a","x":)" + deep(127) + "}", "ok a"},
      {"session", session, R"({"sessionId":"a","x":)" + deep(128) + "}", "undecodable"},
      {"session", session, R"({"sessionId":"a","sessionId":"b"})", "ok b"},
      {"workspace", workspace, R"({"workspaceId":"w","title":"\udc00"})", "ok " + fffd},
      {"workspace", workspace, R"({"workspaceId":"w","title":"T"}])", "undecodable"},
      {"workspace", workspace, R"({"workspaceId":"w"})", "missing field `title`"},
      {"presets", presets, R"({"id":"\ud83d\ude00"})", "ok \xf0\x9f\x98\x80"},
      {"presets", presets, "{\"id\":\"\xff\"}", "undecodable"},
      {"settings", settings, R"({"ns":"n\ud800","value":)" + deep(127) + "}", "ok n" + fffd},
      {"settings", settings, R"({"ns":"n","value":)" + deep(128) + "}", "undecodable"},
      {"models", models, R"({"default":{"model":"\ud800\ud800\udc00"}})", "ok " + fffd + "\xf0\x90\x80\x80"},
      {"models", models, R"({"default":{"model":"m"}}x)", "undecodable"},
      {"providers", providers, R"({"provider":"p","defaultBaseUrl":"\ud800"})", "ok p"},
      {"providers", providers, R"({"provider":"p","defaultBaseUrl":"u","defaultBaseURL":"v"})",
       "duplicate field `defaultBaseURL`"},
      {"plugins", plugins, R"({"name":"\\ud800"})", "ok \\ud800"},
      {"plugins", plugins, R"({"name":"\ud800",})", "undecodable"},
      {"plugins", plugins, R"({"meta":{"title":{"en":"\udfff"}}})", "ok "},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto value = decode_host_frame(c.text);
    (void)::testing::internal::GetCapturedStderr();
    std::string got = value ? c.probe(std::move(*value)) : "undecodable";
    EXPECT_EQ(got, c.expected) << c.family << ": " << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace vek::wire
