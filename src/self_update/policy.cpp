#include "self_update/policy.hpp"

#include <set>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "net/http_client.hpp"
#include "self_update/text.hpp"

namespace veknative::self_update {

using nlohmann::json;

std::string_view usage_event_text(UpdateUsageEvent event) {
  return event == UpdateUsageEvent::Install ? "install" : "download";
}

Result<std::string, UpdateError> update_service_url(std::string_view server, std::string_view route) {
  VEK_TRY_OR(std::string checked, parse_service_url(server, "update server URL"),
             [](UpdateError e) { return err(std::move(e)); });
  boost::urls::url u(checked);
  std::string path(u.encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  u.set_encoded_path(path + std::string(route));
  u.remove_query();
  u.remove_fragment();
  return std::string(u.buffer());
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string, UpdateError> policy_request_url(const UpdateSettings& settings) {
  VEK_TRY_OR(std::string base, update_service_url(settings.server, "/p/app_update_plugin/policy/get"),
             [](UpdateError e) { return err(std::move(e)); });
  return fmt::format("{}?app={}&channel={}&current_version={}&platform={}", base, form_encode(kAppId),
                     form_encode(settings.channel), form_encode(settings.current_version),
                     form_encode(platform_text(settings.platform)));
}

Result<std::string, UpdateError> track_update_event_url(const UpdateSettings& settings) {
  return update_service_url(settings.server, "/p/app_update_plugin/stats/track");
}

namespace {

// Which record an object of the answer is, for the duplicate-member rule.
enum class Record { Envelope, Data, Latest, Other };

bool listed(Record r, const std::string& key) {
  static const std::set<std::string> envelope{"ok", "code", "data", "message"};
  static const std::set<std::string> data{"decision", "check_interval_secs", "latest"};
  static const std::set<std::string> latest{"id", "version", "download_url", "changelog", "published_at"};
  switch (r) {
    case Record::Envelope: return envelope.count(key) != 0;
    case Record::Data: return data.count(key) != 0;
    case Record::Latest: return latest.count(key) != 0;
    case Record::Other: return false;
  }
  return false;
}

struct Level {
  Record record = Record::Other;
  std::set<std::string> seen;
  std::string last_key;
};

// The value of a member that may be absent or null; a fault text for one of the wrong type.
struct Reader {
  std::string fault;

  const json* get(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
  }
  std::optional<std::string> text(const json& object, const char* key) {
    const json* v = get(object, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) {
      fault = fmt::format("{} must be a string or null", key);
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  const json* object(const json& parent, const char* key) {
    const json* v = get(parent, key);
    if (v != nullptr && !v->is_object()) {
      fault = fmt::format("{} must be an object or null", key);
      return nullptr;
    }
    return v;
  }
};

// Whether reading failed: the fault text; else the filled outcome or the refusal parts.
struct Envelope {
  bool ok = false;
  std::optional<std::string> code, message;
  bool has_data = false;
  std::optional<std::string> decision;
  std::optional<std::uint64_t> interval;
  bool has_latest = false;
  std::optional<std::string> id, version, download_url, changelog;
  std::optional<std::int64_t> published_at;
};

Result<Envelope, std::string> read_envelope(std::string_view body) {
  std::vector<Level> stack;
  std::string duplicate;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: {
        Record r = Record::Other;
        if (stack.empty()) {
          r = Record::Envelope;
        } else if (stack.back().record == Record::Envelope && stack.back().last_key == "data") {
          r = Record::Data;
        } else if (stack.back().record == Record::Data && stack.back().last_key == "latest") {
          r = Record::Latest;
        }
        stack.push_back(Level{r, {}, {}});
        break;
      }
      case json::parse_event_t::array_start: stack.push_back(Level{}); break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case json::parse_event_t::key: {
        if (stack.empty()) break;
        Level& top = stack.back();
        top.last_key = parsed.is_string() ? parsed.get<std::string>() : std::string();
        if (listed(top.record, top.last_key) && !top.seen.insert(top.last_key).second && duplicate.empty())
          duplicate = top.last_key;
        break;
      }
      case json::parse_event_t::value: break;
    }
    return true;
  };
  json root;
  try {
    root = json::parse(body, cb);
  } catch (const json::exception& e) {
    return err(json_reason(e));
  }
  if (!duplicate.empty()) return err(fmt::format("duplicate field `{}`", duplicate));
  if (!root.is_object()) return err(std::string("the answer is not an object"));

  Envelope env;
  Reader rd;
  auto ok = root.find("ok");
  if (ok == root.end()) return err(std::string("missing field `ok`"));
  if (!ok->is_boolean()) return err(std::string("ok must be a boolean"));
  env.ok = ok->get<bool>();
  env.code = rd.text(root, "code");
  env.message = rd.text(root, "message");
  const json* data = rd.object(root, "data");
  if (data != nullptr) {
    env.has_data = true;
    env.decision = rd.text(*data, "decision");
    if (const json* v = rd.get(*data, "check_interval_secs")) {
      if (v->is_number_unsigned()) {
        env.interval = v->get<std::uint64_t>();
      } else {
        rd.fault = "check_interval_secs must be a non-negative integer";
      }
    }
    const json* latest = rd.object(*data, "latest");
    if (latest != nullptr) {
      env.has_latest = true;
      env.id = rd.text(*latest, "id");
      env.version = rd.text(*latest, "version");
      env.download_url = rd.text(*latest, "download_url");
      env.changelog = rd.text(*latest, "changelog");
      if (const json* v = rd.get(*latest, "published_at")) {
        if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
          env.published_at = v->get<std::int64_t>();
        } else if (v->is_number_integer() && !v->is_number_unsigned()) {
          env.published_at = v->get<std::int64_t>();
        } else {
          rd.fault = "published_at must be a signed 64-bit integer";
        }
      }
    }
  }
  if (!rd.fault.empty()) return err(std::move(rd.fault));
  return env;
}

bool blank(std::string_view s) { return base::trim_unicode(s).empty(); }

}  // namespace

Result<UpdateOutcome, UpdateError> parse_update_answer(int status, std::string_view body) {
  const bool success = status >= 200 && status <= 299;
  auto read = read_envelope(body);
  if (!read) {
    if (success) return err(UpdateError::invalid(fmt::format("invalid policy response: {}", read.error())));
    return err(UpdateError::network(fmt::format("HTTP {} with a non-JSON body", status)));
  }
  const Envelope& env = *read;
  if (!env.ok) {
    std::string code = env.code && !blank(*env.code) ? *env.code : std::string("UNKNOWN");
    std::string message = env.message ? *env.message : fmt::format("HTTP {}", status);
    return err(UpdateError::service(std::move(code), std::move(message)));
  }
  if (!success) return err(UpdateError::network(fmt::format("unexpected HTTP status {}", status)));
  if (!env.has_data) return err(UpdateError::invalid("response has no data object"));
  UpdateOutcome out;
  out.check_interval_secs = env.interval;
  std::string decision = base::ascii_lower(base::trim_unicode(env.decision.value_or("")));
  ReleaseMode mode;
  if (decision == "notify") {
    mode = ReleaseMode::Notify;
  } else if (decision == "voluntary") {
    mode = ReleaseMode::Voluntary;
  } else if (decision == "force") {
    mode = ReleaseMode::Force;
  } else {
    return out;
  }
  if (!env.has_latest) return out;
  std::string version(base::trim_unicode(env.version.value_or("")));
  if (version.empty()) return err(UpdateError::invalid("latest.version is missing or empty"));
  ManifestRelease rel;
  rel.version = std::move(version);
  rel.version_id = std::string(base::trim_unicode(env.id.value_or("")));
  rel.download_url = std::string(base::trim_unicode(env.download_url.value_or("")));
  if (env.changelog) rel.changelog = changelog_text(*env.changelog);
  rel.published_at = env.published_at;
  rel.mode = mode;
  // An installer that would come over plain http from another machine is not offered: this source
  // publishes no digest, so the transport is all that vouches for the file.
  if (!rel.download_url.empty() && !check_download_url(rel.download_url)) {
    auto parsed = boost::urls::parse_uri(rel.download_url);
    if (parsed && base::ascii_lower(parsed->scheme()) == "http") return out;
  }
  out.release = std::move(rel);
  return out;
}

std::string usage_event_body(UpdateUsageEvent event, std::string_view version_id) {
  json body = json::object();
  body["event"] = usage_event_text(event);
  body["version_id"] = version_id;
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void track_update_event(const UpdateSettings& settings, UpdateUsageEvent event, std::string_view version_id) {
  if (settings.source != UpdateSource::Plugin || blank(version_id)) return;
  auto url = track_update_event_url(settings);
  if (!url) return;
  net::HttpClient client = update_http_client(settings);
  net::HttpRequest req;
  req.method = "POST";
  req.url = *url;
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = usage_event_body(event, version_id);
  net::HttpCall call;
  call.connect_timeout = std::chrono::seconds(5);
  call.total_timeout = std::chrono::seconds(5);
  call.max_body = kMaxCheckBody;
  (void)client.send(req, call);
}

}  // namespace veknative::self_update
