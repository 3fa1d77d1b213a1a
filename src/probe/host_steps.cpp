// The steps that act on the Host as a whole: a workspace of the probe's own, the settings
// schemas and a settings write, and a test model added to a provider.
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "probe/run.hpp"

namespace veknative::probe {

namespace ev = protocol::ev;
namespace cmd = protocol::cmd;
using nlohmann::json;

namespace {

constexpr std::string_view kModelNamespace = "llm-pi-ai";
constexpr std::string_view kPreferredProvider = "norvale";

json test_model() {
  return json{{"id", "probe-model"},
              {"name", "Probe Model"},
              {"contextWindow", 131072},
              {"maxTokens", 8192},
              {"input", json::array({"text"})}};
}

}  // namespace

std::string credential_variable(std::string_view provider_id) {
  std::string out;
  for (std::size_t pos = 0; pos < provider_id.size();) {
    const char32_t c = base::utf8_next(provider_id, pos);
    if (c >= U'a' && c <= U'z')
      out += static_cast<char>(c - U'a' + U'A');
    else if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
      out += static_cast<char>(c);
    else
      out += '_';
  }
  return out + "_PROBE_KEY";
}

const vek::wire::ConfigurableProvider* model_provider(const protocol::ProviderDirectory& directory) {
  for (const auto& p : directory.configurable)
    if (p.provider == kPreferredProvider && p.settings_ns == kModelNamespace) return &p;
  for (const auto& p : directory.configurable)
    if (p.settings_ns == kModelNamespace) return &p;
  return nullptr;
}

const protocol::SettingsNamespaceView* writable_namespace(
    const std::vector<protocol::SettingsNamespaceView>& namespaces) {
  for (const auto& n : namespaces) {
    if (n.value.is_null() || (n.value.is_object() && n.value.empty()) || !n.secrets.empty()) continue;
    return &n;
  }
  return nullptr;
}

void ProbeRun::workspace_step(const protocol::WorkspaceView& w) {
  auto& s = state;
  switch (s.workspace_stage) {
    case WorkspaceProbeStage::NotStarted: {
      if (s.workspace_attempted) return;
      s.workspace_attempted = true;
      std::error_code ec;
      auto dir = std::filesystem::temp_directory_path(ec);
      if (ec) return;
      dir /= fmt::format("{}{}", kWorkspaceFolderPrefix, ::getpid());
      std::filesystem::create_directories(dir, ec);
      if (ec) return;
      auto canonical = std::filesystem::canonical(dir, ec);
      s.requested_path = base::utf8_lossy((ec ? dir : canonical).string());
      line("creating workspace " + s.requested_path);
      send(cmd::CreateWorkspace{s.requested_path});
      s.workspace_stage = WorkspaceProbeStage::AwaitingCreated;
      return;
    }
    case WorkspaceProbeStage::AwaitingCreated:
      if (w.path != s.requested_path) return;
      s.probe_workspace_id = w.workspace_id;
      line(fmt::format("workspace created id={} title={}", w.workspace_id, quote_text(w.title)));
      send(cmd::RenameWorkspace{w.workspace_id, std::string(kRenamedWorkspaceTitle)});
      s.workspace_stage = WorkspaceProbeStage::AwaitingRenamed;
      return;
    case WorkspaceProbeStage::AwaitingRenamed:
      if (w.workspace_id != s.probe_workspace_id) return;
      line(fmt::format("workspace renamed title={}", quote_text(w.title)));
      send(cmd::DeleteWorkspace{w.workspace_id});
      s.workspace_stage = WorkspaceProbeStage::AwaitingRemoved;
      return;
    case WorkspaceProbeStage::AwaitingRemoved: return;
  }
}

void ProbeRun::workspace_removed(const std::string& id) {
  auto& s = state;
  if (!options_.workspace || !s.probe_workspace_id || *s.probe_workspace_id != id || s.workspace_removed) return;
  line("workspace removed id=" + id);
  s.workspace_removed = true;
}

void ProbeRun::settings_steps(const ev::SettingsLoaded& e) {
  auto& s = state;
  const auto& namespaces = e.settings.namespaces;
  if (options_.add_model) s.namespaces = namespaces;
  if (options_.schema)
    for (std::size_t i = 0; i < namespaces.size() && i < 30; ++i)
      line(
          fmt::format("schema ns={} schema={}", namespaces[i].ns, cut_chars(json_to_text(namespaces[i].schema), 1200)));
  if (options_.settings_write && !s.settings_write_sent) {
    if (const auto* n = writable_namespace(namespaces)) {
      line(fmt::format("replacing settings ns={} at revision={}", n->ns, number_text(n->revision)));
      send(cmd::ReplaceSettings{n->ns, n->value, n->revision});
      s.settings_write_sent = true;
    }
  }
}

void ProbeRun::add_model_check() {
  auto& s = state;
  if (!options_.add_model || s.add_model_sent || !s.provider_directory || !s.namespaces) return;
  const auto* provider = model_provider(*s.provider_directory);
  if (!provider) return;
  const protocol::SettingsNamespaceView* ns = nullptr;
  for (const auto& n : *s.namespaces)
    if (n.ns == provider->settings_ns) {
      ns = &n;
      break;
    }
  if (!ns) return;
  const std::string variable = credential_variable(provider->provider);
  std::vector<std::string> base = provider->settings_path;
  if (base.empty()) base = {"providers", provider->provider};
  auto path_with = [&](const char* last) {
    json p = json::array();
    for (const auto& k : base) p.push_back(k);
    p.push_back(last);
    return p;
  };
  std::vector<json> ops{
      json{{"op", "set"}, {"path", path_with("models")}, {"value", json::array({test_model()})}},
      json{{"op", "set"}, {"path", path_with("apiKeyEnv")}, {"value", variable}},
  };
  line(fmt::format("adding {} model(s) to ns={} at revision={} credential={}", 1, ns->ns, number_text(ns->revision),
                   optional_text(quote_text(variable))));
  send(cmd::AddModels{ns->ns, std::move(ops), ns->revision, variable, std::string(kPlaceholderKey)});
  s.add_model_sent = true;
}

}  // namespace veknative::probe
