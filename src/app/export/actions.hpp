// Exporting a reply (by its item index) as Markdown into the downloads folder, or as a PNG card or
// an HTML page where the save dialog says; every outcome is reported on the reply. And copying
// the selected part of a selectable text ("selection copied" / "nothing selected").
#pragma once

#include <cstdint>
#include <filesystem>

#include "toolkit/task.hpp"

namespace veknative::app {

class App;

void export_reply_markdown(App& app, std::uint64_t index);
toolkit::Task begin_reply_export(App& app, std::uint64_t index, std::uint8_t format);  // format 0 PNG, 1 HTML
void save_reply_png(App& app, std::uint64_t index, const std::filesystem::path& path);
void save_reply_html(App& app, std::uint64_t index, const std::filesystem::path& path);
void copy_text_selection(App& app);

}  // namespace veknative::app
