// Permission-preset entries of the dropdown and the page entries of a converted document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/runtime/msg.hpp"
#include "ui/language.hpp"
#include "vek/wire/records/presets.hpp"

namespace veknative::ui {

struct PresetEntry {
  std::string name;
  std::string label;
  toolkit::Msg message;  // ChoosePermissionPresetMsg with the name
};

// Hides "custom"; the three built-in presets get the interface's own names.
std::vector<PresetEntry> permission_preset_options(const std::vector<vek::wire::PermissionOption>& options,
                                                   UiLanguage language);

struct PageEntry {
  std::string title;
  std::string kind;  // always "png"
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> width, height;
};

// One entry per readable page file, numbered from 1 without gaps ("name · 第 n 页").
std::vector<PageEntry> document_page_entries(const std::vector<std::string>& page_paths, const std::string& name);

}  // namespace veknative::ui
