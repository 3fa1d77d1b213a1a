// The About dialog's fixed facts and the parts of it that are worked out: the platform line, the
// Host runtime rows and the logo mark.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/language.hpp"
#include "host/host_version.hpp"
#include "toolkit/core.hpp"
#include "ui/palette_fwd.hpp"

class QPainter;

namespace veknative::app::about {

// The maker of this build and the address that the dialog's Copy button puts on the clipboard.
inline constexpr std::string_view kAuthor = "The VEKNative developers";
inline constexpr std::string_view kContactEmail = "veknative@example.org";

// "{operating system} {architecture} · {build profile}", e.g. "linux x86_64 · release".
std::string platform_line();
// The "Host runtime" and "Host support" rows (label, value) in the interface language.
// `local`: the Host runs on this computer (a loopback address), so an unprobed one is not called
// remote.
std::vector<std::pair<std::string, std::string>> host_runtime_rows(const host::HostVersionRecord& info,
                                                                   UiLanguage language, bool local = false);
// Draws the logo mark into `r`; `phase` (0..1) turns its inner square.
void paint_logo(QPainter& painter, const toolkit::Rect& r, const ui::Palette& p, float phase);

}  // namespace veknative::app::about
