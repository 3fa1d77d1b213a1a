// Receiver displays: their records, the registry file "displays.json" and its operations. Every
// change holds the registry's lock from before its read until after its write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

enum class DisplayKind { PcWindow, TvMain, Phone, Pad };
std::string_view display_kind_word(DisplayKind k);
std::optional<DisplayKind> display_kind_from_word(std::string_view w);
std::string_view default_display_kind();

struct DisplayCaps {
  std::uint32_t max_width = 1920;
  friend bool operator==(const DisplayCaps&, const DisplayCaps&) = default;
};

struct DisplayInfo {
  std::string id;
  std::string device_id;
  std::string name;
  DisplayKind kind = DisplayKind::PcWindow;
  bool online = true;
  bool busy = false;
  std::optional<std::string> current_session;
  std::uint64_t generation = 0;
  std::optional<std::string> rendering_session;
  DisplayCaps caps;
  std::uint64_t last_seen = 0;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct RegistryFile {
  std::uint32_t version = 1;
  std::vector<DisplayInfo> displays;
};

struct RegisterDisplayBody {
  std::string id;
  std::string name;
  std::string kind = "pc-window";
};

Result<DisplayInfo, std::string> read_display_info_value(const nlohmann::json& v);
Result<DisplayInfo, std::string> read_display_info(std::string_view text);
Result<RegistryFile, std::string> read_registry_file(std::string_view text);
Result<RegisterDisplayBody, std::string> read_register_display_body(std::string_view text);
nlohmann::ordered_json display_info_json(const DisplayInfo& d);
nlohmann::ordered_json registry_file_json(const RegistryFile& f);
nlohmann::json write_display_info(const DisplayInfo& d);

// A display record as the system builds one: id "{device}/{slot}", online, caps 1920, seen now.
DisplayInfo new_display_info(std::string device_id, std::string_view slot, std::string name, DisplayKind kind);
std::string own_display_id();

Result<RegistryFile, Error> load_registry(const std::filesystem::path& path);
Result<void, Error> save_registry(const std::filesystem::path& path, const RegistryFile& file);
Result<std::optional<DisplayInfo>, Error> find_display(const std::filesystem::path& path, std::string_view id);
Result<DisplayInfo, Error> register_display(const std::filesystem::path& path, DisplayInfo display);
Result<DisplayInfo, Error> set_display_session(const std::filesystem::path& path, std::string_view display_id,
                                               std::string_view session_id);
Result<void, Error> release_display_session(const std::filesystem::path& path, std::string_view display_id,
                                            std::string_view session_id);
Result<DisplayInfo, Error> heartbeat_display(const std::filesystem::path& path, std::string_view display_id,
                                             std::optional<std::string> rendering);
// Marks offline the displays not heard from for more than `max_age` seconds at `now`, but `own`
// (this computer's display, which is there as long as the process that asks runs); how many it
// marked. Only the records: a reader shows a registry so before it is written so.
std::uint64_t mark_stale(std::vector<DisplayInfo>& displays, std::uint64_t now, std::uint64_t max_age,
                         std::string_view own = {});
// The same in the registry's file.
Result<std::uint64_t, Error> mark_stale_displays(const std::filesystem::path& path, std::uint64_t max_age,
                                                 std::string_view own = {});
Result<std::uint64_t, Error> prune_displays(const std::filesystem::path& path, std::uint64_t max_age);

}  // namespace veknative::cast
