// The window's reply exporter: the PNG card and the HTML page drawn by the program's own card
// layout, and the card's pixels put on the system clipboard.
#pragma once

#include <memory>

#include "app/core/services.hpp"

namespace veknative::app {

std::shared_ptr<ReplyExporter> make_reply_exporter();

}  // namespace veknative::app
