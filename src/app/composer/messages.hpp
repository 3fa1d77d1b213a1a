// Message kinds of the composer, its attachments and drops, the prompt queue, approvals and
// questions: the kinds as constants (`kind::ComposerEdit`), their payload types and the `msg::`
// factories, expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/payload_names.hpp"
#include "base/result.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {
// A prompt command whose attachments the blocking pool encoded (composer/room.hpp): by pointer, so
// that the Host's command records stay out of the headers that name the composer's kinds.
struct EncodedPrompt;

// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/composer/payloads.hpp, so that a change there rebuilds only those files.
namespace later {
struct Screenshot;
}  // namespace later
struct PastedImage;
struct ApprovalChoice;
struct QuestionOption;
struct QuestionText;
struct QuestionStep;
struct QuestionTarget;
struct QueueWritten;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/composer.def"
#include "app/core/feature_messages.inc"

namespace veknative::app {
// The composer's text editor: the field typed text goes to when nothing else has the keyboard.
inline constexpr const char* kComposerEditorId = "composer-editor";
}  // namespace veknative::app
