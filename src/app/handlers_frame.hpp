// Tick-driven, service and Host-link messages (the frame of the App).
// Each entry X(Kind, function) registers `function` as the handler of `MessageKind::Kind`.
#pragma once

#define VEK_FRAME_HANDLERS(X)
