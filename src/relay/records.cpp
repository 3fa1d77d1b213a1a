#include "relay/records.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/base64.hpp"
#include "base/field_reader.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "relay/field_wording.hpp"
#include "relay/json_lookup.hpp"
#include "base/json_writer.hpp"
#include "relay/wire.hpp"

namespace veknative::relay {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::uint64_t unix_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string normalize_base_url(std::string_view text) {
  std::string_view t = base::trim_unicode(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

namespace {

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

fs::path temp_folder() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return (ec || t.empty()) ? fs::path("/tmp") : t;
}

// The base folder, and whether it is the temporary folder.
std::pair<fs::path, bool> relay_base() {
  if (const char* v = non_empty_env("XDG_CONFIG_HOME")) return {fs::path(v), false};
  if (const char* v = non_empty_env("HOME")) return {fs::path(v) / ".config", false};
  if (const char* v = non_empty_env("APPDATA")) return {fs::path(v), false};
  return {temp_folder(), true};
}

// ---- record reading -------------------------------------------------------------------------

constexpr const char* kSessionKeys[] = {"base_url", "username", "token", "saved_at_unix", "expires_at_unix"};
constexpr const char* kCredentialKeys[] = {"base_url",    "host_id",       "agent_token",
                                           "token_epoch", "saved_at_unix", "expires_at_unix"};
constexpr const char* kPrefsKeys[] = {"url", "account", "trusted_host"};

// Asked for after every member present was read: of a member of the wrong kind and a missing one,
// these files report the wrong kind.
void require(base::FieldReader& r, std::initializer_list<const char*> keys) {
  for (const char* key : keys) (void)r.value(key);
}

// ---- record writing -------------------------------------------------------------------------

class PrettyWriter {
 public:
  void str(const char* key, std::string_view v) {
    line(key);
    base::append_json_string(v, out_);
  }
  void u64(const char* key, std::uint64_t v) {
    line(key);
    out_ += std::to_string(v);
  }
  std::string finish() {
    out_ += first_ ? "}" : "\n}";
    if (first_) out_ = "{}";
    return std::move(out_);
  }

 private:
  void line(const char* key) {
    out_ += first_ ? "{\n  " : ",\n  ";
    first_ = false;
    base::append_json_string(key, out_);
    out_ += ": ";
  }
  std::string out_;
  bool first_ = true;
};

Result<std::optional<std::string>, RelayError> read_store_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int e = errno;
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) return std::optional<std::string>{};
    return err(RelayError::io_error(std::error_code(e ? e : EIO, std::generic_category())));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return err(RelayError::io_error(std::error_code(EIO, std::generic_category())));
  std::error_code ec;
  if (fs::is_directory(path, ec)) return err(RelayError::io_error(std::error_code(EISDIR, std::generic_category())));
  return std::optional<std::string>{ss.str()};
}

Result<void, RelayError> write_private(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::path dir = path.parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return err(RelayError::io_error(ec));
  }
  if (int e = base::write_file_whole(path, text, false, 0600); e != 0)
    return err(RelayError::io_error(std::error_code(e, std::generic_category())));
  return {};
}

}  // namespace

fs::path relay_folder() { return relay_base().first / "veknative"; }

fs::path relay_session_path() {
  auto [base, temp] = relay_base();
  fs::path folder = base / "veknative";
  if (temp) folder /= "veknative";
  return folder / "relay.json";
}

fs::path agent_credential_path(const fs::path& session_path) { return session_path.parent_path() / "relay-agent.json"; }

fs::path relay_gui_prefs_path() { return relay_folder() / "relay-gui.json"; }

Result<RelaySession, std::string> parse_relay_session(std::string_view text) {
  const json v = VEK_TRY(base::parse_json_strict(text));
  base::FieldReader r(v, "RelaySession", record_file_wording, kSessionKeys);
  RelaySession s{r.text_or("base_url", ""), r.opt_text("username"), r.text_or("token", ""),
                 r.u64_or("saved_at_unix", 0), r.opt_u64("expires_at_unix")};
  require(r, {"base_url", "token", "saved_at_unix"});
  VEK_TRY(r.finish());
  return s;
}

