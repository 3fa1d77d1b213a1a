// Handlers of the phone preview on its own record: choosing the program window it captures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/message_payloads.hpp"
#include "app/preview/state.hpp"
#include "toolkit/task.hpp"

#define VEK_PREVIEW_HANDLERS(X) X(PreviewWindowChosen, window_chosen)

namespace veknative::app::preview_feature {

using toolkit::Task;

// With a window: it becomes the capture target, and the task captures it (the frame comes back as
// PreviewWindowFrame). Without one the capture ends with "no window available for preview".
Task choose_preview_window(PreviewSlice& state, std::optional<std::uint64_t> window);

// A captured picture as the frame the preview sends on: PNG bytes and the picture's size.
later::CapturedWindowFrame frame_of(const toolkit::Screenshot& shot, std::string title);

Task window_chosen(PreviewSlice& state, Context& context, Message& message);

}  // namespace veknative::app::preview_feature
