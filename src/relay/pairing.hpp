// The pairing store (pairing.json) and the machine identity beside it (machine-id): the parts of
// LAN pairing that the relay registration carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veknative::relay {

struct PairedDeviceRecord {
  std::string device_id, name, platform, secret;
  std::uint64_t paired_at = 0;
  std::uint64_t last_seen_at = 0;
  friend bool operator==(const PairedDeviceRecord&, const PairedDeviceRecord&) = default;
};

struct PairingStoreData {
  std::uint32_t version = 1;
  std::string host_id, machine_id, host_name, platform;
  std::vector<PairedDeviceRecord> paired_devices;
  friend bool operator==(const PairingStoreData&, const PairingStoreData&) = default;
};

// pairing.json in "veknative" under the first of XDG_CONFIG_HOME, HOME/.config, APPDATA, else the
// temporary folder.
std::filesystem::path pairing_store_path();
PairingStoreData new_pairing_store();
// The strict reader ("duplicate field `{}`", "missing field `{}`", ...); plain secrets become
// their SHA-256 digest.
Result<PairingStoreData, std::string> parse_pairing_store(std::string_view text);
std::string format_pairing_store(const PairingStoreData& store);

struct LoadedPairingStore {
  PairingStoreData store;
  bool durable = false;  // the file now holds this store
  std::string error;     // why it does not, when it does not
};
// Never fails: a missing file is created, an empty identity member repaired; an unreadable file
// is left untouched and a fresh identity used in memory.
LoadedPairingStore load_pairing_store(const std::filesystem::path& path);
Result<void, std::string> save_pairing_store(const PairingStoreData& store, const std::filesystem::path& path);

std::optional<std::string> machine_id_from_env();
// The machine id: a real id of the machine-id file, else the durable store's, else a new random
// one (durable store), else the id derived from the host name.
std::string machine_identity(const std::filesystem::path& store_path);
// The machine id the relay registers, computed once per process: VEK_MACHINE_ID, else the
// machine identity.
std::string relay_machine_id();
std::string pairing_host_name();
std::string stored_host_name();
std::string derived_machine_id(std::string_view host_name);

}  // namespace veknative::relay