Result<AgentCredential, std::string> parse_agent_credential(std::string_view text) {
  const json v = VEK_TRY(base::parse_json_strict(text));
  base::FieldReader r(v, "AgentCredential", record_file_wording, kCredentialKeys);
  AgentCredential c{r.text_or("base_url", ""),  r.text_or("host_id", ""),     r.text_or("agent_token", ""),
                    r.u32_or("token_epoch", 1), r.u64_or("saved_at_unix", 0), r.opt_u64("expires_at_unix")};
  require(r, {"base_url", "host_id", "agent_token", "token_epoch", "saved_at_unix"});
  VEK_TRY(r.finish());
  return c;
}

Result<RelayPreferences, std::string> parse_relay_preferences(std::string_view text) {
  const json v = VEK_TRY(base::parse_json_strict(text));
  base::FieldReader r(v, "RelayPreferences", record_file_wording, kPrefsKeys);
  RelayPreferences p{r.text_or("url", ""), r.text_or("account", ""), r.text_or("trusted_host", "")};
  VEK_TRY(r.finish());
  return p;
}

std::string format_relay_session(const RelaySession& s) {
  PrettyWriter w;
  w.str("base_url", s.base_url);
  if (s.username) w.str("username", *s.username);
  w.str("token", s.token);
  w.u64("saved_at_unix", s.saved_at_unix);
  if (s.expires_at_unix) w.u64("expires_at_unix", *s.expires_at_unix);
  return w.finish();
}

std::string format_agent_credential(const AgentCredential& c) {
  PrettyWriter w;
  w.str("base_url", c.base_url);
  w.str("host_id", c.host_id);
  w.str("agent_token", c.agent_token);
  w.u64("token_epoch", c.token_epoch);
  w.u64("saved_at_unix", c.saved_at_unix);
  if (c.expires_at_unix) w.u64("expires_at_unix", *c.expires_at_unix);
  return w.finish();
}

std::string format_relay_preferences(const RelayPreferences& p) {
  PrettyWriter w;
  w.str("url", p.url);
  w.str("account", p.account);
  if (!p.trusted_host.empty()) w.str("trusted_host", p.trusted_host);
  return w.finish();
}

Result<std::optional<RelaySession>, RelayError> read_relay_session(const fs::path& path) {
  auto text = VEK_TRY(read_store_text(path));
  if (!text) return std::optional<RelaySession>{};
  auto s = parse_relay_session(*text);
  if (!s) return err(RelayError::decode(fmt::format("cannot parse relay session at {}: {}", path.string(), s.error())));
  return std::optional<RelaySession>{std::move(*s)};
}

Result<void, RelayError> write_relay_session(const fs::path& path, const RelaySession& s) {
  return write_private(path, format_relay_session(s));
}

Result<std::optional<AgentCredential>, RelayError> read_agent_credential(const fs::path& session_path) {
  fs::path path = agent_credential_path(session_path);
  auto text = VEK_TRY(read_store_text(path));
  if (!text) return std::optional<AgentCredential>{};
  auto c = parse_agent_credential(*text);
  if (!c)
    return err(
        RelayError::decode(fmt::format("cannot parse relay agent credential at {}: {}", path.string(), c.error())));
  return std::optional<AgentCredential>{std::move(*c)};
}

Result<void, RelayError> write_agent_credential(const fs::path& session_path, const AgentCredential& c) {
  return write_private(agent_credential_path(session_path), format_agent_credential(c));
}

Result<void, RelayError> remove_store_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return err(RelayError::io_error(ec));
  return {};
}

