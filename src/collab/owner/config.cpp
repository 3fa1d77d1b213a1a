#include "collab/owner/config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "collab/common/field_wording.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

std::string_view tier_text(Tier t) { return t == Tier::Write ? "write" : "read"; }
std::string_view precheck_text(Precheck p) {
  switch (p) {
    case Precheck::Off: return "off";
    case Precheck::Strict: return "strict";
    case Precheck::Advise: break;
  }
  return "advise";
}
std::optional<Tier> tier_from_text(std::string_view text) {
  if (text == "read") return Tier::Read;
  if (text == "write") return Tier::Write;
  return std::nullopt;
}
std::optional<Precheck> precheck_from_text(std::string_view text) {
  if (text == "off") return Precheck::Off;
  if (text == "advise") return Precheck::Advise;
  if (text == "strict") return Precheck::Strict;
  return std::nullopt;
}

CollabConfig default_collab_config() { return CollabConfig{}; }

std::string normalize_webhook_format(std::string_view text) {
  const std::string t = base::ascii_lower(base::trim_unicode(text));
  if (t == "feishu" || t == "slack") return t;
  return "generic";
}

namespace {

template <class T>
void clamp_to(T& v, T lo, T hi) {
  v = std::clamp(v, lo, hi);
}
template <class T>
void at_least_one_at_most(T& v, T hi) {
  if (v == 0) v = 1;
  if (v > hi) v = hi;
}

// Trimmed; absent when then empty or not an http(s) address.
void keep_http_address(std::optional<std::string>& v) {
  if (!v) return;
  std::string t(base::trim_unicode(*v));
  if (t.empty() || !(t.rfind("https://", 0) == 0 || t.rfind("http://", 0) == 0)) {
    v.reset();
    return;
  }
  *v = std::move(t);
}

}  // namespace

void normalize_collab_config(CollabConfig& c) {
  auto& s = c.security;
  clamp_to<std::uint64_t>(s.passcode_length, kShortestPasscode, kLongestPasscode);
  // A passcode is checked by its ASCII letters and digits alone (what a guest types around them is
  // dropped), so an alphabet with any other character draws codes that check as less than they are:
  // one of Arabic letters would check as empty and let any guess in.
  const bool typable = std::ranges::all_of(s.passcode_alphabet, [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
  });
  if (!typable || base::utf8_count(s.passcode_alphabet) < 16) s.passcode_alphabet = kDefaultPasscodeAlphabet;
  clamp_to<std::uint32_t>(s.lockout_attempts, 3, 20);
  clamp_to<std::uint64_t>(s.lockout_seconds, 5, 600);
  clamp_to<std::uint64_t>(c.images.max_bytes, 32768, 2097152);
  at_least_one_at_most<std::uint64_t>(c.images.max_per_message, 4);
  auto& l = c.limits;
  at_least_one_at_most<std::uint64_t>(l.max_spaces, 20);
  at_least_one_at_most<std::uint64_t>(l.max_guests, 32);
  at_least_one_at_most<std::uint32_t>(l.prompts_per_minute, 60);
  clamp_to<std::uint64_t>(l.max_message_chars, 1000, 100000);
  at_least_one_at_most<std::uint64_t>(l.max_queue, 500);
  at_least_one_at_most<std::uint64_t>(l.max_queue_per_guest, l.max_queue);
  auto& d = c.defaults;
  at_least_one_at_most<std::uint64_t>(d.max_guests, l.max_guests);
  clamp_to<std::uint32_t>(d.ttl_minutes, 5, 1440);
  if (d.tier == Tier::Write) d.allow_full_access = false;
  clamp_to<std::uint64_t>(c.merge.check_timeout_secs, 5, 3600);
  auto& n = c.notifications;
  n.format = normalize_webhook_format(n.format);
  at_least_one_at_most<std::uint32_t>(n.max_attempts, 5);
  n.secret = std::string(base::trim_unicode(n.secret));
  keep_http_address(n.webhook_url);
  if (c.merge.check_command) {
    std::string t(base::trim_unicode(*c.merge.check_command));
    if (t.empty())
      c.merge.check_command.reset();
    else
      c.merge.check_command = std::move(t);
  }
  if (c.lan.port == 0) c.lan.port = kDefaultLanPort;
  if (base::trim_unicode(c.lan.bind).empty()) c.lan.bind = "0.0.0.0";
  if (auto& jb = c.remote.join_base) {
    std::string t(base::trim_unicode(*jb));
    while (!t.empty() && t.back() == '/') t.pop_back();
    if (t.empty() || !(t.rfind("https://", 0) == 0 || t.rfind("http://", 0) == 0))
      jb.reset();
    else
      *jb = std::move(t);
  }
}

