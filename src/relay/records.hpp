// The three relay files: relay.json (the account session), relay-agent.json (the Host's agent
// credential) and relay-gui.json (the window's relay preferences). Their folder, their readers
// (strict: a repeated key, a missing required key or a wrong type refuses the file) and their
// writers (indented JSON, written whole to a temporary file and renamed; the two files with
// tokens are owner-only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "relay/error.hpp"

namespace veknative::relay {

struct RelaySession {
  std::string base_url;
  std::optional<std::string> username;
  std::string token;
  std::uint64_t saved_at_unix = 0;
  std::optional<std::uint64_t> expires_at_unix;
  friend bool operator==(const RelaySession&, const RelaySession&) = default;
};

struct AgentCredential {
  std::string base_url;
  std::string host_id;
  std::string agent_token;
  std::uint32_t token_epoch = 1;
  std::uint64_t saved_at_unix = 0;
  std::optional<std::uint64_t> expires_at_unix;
  friend bool operator==(const AgentCredential&, const AgentCredential&) = default;
};

struct RelayPreferences {
  std::string url;
  std::string account;
  std::string trusted_host;
  friend bool operator==(const RelayPreferences&, const RelayPreferences&) = default;
};

// The https origin of the relay service the program uses by default (a build setting).
#ifndef VEK_DEFAULT_RELAY_URL
#define VEK_DEFAULT_RELAY_URL "https://relay.norvale.dev"
#endif
inline constexpr const char* kDefaultRelayUrl = VEK_DEFAULT_RELAY_URL;

// Whole seconds since the Unix epoch (0 before it).
std::uint64_t unix_now();
// White space trimmed at both ends, then every trailing "/" removed.
std::string normalize_base_url(std::string_view text);

// "veknative" under the first of XDG_CONFIG_HOME, HOME/.config and APPDATA that is set and not
// empty; else <temp>/veknative. VEK_CONFIG_ROOT is not consulted.
std::filesystem::path relay_folder();
// relay.json in the relay folder; one "veknative" deeper when only the temporary folder is left.
std::filesystem::path relay_session_path();
// relay-agent.json beside a relay.json path.
std::filesystem::path agent_credential_path(const std::filesystem::path& session_path);
std::filesystem::path relay_gui_prefs_path();

// Texts of a reader refusal: "duplicate field `token`", "missing field `host_id`", ...
Result<RelaySession, std::string> parse_relay_session(std::string_view text);
Result<AgentCredential, std::string> parse_agent_credential(std::string_view text);
Result<RelayPreferences, std::string> parse_relay_preferences(std::string_view text);

std::string format_relay_session(const RelaySession& s);
std::string format_agent_credential(const AgentCredential& c);
std::string format_relay_preferences(const RelayPreferences& p);

// A missing file is none; another read failure Io; a refusal Decode "cannot parse {} at {}: {}".
Result<std::optional<RelaySession>, RelayError> read_relay_session(const std::filesystem::path& path);
Result<void, RelayError> write_relay_session(const std::filesystem::path& path, const RelaySession& s);
Result<std::optional<AgentCredential>, RelayError> read_agent_credential(const std::filesystem::path& session_path);
Result<void, RelayError> write_agent_credential(const std::filesystem::path& session_path, const AgentCredential& c);
// Deletes the file; a missing one is success.
Result<void, RelayError> remove_store_file(const std::filesystem::path& path);

// None when absent, unreadable or refused. A loopback `url` becomes kDefaultRelayUrl (warned).
std::optional<RelayPreferences> read_relay_gui_prefs(const std::filesystem::path& path);
RelayPreferences load_relay_gui_prefs();
// relay.json when its token is not blank and it does not expire within 30 s; any failure is none.
std::optional<RelaySession> load_relay_session(const std::filesystem::path& session_path);
// The login the window remembers: relay-gui.json's url and account backed by a usable relay.json
// of the same base URL and (ASCII case aside) account. Gives the url and the session's account.
struct RelayLoginState {
  std::string url;
  std::string account;
  friend bool operator==(const RelayLoginState&, const RelayLoginState&) = default;
};
std::optional<RelayLoginState> load_relay_login_state(const std::filesystem::path& prefs_path,
                                                      const std::filesystem::path& session_path);
std::optional<RelayLoginState> load_relay_login_state();
Result<void, std::string> save_relay_gui_prefs(const std::filesystem::path& path, const RelayPreferences& p);

// What the relay client cycle holds its two credentials through.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual Result<std::optional<RelaySession>, RelayError> load_session() = 0;
  virtual Result<void, RelayError> save_session(const RelaySession& s) = 0;
  virtual Result<void, RelayError> clear_session() = 0;
  virtual Result<std::optional<AgentCredential>, RelayError> load_credential() = 0;
  virtual Result<void, RelayError> save_credential(const AgentCredential& c) = 0;
  virtual Result<void, RelayError> clear_credential() = 0;
};

class FileTokenStore final : public TokenStore {
 public:
  explicit FileTokenStore(std::filesystem::path session_path) : path_(std::move(session_path)) {}
  Result<std::optional<RelaySession>, RelayError> load_session() override;
  Result<void, RelayError> save_session(const RelaySession& s) override;
  Result<void, RelayError> clear_session() override;
  Result<std::optional<AgentCredential>, RelayError> load_credential() override;
  Result<void, RelayError> save_credential(const AgentCredential& c) override;
  Result<void, RelayError> clear_credential() override;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Token claims: `exp` of the payload (second segment), `exp` of one segment, and `user` of a
// "v1." token. Any decoding failure gives none.
std::optional<std::uint64_t> token_exp_claim(std::string_view token);
// Standard base64 (with "+" and "/") with canonical padding; the error names the fault.
Result<std::string, std::string> base64_decode(std::string_view text);
std::optional<std::uint64_t> segment_exp_claim(std::string_view segment);
std::optional<std::string> token_user_claim(std::string_view token);

// now + 30 s saturating, compared with an expiry.
bool expires_within_30s(std::optional<std::uint64_t> expires_at, std::uint64_t now);
bool credential_matches(const AgentCredential& c, std::string_view base_url, std::string_view host_id,
                        std::uint64_t now);
AgentCredential new_agent_credential(std::string_view base_url, std::string host_id, std::string agent_token,
                                     std::uint32_t token_epoch);
// Same length, equal bytes after mapping A-Z to a-z.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b);

}  // namespace veknative::relay