Result<std::optional<RelaySession>, RelayError> FileTokenStore::load_session() { return read_relay_session(path_); }
Result<void, RelayError> FileTokenStore::save_session(const RelaySession& s) { return write_relay_session(path_, s); }
Result<void, RelayError> FileTokenStore::clear_session() { return remove_store_file(path_); }
Result<std::optional<AgentCredential>, RelayError> FileTokenStore::load_credential() {
  return read_agent_credential(path_);
}
Result<void, RelayError> FileTokenStore::save_credential(const AgentCredential& c) {
  return write_agent_credential(path_, c);
}
Result<void, RelayError> FileTokenStore::clear_credential() { return remove_store_file(agent_credential_path(path_)); }

namespace {

bool is_loopback_host_of_url(std::string_view url) {
  std::string_view t = base::trim_unicode(url);
  if (t.empty()) return false;
  if (auto p = t.find("://"); p != std::string_view::npos) t.remove_prefix(p + 3);
  t = t.substr(0, t.find('/'));
  std::string_view host;
  if (!t.empty() && t.front() == '[') {
    t.remove_prefix(1);
    host = t.substr(0, t.find(']'));
  } else {
    host = t.substr(0, t.find(':'));
  }
  std::string h = base::ascii_lower(host);
  return h == "::1" || h == "0.0.0.0" || h == "127.0.0.1" || h == "localhost";
}

}  // namespace

namespace {

// A relay store that is there but does not read is named in the log with why, once for each new
// failure (they are read on every start and refresh), and kept as it is. Only the system's reason
// or the record's kind is given: the file's text can hold a token.
void note_unread_store(const fs::path& path, const char* what, const std::optional<RelayError>& error) {
  const std::string subject = path.string();
  if (!error) {
    base::forget_report(subject);
    return;
  }
  const std::string why =
      error->kind == RelayError::Kind::Io ? error->io.message() : fmt::format("not a {} record", what);
  if (base::first_report(subject, why))
    base::logger("VEKNative::relay")
        ->warn("relay: cannot read {}: {}; it is not used and the file is kept", base::log_escape(subject), why);
}

}  // namespace

std::optional<RelayPreferences> read_relay_gui_prefs(const fs::path& path) {
  auto text = read_store_text(path);
  if (!text) note_unread_store(path, "relay preferences", text.error());
  if (!text || !*text) return std::nullopt;
  auto p = parse_relay_preferences(**text);
  note_unread_store(path, "relay preferences", p ? std::nullopt : std::optional(RelayError::decode({})));
  if (!p) return std::nullopt;
  if (is_loopback_host_of_url(p->url)) {
    base::logger("VEKNative::relay::gui")
        ->warn(
            "relay-gui.json 指向回环地址，已回退到正式服务地址（本地调试请用 --relay 参数） configured={} fallback={}",
            base::log_escape(p->url), kDefaultRelayUrl);
    p->url = kDefaultRelayUrl;
  }
  return std::move(*p);
}

RelayPreferences load_relay_gui_prefs() {
  return read_relay_gui_prefs(relay_gui_prefs_path()).value_or(RelayPreferences{});
}

std::optional<RelaySession> load_relay_session(const fs::path& session_path) {
  auto read = read_relay_session(session_path);
  note_unread_store(session_path, "relay session", read ? std::nullopt : std::optional(read.error()));
  if (!read || !*read) return std::nullopt;
  RelaySession& s = **read;
  if (base::trim_unicode(s.token).empty() || expires_within_30s(s.expires_at_unix, unix_now())) return std::nullopt;
  return std::move(s);
}

std::optional<RelayLoginState> load_relay_login_state(const fs::path& prefs_path, const fs::path& session_path) {
  auto prefs = read_relay_gui_prefs(prefs_path);
  if (!prefs) return std::nullopt;
  std::string url = normalize_base_url(prefs->url);
  if (url.empty()) return std::nullopt;
  auto session = load_relay_session(session_path);
  if (!session || !session->username) return std::nullopt;
  std::string_view base = session->base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base != url) return std::nullopt;
  std::string_view user = base::trim_unicode(*session->username);
  if (!ascii_equal_ignore_case(user, base::trim_unicode(prefs->account))) return std::nullopt;
  return RelayLoginState{std::move(url), std::string(user)};
}

