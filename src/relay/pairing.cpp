#include "relay/pairing.hpp"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "relay/records.hpp"
#include "relay/wire.hpp"
#include "vek/wire/uuid.hpp"

namespace veknative::relay {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::mutex g_store_write_mutex;  // every writer of pairing.json in this process

auto pairing_log() { return base::logger("VEKNative::relay::pairing"); }

std::string new_uuid() { return vek::wire::uuid_hyphenated(vek::wire::new_uuid_v4()); }

bool is_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string type_error(const json& v, const char* expected) {
  return fmt::format("invalid type: {}, expected {}", v.type_name(), expected);
}

Result<std::string, std::string> text_field(const json& v) {
  if (!v.is_string()) return err(type_error(v, "a string"));
  return v.get<std::string>();
}

Result<std::uint64_t, std::string> int_field(const json& v, std::uint64_t max, const char* expected) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
  if (v.is_number_integer() || v.is_number_unsigned())
    return err(fmt::format("invalid value: integer `{}`, expected {}", v.dump(), expected));
  return err(type_error(v, expected));
}

// One record in its object or positional form: `set(i, value)` fills field i; fields missing
// from the end must not be required.
template <class Set>
Result<void, std::string> read_fields(const json& v, const char* record, const std::array<const char*, 6>& keys,
                                      const std::array<bool, 6>& required, Set&& set) {
  if (v.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto it = v.find(keys[i]);
      if (it == v.end()) {
        if (required[i]) return err(fmt::format("missing field `{}`", keys[i]));
        continue;
      }
      if (auto r = set(i, *it); !r) return err(fmt::format("{} for field `{}`", r.error(), keys[i]));
    }
    return {};
  }
  if (v.is_array()) {
    if (v.size() > keys.size())
      return err(fmt::format("invalid length {}, expected {} with 6 elements", v.size(), record));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i >= v.size()) {
        if (required[i]) return err(fmt::format("invalid length {}, expected {} with 6 elements", v.size(), record));
        continue;
      }
      VEK_TRY(set(i, v[i]));
    }
    return {};
  }
  return err(type_error(v, record));
}

Result<PairedDeviceRecord, std::string> read_device(const json& v) {
  PairedDeviceRecord d;
  VEK_TRY(read_fields(v, "struct PairedDeviceRecord",
                      {"deviceId", "name", "platform", "secret", "pairedAt", "lastSeenAt"},
                      {true, true, true, true, true, false}, [&](std::size_t i, const json& f) -> Result<void, std::string> {
                        if (i < 4) {
                          std::string* slots[] = {&d.device_id, &d.name, &d.platform, &d.secret};
                          *slots[i] = VEK_TRY(text_field(f));
                          return {};
                        }
                        (i == 4 ? d.paired_at : d.last_seen_at) = VEK_TRY(int_field(f, UINT64_MAX, "u64"));
                        return {};
                      }));
  if (!is_digest(d.secret)) d.secret = base::sha256_hex(d.secret);
  return d;
}

std::string host_name_from_system() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    base::logger("VEKNative::relay::metrics")->debug("metrics: sampling failed; omitting this field subsystem=hostname");
    return {};
  }
  return std::string(base::trim_unicode(buf));
}

}  // namespace

fs::path pairing_store_path() { return relay_folder() / "pairing.json"; }

std::string pairing_host_name() {
  std::string name = host_name_from_system();
  if (!name.empty()) return name;
  for (const char* var : {"VEK_NATIVE_HOST_NAME", "HOSTNAME", "COMPUTERNAME"}) {
    if (const char* v = std::getenv(var)) {
      std::string t(base::trim_unicode(v));
      if (!t.empty()) return t;
    }
  }
  return "VEKNative";
}

PairingStoreData new_pairing_store() {
  PairingStoreData s;
  s.host_id = new_uuid();
  s.machine_id = new_uuid();
  s.host_name = pairing_host_name();
  s.platform = kPlatform;
  return s;
}

Result<PairingStoreData, std::string> parse_pairing_store(std::string_view text) {
  const json doc = VEK_TRY(base::parse_json_strict(text));
  PairingStoreData s;
  VEK_TRY(read_fields(doc, "struct PairingStoreData",
                      {"version", "hostId", "machineId", "hostName", "platform", "pairedDevices"},
                      {false, true, false, true, true, false},
                      [&](std::size_t i, const json& f) -> Result<void, std::string> {
                        if (i == 0) {
                          const std::uint64_t version = VEK_TRY(int_field(f, 0xffffffffULL, "u32"));
                          s.version = static_cast<std::uint32_t>(version);
                          return {};
                        }
                        if (i == 5) {
                          if (!f.is_array()) return err(type_error(f, "a sequence"));
                          for (const auto& e : f) {
                            PairedDeviceRecord d = VEK_TRY(read_device(e));
                            s.paired_devices.push_back(std::move(d));
                          }
                          return {};
                        }
                        std::string* slots[] = {nullptr, &s.host_id, &s.machine_id, &s.host_name, &s.platform};
                        *slots[i] = VEK_TRY(text_field(f));
                        return {};
                      }));
  return s;
}

