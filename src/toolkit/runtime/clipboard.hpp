// The system clipboard from any thread: calls made off the GUI thread are run on it (the GUI
// thread must keep its event loop turning, never wait on the caller). Decoding happens on the
// caller's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/render/render.hpp"

namespace veknative::toolkit::clipboard {

std::optional<std::string> read_text();
void write_text(const std::string& text);
// The clipboard picture as straight-alpha RGBA.
std::optional<ImageHandle> read_image();
void write_image(const ImageHandle& image);
// Local file paths on the clipboard (copied in a file manager).
std::vector<std::string> read_files();

}  // namespace veknative::toolkit::clipboard
