// Handlers of the phone preview on its own record: the captures the preview tick starts, the
// frames written from what they answer, and the phone's input replayed into the source.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/preview/payloads.hpp"
#include "app/core/services.hpp"
#include "app/preview/state.hpp"
#include "toolkit/task.hpp"

#define VEK_PREVIEW_HANDLERS(X)                   \
  X(PreviewWindowChosen, window_chosen)           \
  X(PreviewWindowFrame, app_shot)                 \
  X(PreviewPublishResult, frame_written)          \
  X(PreviewViewportMeasured, window_position)     \
  X(PreviewInputTick, input_tick)                 \
  X(PreviewPageScreenshot, page_shot)             \
  X(PreviewPageInputResult, page_input_result)    \
  X(PreviewWindowCaptured, window_shot)           \
  X(PreviewViewportCaptured, viewport_shot)

namespace veknative::app::preview_feature {

using toolkit::Task;

// The auto-configuration on the blocking pool, answered by PreviewAutoConfigResult.
Task autoconfigure_task(const std::shared_ptr<PhonePreview>& port);

// Where the program window lies now, answered by PreviewViewportMeasured (none before the
// toolkit named the window).
Task window_position_task(const PreviewSlice& state, const std::shared_ptr<PhonePreview>& port);
// Starts the capture of the source in force: the chosen window, else the DevTools page, the
// headless viewport, the window that the `window` text names, or the program's own window.
// Marks the capture under way.
Task start_capture(PreviewSlice& state, const std::shared_ptr<PhonePreview>& port, std::chrono::steady_clock::time_point now);

// With a window: it becomes the program window, and the task takes the toolkit's screenshot (it
// comes back as PreviewWindowFrame). Without one the capture ends with "no window available for
// preview".
Task choose_preview_window(PreviewSlice& state, std::optional<std::uint64_t> window);

// The frame writers' tasks for each kind of picture, answered by PreviewPublishResult.
Task app_frame(PreviewSlice& state, const AppWindowShot& shot);
Task page_frame(PreviewSlice& state, const PageShot& shot);
Task window_frame(PreviewSlice& state, const WindowShot& shot);
Task viewport_frame(PreviewSlice& state, const ViewportShot& shot);

Task window_chosen(PreviewSlice& state, Context& context, Message& message);
Task app_shot(PreviewSlice& state, Context& context, Message& message);
Task frame_written(PreviewSlice& state, Context& context, Message& message);
Task window_position(PreviewSlice& state, Context& context, Message& message);
Task input_tick(PreviewSlice& state, Context& context, Message& message);
Task page_shot(PreviewSlice& state, Context& context, Message& message);
Task page_input_result(PreviewSlice& state, Context& context, Message& message);
Task window_shot(PreviewSlice& state, Context& context, Message& message);
Task viewport_shot(PreviewSlice& state, Context& context, Message& message);

}  // namespace veknative::app::preview_feature
