#include "relay/pairing.hpp"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/digest.hpp"
#include "base/field_reader.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "relay/field_wording.hpp"
#include "relay/metrics.hpp"
#include "relay/records.hpp"
#include "relay/wire.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::relay {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::mutex g_store_write_mutex;  // every writer of pairing.json in this process

auto pairing_log() { return base::logger("VEKNative::relay::pairing"); }

using vek::sys::new_uuid;

bool is_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

constexpr const char* kDeviceKeys[] = {"deviceId", "name", "platform", "secret", "pairedAt", "lastSeenAt"};
constexpr const char* kStoreKeys[] = {"version", "hostId", "machineId", "hostName", "platform", "pairedDevices"};

Result<PairedDeviceRecord, std::string> read_device(const json& v) {
  base::FieldReader r(v, "PairedDeviceRecord", pairing_file_wording, kDeviceKeys);
  PairedDeviceRecord d{r.text("deviceId"), r.text("name"),    r.text("platform"),
                       r.text("secret"),   r.u64("pairedAt"), r.u64_or("lastSeenAt", 0)};
  VEK_TRY(r.finish());
  if (!is_digest(d.secret)) d.secret = base::sha256_hex(d.secret);
  return d;
}

std::string host_name_from_system() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    log_sampling_omitted("hostname");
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
  base::FieldReader r(doc, "PairingStoreData", pairing_file_wording, kStoreKeys);
  PairingStoreData s;
  s.version = r.u32_or("version", s.version);
  s.host_id = r.text("hostId");
  s.machine_id = r.text_or("machineId", "");
  s.host_name = r.text("hostName");
  s.platform = r.text("platform");
  // Missing is no devices; null is not a list.
  if (r.find("pairedDevices")) s.paired_devices = r.list<PairedDeviceRecord>("pairedDevices", read_device);
  VEK_TRY(r.finish());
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
  // The store is read by each part that needs it at start (the pairing service, the relay's machine
  // identity, the host name): a store that fails is logged once for each new way it fails.
  std::string why;
  const auto failed = [&path, &why](std::string_view what, const std::string& error) {
    why = error;
    if (base::first_report(path.string(), error))
      pairing_log()->warn("pairing: {} path={} error={}", what, base::log_escape(path.string()),
                          base::log_escape(error));
  };
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) {
    PairingStoreData s = new_pairing_store();
    if (auto r = save_pairing_store(s, path); !r) {
      failed("cannot persist the initial identity", r.error());
      return {std::move(s), false, std::move(why)};
    }
    base::forget_report(path.string());
    return {std::move(s), true, {}};
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  std::string text = ss.str();
  if (!in || in.bad() || fs::is_directory(path, ec) || !base::valid_utf8(text)) {
    failed("cannot read store; using a stable fallback machine identity",
           !in ? std::strerror(errno) : "not a UTF-8 text file");
    return {new_pairing_store(), false, std::move(why)};
  }
  auto parsed = parse_pairing_store(text);
  if (!parsed) {
    failed("unreadable store; using a stable fallback machine identity", base::json_error_in_words(parsed.error()));
    return {new_pairing_store(), false, std::move(why)};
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
  if (!repaired) {
    base::forget_report(path.string());
    return {std::move(s), true, {}};
  }
  if (auto r = save_pairing_store(s, path); !r) {
    failed("cannot persist the repaired store", r.error());
    return {std::move(s), false, std::move(why)};
  }
  base::forget_report(path.string());
  return {std::move(s), true, {}};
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
      pairing_log()->warn("pairing: cannot persist the rotated machine identity path={} error={}", store_path.string(),
                          r.error());
  } else {
    chosen = derived_machine_id(pairing_host_name());
    // The store's failure is logged where it was read; the identity it leads to, once.
    if (base::first_report(store_path.string() + " (machine identity)", chosen))
      pairing_log()->info(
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