std::string format_pairing_store(const PairingStoreData& s) {
  nlohmann::ordered_json out;
  out["version"] = s.version;
  out["hostId"] = s.host_id;
  out["machineId"] = s.machine_id;
  out["hostName"] = s.host_name;
  out["platform"] = s.platform;
  out["pairedDevices"] = nlohmann::ordered_json::array();
  for (const auto& d : s.paired_devices) {
    nlohmann::ordered_json e;
    e["deviceId"] = d.device_id;
    e["name"] = d.name;
    e["platform"] = d.platform;
    e["secret"] = d.secret;
    e["pairedAt"] = d.paired_at;
    e["lastSeenAt"] = d.last_seen_at;
    out["pairedDevices"].push_back(std::move(e));
  }
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<void, std::string> save_pairing_store(const PairingStoreData& store, const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) return err(std::string("pairing store path has no parent directory"));
  std::lock_guard lock(g_store_write_mutex);
  // The paired devices' secrets: the owner's alone, also when an older build left it readable.
  VEK_TRY(base::atomic_write_file(path, format_pairing_store(store), 0600));
  return {};
}

LoadedPairingStore load_pairing_store(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) {
    PairingStoreData s = new_pairing_store();
    if (auto r = save_pairing_store(s, path); !r) {
      pairing_log()->warn("pairing: cannot persist the initial identity path={} error={}", path.string(), r.error());
      return {std::move(s), false};
    }
    return {std::move(s), true};
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  std::string text = ss.str();
  if (!in || in.bad() || fs::is_directory(path, ec) || !base::valid_utf8(text)) {
    pairing_log()->warn("pairing: cannot read store; using a stable fallback machine identity path={} error={}",
                        path.string(), !in ? std::strerror(errno) : "not a UTF-8 text file");
    return {new_pairing_store(), false};
  }
  auto parsed = parse_pairing_store(text);
  if (!parsed) {
    pairing_log()->warn("pairing: unreadable store; using a stable fallback machine identity path={} error={}",
                        path.string(), parsed.error());
    return {new_pairing_store(), false};
  }
  PairingStoreData s = std::move(*parsed);
  bool repaired = false;
  auto repair = [&](std::string& field, auto make) {
    if (base::trim_unicode(field).empty()) {
      field = make();
      repaired = true;
    }
  };
  repair(s.host_id, new_uuid);
  repair(s.machine_id, new_uuid);
  repair(s.host_name, pairing_host_name);
  repair(s.platform, [] { return std::string(kPlatform); });
  if (!repaired) return {std::move(s), true};
  if (auto r = save_pairing_store(s, path); !r) {
    pairing_log()->warn("pairing: cannot persist the repaired store path={} error={}", path.string(), r.error());
    return {std::move(s), false};
  }
  return {std::move(s), true};
}

std::optional<std::string> machine_id_from_env() {
  const char* v = std::getenv("VEK_MACHINE_ID");
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::string t(base::trim_unicode(v));
  if (t.empty()) return std::nullopt;
  return t;
}

std::string derived_machine_id(std::string_view host_name) {
  std::string input = "veknative-machine-v1";
  input.push_back('\0');
  input += kPlatform;
  input.push_back('\0');
  input += kArch;
  input.push_back('\0');
  input.push_back('\0');
  input += host_name;
  return "machine-" + base::sha256_hex(input).substr(0, 32);
}

namespace {

bool fallback_form(std::string_view id) {
  if (id.size() != 40 || id.substr(0, 8) != "machine-") return false;
  for (char c : id.substr(8))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string machine_identity(const fs::path& store_path) {
  fs::path id_path = store_path.parent_path() / "machine-id";
  std::optional<std::string> file_id;
  {
    std::ifstream in(id_path, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      if (base::valid_utf8(text)) {
        std::string t(base::trim_unicode(text));
        if (!t.empty()) file_id = std::string(base::first_code_points(t, 128));
      }
    }
  }
  LoadedPairingStore loaded = load_pairing_store(store_path);
  std::optional<std::string> store_id;
  if (loaded.durable) {
    std::string t(base::trim_unicode(loaded.store.machine_id));
    if (!t.empty() && !fallback_form(t)) store_id = t;
  }
  std::string chosen;
  if (file_id && !fallback_form(*file_id)) {
    chosen = *file_id;
  } else if (store_id) {
    chosen = *store_id;
  } else if (loaded.durable) {
    chosen = new_uuid();
    loaded.store.machine_id = chosen;
    if (auto r = save_pairing_store(loaded.store, store_path); !r)
      pairing_log()->warn("pairing: cannot persist the rotated machine identity path={} error={}",
                          store_path.string(), r.error());
  } else {
    chosen = derived_machine_id(pairing_host_name());
    pairing_log()->warn(
        "pairing: identity store unavailable; using a deterministic fallback so relay registration stays "
        "idempotent across restarts path={} machine_id={}",
        store_path.string(), chosen);
  }
  if (!file_id || *file_id != chosen) {
    if (auto w = base::atomic_write_file(id_path, chosen, 0600); !w)
      pairing_log()->warn(
          "pairing: cannot persist the machine identity; the deterministic fallback keeps it stable path={} error={}",
          id_path.string(), w.error());
  }
  return chosen;
}

std::string relay_machine_id() {
  if (auto env = machine_id_from_env()) return *env;
  static std::once_flag once;
  static std::string id;
  std::call_once(once, [] { id = machine_identity(pairing_store_path()); });
  return id;
}

std::string stored_host_name() {
  auto loaded = load_pairing_store(pairing_store_path());
  std::string t(base::trim_unicode(loaded.store.host_name));
  return t.empty() ? pairing_host_name() : t;
}

}  // namespace veknative::relay
