#include "host/host_info.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/http_status.hpp"
#include "host/tools.hpp"
#include "net/http_client.hpp"

namespace veknative::host {
namespace {

// The text between double quotes with backslash escapes for quotes, backslashes and controls.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

HostInfoReport build_host_info() {
  HostInfoReport r;
  r.supported_host = supported_host_range();
  HostTools tools = discover_host_tools();
  if (tools.checkout) {
    CheckoutRecord c;
    c.path = tools.checkout->string();
    c.version = checkout_package_version(*tools.checkout);
    c.commit = git_short_commit(*tools.checkout);
    r.checkout = c;
  }
  auto entries = npx_cache_entries();
  auto newest = newest_npx_entry(entries);
  std::vector<std::string> versions;
  for (const auto& e : entries) versions.push_back(e.version);
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  if (!versions.empty() || tools.npx) {
    NpxRecord n;
    if (newest) {
      n.cached_version = newest->version;
      n.path = newest->manifest.string();
    }
    n.cached_versions = versions;
    r.npx = n;
  }
  if (launch_method_available(tools, LaunchMethod::Checkout)) {
    r.launch_method = "source checkout";
    r.host = checkout_host_record(*tools.checkout);
  } else if (launch_method_available(tools, LaunchMethod::Managed)) {
    r.launch_method = "managed install";
    r.host = host_version_summary();
  } else if (launch_method_available(tools, LaunchMethod::Npx)) {
    r.launch_method = "npx";
    r.host = host_version_summary();
  }
  r.compat = std::string(host_compat_text(r.host ? host_version_compat(r.host->version) : HostCompat::Unknown));
  if (tools.node && tools.node_version) r.node = tools.node_version;
  return r;
}

std::pair<std::string, std::optional<std::string>> dist_tag_freshness(const std::optional<ParsedVersion>& installed,
                                                                      const std::map<std::string, std::string>& tags) {
  auto it = tags.find("latest");
  if (it == tags.end()) return {"unknown", "no latest dist-tag"};
  auto latest = parse_version(it->second);
  if (!latest) return {"unknown", "latest dist-tag " + debug_quoted(it->second) + " is not a version"};
  if (latest->pre) return {"unknown", "latest is a pre-release (" + version_text(*latest) + "); ignored"};
  if (!installed) return {"unknown", "Host version unknown"};
  if (version_precedence(*latest, *installed) > 0) return {"newer", std::nullopt};
  return {"up-to-date", std::nullopt};
}

Result<HostInfoReport> collect_host_info(bool remote, const HostInfoSettings& settings) {
  HostInfoReport report = build_host_info();
  if (!remote) return report;

  std::string base = settings.registry_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  net::HttpRequest request;
  request.url = base + "/-/package/@norvale-ai%2Fvek/dist-tags";
  net::HttpCall call;
  call.total_timeout = settings.timeout;
  call.max_body = std::size_t{1} << 20;  // a dist-tags object is a few hundred bytes
  auto sent = net::HttpClient({"veknative/" + std::string(kAgentVersion), {}, std::nullopt}).send(request, call);
  if (!sent) return err(fmt::format("error sending request for url ({}): {}", request.url, sent.error().text));
  if (sent->status < 200 || sent->status > 299)
    return err("dist-tags request answered " + http_status_text(sent->status));
  const std::string& body = sent->body;
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return err(std::string("error decoding response body: expected JSON"));

  RemoteRecord rr;
  if (j.is_object())
    for (auto it = j.begin(); it != j.end(); ++it)
      if (it.value().is_string()) rr.dist_tags[it.key()] = it.value().get<std::string>();
  std::optional<ParsedVersion> installed;
  if (report.host && report.host->version) installed = parse_version(*report.host->version);
  auto [fresh, note] = dist_tag_freshness(installed, rr.dist_tags);
  rr.freshness = fresh;
  rr.note = note;
  if (auto it = rr.dist_tags.find("latest"); it != rr.dist_tags.end())
    if (auto v = parse_version(it->second); v && !v->pre) rr.latest_release = version_text(*v);
  report.remote = rr;
  return report;
}

std::string host_info_json(const HostInfoReport& r) {
  using oj = nlohmann::ordered_json;
  oj j;
  j["client_version"] = r.client_version;
  j["supported_host"] = r.supported_host;
  if (r.launch_method) j["launch_method"] = *r.launch_method;
  if (r.node) j["node"] = *r.node;
  if (r.checkout) {
    oj c;
    c["path"] = r.checkout->path;
    if (r.checkout->version) c["version"] = *r.checkout->version;
    if (r.checkout->commit) c["commit"] = *r.checkout->commit;
    j["checkout"] = c;
  }
  if (r.npx) {
    oj n = oj::object();
    if (r.npx->cached_version) n["cached_version"] = *r.npx->cached_version;
    if (r.npx->path) n["path"] = *r.npx->path;
    n["cached_versions"] = r.npx->cached_versions;
    j["npx"] = n;
  }
  if (r.host) j["host"] = oj::parse(host_version_record_json(*r.host));
  j["compat"] = r.compat;
  if (r.remote) {
    oj rm;
    oj tags = oj::object();
    for (const auto& [k, v] : r.remote->dist_tags) tags[k] = v;
    rm["dist_tags"] = tags;
    if (r.remote->latest_release) rm["latest_release"] = *r.remote->latest_release;
    rm["freshness"] = r.remote->freshness;
    if (r.remote->note) rm["note"] = *r.remote->note;
    j["remote"] = rm;
  }
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veknative::host
