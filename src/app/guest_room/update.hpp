// Handlers of the rooms joined as a guest, on the feature's own record: the invite form, joining,
// resuming and leaving, the saved rooms, the guest composer and the room's tabs. Every request to
// the room runs as a task; the room's socket reports through its handle's channel.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/guest_room/messages.hpp"
#include "app/guest_room/state.hpp"
#include "ui/language.hpp"

#define VEK_GUEST_ROOM_HANDLERS(X) \
  X(RoomPageOpen, room_page_open) \
  X(RoomInviteEdited, room_invite_edited) \
  X(RoomNameEdited, room_name_edited) \
  X(RoomJoin, room_join) \
  X(RoomJoined, room_joined) \
  X(RoomLeave, room_leave) \
  X(RoomLeft, room_left) \
  X(RoomComposerEdit, room_composer_edit) \
  X(RoomComposerSubmit, room_composer_submit) \
  X(RoomImagesPick, room_images_pick) \
  X(RoomImagesPicked, room_images_picked) \
  X(RoomImagePasted, room_image_pasted) \
  X(RoomAttachmentRemove, room_attachment_remove) \
  X(RoomPromptSend, room_prompt_send) \
  X(RoomPromptSent, room_prompt_sent) \
  X(RoomTurnCancel, room_turn_cancel) \
  X(RoomTurnCancelled, room_turn_cancelled) \
  X(RoomQuestionAnswer, room_question_answer) \
  X(RoomTabSelect, room_tab_select) \
  X(RoomSavedOpen, room_saved_open) \
  X(RoomNewJoin, room_new_join) \
  X(RoomSavedForget, room_saved_forget) \
  X(RoomFolderOpen, room_folder_open) \
  X(RoomFilesLoaded, room_files_loaded) \
  X(RoomFileOpen, room_file_open) \
  X(RoomFileLoaded, room_file_loaded) \
  X(RoomDiffRefresh, room_diff_refresh) \
  X(RoomDiffLoaded, room_diff_loaded) \
  X(RoomTerminalRefresh, room_terminal_refresh) \
  X(RoomTerminalLoaded, room_terminal_loaded) \
  X(RoomSocketReported, room_socket_reported) \
  X(RoomsSaved, rooms_saved)

namespace veknative::app::guest_room {

using toolkit::Task;

#define VEK_DECLARE_GUEST_ROOM_HANDLER(Kind, fn) Task fn(CollabRoomsState& state, Context& context, Message& message);
VEK_GUEST_ROOM_HANDLERS(VEK_DECLARE_GUEST_ROOM_HANDLER)
#undef VEK_DECLARE_GUEST_ROOM_HANDLER

// The room joined or resumed becomes the saved room on top (replacing one of the same key), the
// open one, and collab-guest.json is written.
void remember_joined_room(CollabRoomsState& state, const collab::JoinedRoom& room, std::uint64_t now_ms,
                          EffectSink& effects);
// Asks for collab-guest.json (0600) to be written: version 1 and the rooms, with the entries this
// program could not read kept as they were. The write's answer (RoomsSaved) keeps a failure in
// `save_error` (shown on the room's page) until a write succeeds; the list in memory stays as it is.
void save_saved_rooms(CollabRoomsState& state, EffectSink& effects);
// Stages one image for the guest prompt, or says in the composer's notice why not.
void stage_guest_image(CollabRoomsState& state, std::string name, std::string bytes);

}  // namespace veknative::app::guest_room
