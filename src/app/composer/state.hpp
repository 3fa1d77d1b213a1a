// The composer: its editor and staged files, the drafts of other sessions, the prompt road and the
// prompt queue with its panel, drops onto the composer and the prompts waiting for a session or a
// fork: the feature's record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/composer/records.hpp"
#include "app/core/notice.hpp"
#include "app/frame_state.hpp"
#include "app/kit/layers.hpp"
#include "protocol/host_command.hpp"
#include "toolkit/text/text_editor.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::app {

// The ids the composer's measured widgets are laid out under: the composer's frame (where a
// dropped file lands in the composer) and the permission presets button (the presets popover
// opens from it).
inline constexpr const char* kComposerFrameId = "composer-frame";
inline constexpr const char* kPresetsAnchorId = "composer-presets-anchor";

// What the composer holds for one session (or for the new-session form): text and staged files.
struct ComposerDraft {
  std::string text;
  std::vector<ComposerFile> files;
  std::vector<ComposerImage> images;
  friend bool operator==(const ComposerDraft&, const ComposerDraft&) = default;
};

// A first prompt held back until the new session exists.
struct HeldPrompt {
  std::string text;
  std::vector<ComposerFile> files;
  std::vector<ComposerImage> images;
};

// A fork that is opening, with what goes back into the composer when it completes.
struct PendingFork {
  std::optional<ComposerDraft> restore;
  bool rewind = false;                          // a fork from before one message
  std::vector<protocol::AttachmentRef> images;  // the rewound message's images, loaded again
};

struct ComposerSlice {
  bool drag_active = false;
  bool pointer_over_drop = false;
  bool file_drag_markdown = false;                                        // the dragged file is a Markdown document
  std::map<std::string, PendingAttachmentLoad> pending_attachment_loads;  // by attachment id
  // Rectangles the views record while drawing (one frame late for the next build): the whole
  // composer (the drop target) and its permission-preset chip.
  std::optional<QueueEditor> queue_editor;
  std::uint8_t queue_drag = 2;  // 2: no drag
  std::optional<std::string> queue_update_in_flight;
  std::optional<HeldPrompt> pending_first_prompt;
  std::optional<PendingFork> pending_fork;
  toolkit::EditorContent composer_editor;
  std::vector<ComposerFile> composer_files;
  std::vector<ComposerImage> composer_images;
  std::optional<NoticeText>
      composer_notice;  // worded when drawn; shown with the composer (delivery and blocked-turn notices)
  std::optional<std::string> composer_notice_session;  // the session a delivery notice is about: shown only there
  std::optional<NoticeText> prompt_notice;           // the Host's refusal, shown under the composer (worded when drawn)
  std::optional<std::string> prompt_notice_session;  // the session it is about: shown only there
  std::string prompt_notice_details;                 // the call and the Host's code, on its details line
  PromptRoad prompt_road;
  PromptQueueState prompt_queue;
  // The strip lists every queued prompt (up to three in view, the rest by scrolling) until its
  // header folds it to the first: "3 queued" over a single row reads as one prompt lost.
  bool queue_panel_expanded = true;
  std::optional<QueueDrag> queue_drag_item;  // with `queue_drag`: 0 started, 1 over an index, 2 none
  bool screenshot_busy = false;
  std::optional<std::string> composer_owner;  // the session the composer's content belongs to
  std::map<std::optional<std::string>, ComposerDraft> composer_drafts;
  std::optional<QueueRestoreOffer> queue_restore_offer;
};

}  // namespace veknative::app