std::optional<RelayLoginState> load_relay_login_state() {
  return load_relay_login_state(relay_gui_prefs_path(), relay_session_path());
}

Result<void, std::string> save_relay_gui_prefs(const fs::path& path, const RelayPreferences& p) {
  auto s = base::atomic_write_file(path, format_relay_preferences(p));
  if (!s) return err(std::string(s.error()));
  return {};
}

// ---- tokens ----------------------------------------------------------------------------------

namespace {

// The relay's wording of a base64 fault.
std::string b64_fault_text(const base::Base64Fault& fault) {
  using Kind = base::Base64Fault::Kind;
  switch (fault.kind) {
    case Kind::Padding: return "invalid padding";
    case Kind::Length: return "invalid length";
    case Kind::Symbol: return fmt::format("invalid symbol {}, offset {}", int(fault.symbol), fault.offset);
    case Kind::LastSymbol: return fmt::format("invalid last symbol, offset {}", fault.offset);
  }
  return "invalid padding";
}

std::optional<std::string> b64url_decode(std::string_view s, base::Base64Padding padding) {
  // A padded segment without "=" is read by the unpadded attempt.
  if (padding == base::Base64Padding::Required && (s.empty() || s.back() != '=')) return std::nullopt;
  auto r = base::base64_decode(s, base::Base64Alphabet::Url, padding);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

Result<std::string, std::string> base64_decode(std::string_view text) {
  auto bytes = base::base64_decode(text);
  if (!bytes) return err(b64_fault_text(bytes.error()));
  return std::move(*bytes);
}

namespace {

std::optional<json> segment_payload(std::string_view segment) {
  auto bytes = b64url_decode(segment, base::Base64Padding::None);
  if (!bytes) bytes = b64url_decode(segment, base::Base64Padding::Required);
  if (!bytes) return std::nullopt;
  auto doc = base::parse_json_strict(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::optional<std::uint64_t> segment_exp_claim(std::string_view segment) {
  auto payload = segment_payload(segment);
  if (!payload) return std::nullopt;
  return value_u64(*payload, {"exp"});
}

std::optional<std::uint64_t> token_exp_claim(std::string_view token) {
  auto dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view rest = token.substr(dot + 1);
  return segment_exp_claim(rest.substr(0, rest.find('.')));
}

std::optional<std::string> token_user_claim(std::string_view token) {
  if (token.substr(0, 3) != "v1.") return std::nullopt;
  std::string_view rest = token.substr(3);
  auto payload = segment_payload(rest.substr(0, rest.find('.')));
  if (!payload || !payload->is_object()) return std::nullopt;
  auto it = payload->find("user");
  if (it == payload->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool expires_within_30s(std::optional<std::uint64_t> expires_at, std::uint64_t now) {
  if (!expires_at) return false;
  std::uint64_t soon =
      now > std::numeric_limits<std::uint64_t>::max() - 30 ? std::numeric_limits<std::uint64_t>::max() : now + 30;
  return !(soon < *expires_at);
}

bool credential_matches(const AgentCredential& c, std::string_view base_url, std::string_view host_id,
                        std::uint64_t now) {
  if (base::trim_unicode(c.agent_token).empty()) return false;
  if (c.base_url != normalize_base_url(base_url)) return false;
  if (c.host_id != host_id) return false;
  return !expires_within_30s(c.expires_at_unix, now);
}

AgentCredential new_agent_credential(std::string_view base_url, std::string host_id, std::string agent_token,
                                     std::uint32_t token_epoch) {
  AgentCredential c;
  c.base_url = normalize_base_url(base_url);
  c.host_id = std::move(host_id);
  c.token_epoch = token_epoch;
  c.saved_at_unix = unix_now();
  c.expires_at_unix = token_exp_claim(agent_token);
  if (!c.expires_at_unix) {
    std::string_view t = agent_token;
    c.expires_at_unix = segment_exp_claim(t.substr(0, t.find('.')));
  }
  c.agent_token = std::move(agent_token);
  return c;
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

}  // namespace veknative::relay