fs::path collab_config_path() { return base::config_root() / "collab.json"; }

namespace {

// Reads each section from its object; a missing key keeps the default.
Status read_sections(const json& root, CollabConfig& c) {
  static constexpr std::string_view kTiers[] = {"read", "write"};
  static constexpr std::string_view kPrechecks[] = {"off", "advise", "strict"};
  FieldReader top(root, "CollabConfig", struct_wording);
  c.enabled = top.boolean_or("enabled", c.enabled);
  const auto section = [&](const char* key, const char* name, auto&& fill) {
    const json* v = top.find(key);
    if (!v) return;
    FieldReader r(*v, name, struct_wording);
    fill(r);
    if (auto st = r.finish(); !st) top.fail(st.error());
  };
  section("lan", "LanConfig", [&](FieldReader& r) {
    c.lan.enabled = r.boolean_or("enabled", c.lan.enabled);
    c.lan.port = r.u16_or("port", c.lan.port);
    c.lan.bind = r.text_or("bind", std::move(c.lan.bind));
  });
  section("remote", "RemoteConfig", [&](FieldReader& r) {
    c.remote.enabled = r.boolean_or("enabled", c.remote.enabled);
    c.remote.join_base = r.opt_text("joinBase");
  });
  section("defaults", "Defaults", [&](FieldReader& r) {
    auto& d = c.defaults;
    if (auto tier = r.word_or("tier", kTiers)) d.tier = tier_from_text(kTiers[*tier]).value_or(d.tier);
    d.ttl_minutes = r.u32_or("ttlMinutes", d.ttl_minutes);
    d.max_guests = r.u64_or("maxGuests", d.max_guests);
    d.allow_stop = r.boolean_or("allowStop", d.allow_stop);
    d.allow_full_access = r.boolean_or("allowFullAccess", d.allow_full_access);
    if (auto pre = r.word_or("precheck", kPrechecks))
      d.precheck = precheck_from_text(kPrechecks[*pre]).value_or(d.precheck);
  });
  section("images", "ImageConfig", [&](FieldReader& r) {
    c.images.max_bytes = r.u64_or("maxBytes", c.images.max_bytes);
    c.images.max_per_message = r.u64_or("maxPerMessage", c.images.max_per_message);
  });
  section("limits", "Limits", [&](FieldReader& r) {
    auto& l = c.limits;
    l.max_spaces = r.u64_or("maxSpaces", l.max_spaces);
    l.max_guests = r.u64_or("maxGuests", l.max_guests);
    l.prompts_per_minute = r.u32_or("promptsPerMinute", l.prompts_per_minute);
    l.max_message_chars = r.u64_or("maxMessageChars", l.max_message_chars);
    l.max_queue = r.u64_or("maxQueue", l.max_queue);
    l.max_queue_per_guest = r.u64_or("maxQueuePerGuest", l.max_queue_per_guest);
  });
  section("security", "Security", [&](FieldReader& r) {
    auto& s = c.security;
    s.passcode_length = r.u64_or("passcodeLength", s.passcode_length);
    s.passcode_alphabet = r.text_or("passcodeAlphabet", std::move(s.passcode_alphabet));
    s.lockout_attempts = r.u32_or("lockoutAttempts", s.lockout_attempts);
    s.lockout_seconds = r.u64_or("lockoutSeconds", s.lockout_seconds);
    s.redact = r.boolean_or("redact", s.redact);
    s.keep_links_after_restart = r.boolean_or("keepLinksAfterRestart", s.keep_links_after_restart);
  });
  section("audit", "AuditConfig", [&](FieldReader& r) {
    c.audit.enabled = r.boolean_or("enabled", c.audit.enabled);
    c.audit.max_bytes = r.u64_or("maxBytes", c.audit.max_bytes);
  });
  section("merge", "MergeConfig", [&](FieldReader& r) {
    c.merge.check_command = r.opt_text("checkCommand");
    c.merge.check_timeout_secs = r.u64_or("checkTimeoutSecs", c.merge.check_timeout_secs);
  });
  section("notifications", "Notifications", [&](FieldReader& r) {
    auto& n = c.notifications;
    n.webhook_url = r.opt_text("webhookUrl");
    n.on_merge = r.boolean_or("onMerge", n.on_merge);
    n.on_conflict = r.boolean_or("onConflict", n.on_conflict);
    n.format = r.text_or("format", std::move(n.format));
    n.secret = r.text_or("secret", std::move(n.secret));
    n.max_attempts = r.u32_or("maxAttempts", n.max_attempts);
  });
  section("files", "FilesConfig",
          [&](FieldReader& r) { c.files.reuse_rooms = r.boolean_or("reuseRooms", c.files.reuse_rooms); });
  section("terminal", "TerminalConfig",
          [&](FieldReader& r) { c.terminal.enabled = r.boolean_or("enabled", c.terminal.enabled); });
  return top.finish();
}

}  // namespace

