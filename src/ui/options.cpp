#include "ui/options.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <QFileInfo>
#include <QImageReader>

#include "base/fixed_texts.hpp"
#include "ui/messages.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::ui {
namespace {

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<QSize> image_size(const std::string& path) {
  QString p = QString::fromStdString(path);
  QImageReader reader(p, QFileInfo(p).suffix().toLower().toLatin1());
  reader.setDecideFormatFromContent(false);
  QSize s = reader.size();
  if (!s.isValid()) return std::nullopt;
  return s;
}

}  // namespace

std::vector<PresetEntry> permission_preset_options(const std::vector<vek::wire::PermissionOption>& options,
                                                   UiLanguage language) {
  std::vector<PresetEntry> out;
  for (const auto& o : options) {
    if (o.name == "custom") continue;
    std::string label;
    if (o.name == "read-only")
      label = ui_text(language, text_key::ReadOnly);
    else if (o.name == "workspace-write")
      label = ui_text(language, text_key::WorkspaceWrite);
    else if (o.name == "danger-full-access")
      label = ui_text(language, text_key::FullAccess);
    else
      label = o.value;
    out.push_back({o.name, std::move(label), ChoosePermissionPresetMsg{o.name}});
  }
  return out;
}

std::vector<PageEntry> document_page_entries(const std::vector<std::string>& page_paths, const std::string& name) {
  std::vector<PageEntry> out;
  unsigned n = 0;
  for (const std::string& path : page_paths) {
    auto bytes = read_file(path);
    if (!bytes) continue;
    ++n;
    PageEntry e;
    e.title = fmt::format(fixed_texts::kTitledPageNumber, name, n);
    e.kind = "png";
    e.bytes = std::move(*bytes);
    if (auto s = image_size(path)) e.width = std::uint32_t(s->width());
    if (auto s = image_size(path)) e.height = std::uint32_t(s->height());
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace veknative::ui