Result<CollabConfig, Error> load_collab_config_at(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int e = errno;
    std::error_code ec;
    if (e == ENOENT || (!fs::exists(path, ec) && !ec)) return default_collab_config();
    return Err<Error>{Error(fmt::format("read {}: {}", path.string(), std::strerror(e)))};
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return Err<Error>{Error(fmt::format("read {}: {}", path.string(), std::strerror(errno)))};
  const std::string bytes = buf.str();
  const auto parse_error = [&](std::string cause) {
    return Err<Error>{Error(fmt::format("parse {}", path.string()), {base::json_error_in_words(cause)})};
  };
  // The reader skips a byte-order mark; the file must not begin with one.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return parse_error("expected value at line 1 column 1 (byte-order mark)");
  auto doc = base::parse_json_strict(bytes);
  if (!doc) return parse_error(doc.error());
  CollabConfig c = default_collab_config();
  if (auto st = read_sections(*doc, c); !st) return parse_error(st.error());
  normalize_collab_config(c);
  return c;
}

Result<CollabConfig, Error> load_collab_config() { return load_collab_config_at(collab_config_path()); }

std::string encode_collab_config(const CollabConfig& c) {
  const auto opt = [](const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); };
  ordered o;
  o["enabled"] = c.enabled;
  o["lan"] = {{"enabled", c.lan.enabled}, {"port", c.lan.port}, {"bind", c.lan.bind}};
  o["remote"] = {{"enabled", c.remote.enabled}, {"joinBase", opt(c.remote.join_base)}};
  const auto& d = c.defaults;
  o["defaults"] = {{"tier", tier_text(d.tier)},
                   {"ttlMinutes", d.ttl_minutes},
                   {"maxGuests", d.max_guests},
                   {"allowStop", d.allow_stop},
                   {"allowFullAccess", d.allow_full_access},
                   {"precheck", precheck_text(d.precheck)}};
  o["images"] = {{"maxBytes", c.images.max_bytes}, {"maxPerMessage", c.images.max_per_message}};
  const auto& l = c.limits;
  o["limits"] = {{"maxSpaces", l.max_spaces},
                 {"maxGuests", l.max_guests},
                 {"promptsPerMinute", l.prompts_per_minute},
                 {"maxMessageChars", l.max_message_chars},
                 {"maxQueue", l.max_queue},
                 {"maxQueuePerGuest", l.max_queue_per_guest}};
  const auto& s = c.security;
  o["security"] = {{"passcodeLength", s.passcode_length},
                   {"passcodeAlphabet", s.passcode_alphabet},
                   {"lockoutAttempts", s.lockout_attempts},
                   {"lockoutSeconds", s.lockout_seconds},
                   {"redact", s.redact},
                   {"keepLinksAfterRestart", s.keep_links_after_restart}};
  o["audit"] = {{"enabled", c.audit.enabled}, {"maxBytes", c.audit.max_bytes}};
  o["merge"] = {{"checkCommand", opt(c.merge.check_command)}, {"checkTimeoutSecs", c.merge.check_timeout_secs}};
  const auto& n = c.notifications;
  o["notifications"] = {{"webhookUrl", opt(n.webhook_url)},
                        {"onMerge", n.on_merge},
                        {"onConflict", n.on_conflict},
                        {"format", n.format},
                        {"secret", n.secret},
                        {"maxAttempts", n.max_attempts}};
  o["files"] = {{"reuseRooms", c.files.reuse_rooms}};
  o["terminal"] = {{"enabled", c.terminal.enabled}};
  return o.dump(2, ' ', false, ordered::error_handler_t::replace);
}

Status save_collab_config_at(const fs::path& path, const CollabConfig& config) {
  CollabConfig copy = config;
  normalize_collab_config(copy);
  std::string bytes;
  try {
    bytes = encode_collab_config(copy);
  } catch (const std::exception& e) {
    return err(fmt::format("encode collaboration config: {}", e.what()));
  }
  const fs::path dir = path.parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (!ec) ::chmod(dir.c_str(), 0700);
  }
  // The folder beside the webhook secret and the audit trail is the user's alone, also when an
  // older start made it open to others.
  if (!dir.empty()) (void)base::keep_to_owner(dir, 0700);
  return base::atomic_write_file(path, bytes, 0600);
}

Status save_collab_config(const CollabConfig& config) { return save_collab_config_at(collab_config_path(), config); }

}  // namespace veknative::collab
