// The composer's operations: sending a prompt, staging attachments, dropped files, the prompt
// queue's mirror in the store and queue editing. They work on the composer's room (room.hpp); what
// they ask of other features they post as those features' messages. The few helpers at the end take the whole
// App for the App's own files (feature_runners.cpp defines them).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/image_types.hpp"
#include "app/composer/room.hpp"
#include "app/composer/state.hpp"
#include "app/composer/payloads.hpp"
#include "protocol/host_command.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

// ---- sending (composer_send.cpp) ----
// The whole send of the composer; `other_behaviour` swaps queueing and steering while a turn runs.
Task send_prompt(ComposerRoom& room, bool other_behaviour);
// The new-session form's pending folder, else the open session's working directory.
std::optional<std::string> composer_working_directory(const ComposerRoom& room);
// Pushes a prompt whose images are encoded off the main thread; the returned task runs the encoding
// and the push. `delivery` is recorded so that the Host's answer finds it.
Task push_prompt(ComposerRoom& room, PromptDelivery delivery);
// A blocked prompt that came back a second time: its text returns to an empty composer.
void restore_blocked_prompt(ComposerRoom& room, const PromptRetryRecord& record);
// The Host's answer to one delivery (replies_prompt.cpp calls these).
void prompt_accepted(ComposerRoom& room, const std::string& session_id, const std::optional<std::string>& request_id);
// The prompt on its way with that request id did not reach the Host: it goes back to the composer
// (ahead of what was typed since) or to its session's draft, under a notice of `reason` and where
// it went.
void prompt_not_delivered(ComposerRoom& room, const std::string& request_id, const NoticeText& reason);
void prompt_refused(ComposerRoom& room, const std::string& request_id, const std::string& reason);
void prompts_unconfirmed(ComposerRoom& room, const std::string& reason);
// A prompt that did not go comes back where it was typed, under `reason` and where it went; one
// left from an earlier run is offered again (`maybe_sent`: the Host's records cannot tell).
void forget_delivery(ComposerRoom& room, const PromptDelivery& d, NoticeText reason, bool maybe_sent = false);
// The window moves onto another Host: the prompts on their way to the old one, or whose answer it
// lost, can be settled by nothing any more; those typed in the composer go back where they were
// typed (`form_open`: the new-session form holds the composer), none is sent again.
void give_up_old_host_prompts(ComposerSlice& composer, bool form_open);
// `text` and `attachments` go into the composer in view, ahead of what it holds.
void take_into_composer(ComposerRoom& room, const std::string& text, const PromptAttachments& attachments);
// A prompt left from an earlier run and queued again: the Host took it (its stored row and
// attachments go), or did not (they stay, and are offered again).
void requeue_taken(ComposerRoom& room, const PromptDelivery& d);
void requeue_not_taken(ComposerRoom& room, const PromptDelivery& d, bool maybe_sent);

// ---- what became of a prompt (prompt_fate.cpp) ----
// Which failure an error of a prompt's call is: the Host's refusal, a Host not reached, or an
// answer lost on the way back (the Host may have taken the prompt).
PromptFailure prompt_failure(const protocol::ev::Error& e);
// Whether the error is the transport's or the client's own words (a Host not reached, an answer
// lost), not an answer of the Host's.
bool transport_failure(const protocol::ev::Error& e);
// The sequence number of the last record of the session the window holds, if any.
std::optional<std::uint64_t> last_record_held(const ComposerRoom& room, const std::string& session_id);
// The answer to the prompt with that request id was lost (`connection_went`: with the connection):
// it waits, neither sent again nor put back, until the Host's queue or records tell.
void prompt_answer_lost(ComposerRoom& room, const std::string& request_id, bool connection_went);
// Looks at the prompts whose answer was lost (`only`: one of them) against the Host's queue and
// records; `fresh_records_of`: that session's records just came from the Host. True when one was
// settled.
bool check_unknown_prompts(ComposerRoom& room, const std::optional<std::string>& fresh_records_of,
                           std::optional<std::string> only = std::nullopt);
// An older page of the session's records came.
void prompt_road_paged(ComposerRoom& room, const std::string& session_id);

// ---- attachments (composer_attach.cpp) ----
std::string image_save_name(std::string_view hint, std::string_view bytes);
bool is_markdown_path(const std::filesystem::path& path);
// The metadata and bytes of a file for staging; blocking, for the blocking pool. Files are never
// read on the main thread: every road reads them with `read_for_staging_task` first.
StagingRead read_for_staging(const std::filesystem::path& path);
// Staging a path (an image, else a file) or a file with its read done beforehand: the limits and
// the status texts of every road.
bool attach_path_read(ComposerRoom& room, const std::filesystem::path& path, const StagingRead& read);
bool attach_file_read(ComposerRoom& room, const std::filesystem::path& path, const StagingRead& read);
// The finished reads of all `paths` taken out of the hand-over, or none while one is missing.
std::optional<std::vector<StagingRead>> take_staging_reads(ComposerRoom& room,
                                                           const std::vector<std::filesystem::path>& paths);
// Reads `paths` on the blocking pool into the hand-over, then delivers `again`, whose handler
// takes the reads with `take_staging_reads`.
Task read_for_staging_task(ComposerRoom& room, std::vector<std::filesystem::path> paths, bool over_composer,
                           Message again);
void attach_pasted_image(ComposerRoom& room, const PastedImage& image);
void attach_restored_image(ComposerRoom& room, const std::optional<std::string>& name, const std::string& media_type,
                           SharedBytes bytes);
// The Host's replies to the attachment loads of a restored draft: a lost connection and a refused
// fork drop the pending rewind and end the loads, a failed load ends them, and a loaded attachment
// joins the composer when it still belongs to the load's session.
void attachment_loads_before(ComposerRoom& room, const protocol::ev::Disconnected& gone);
void attachment_loads_before(ComposerRoom& room, const protocol::ev::Error& error);
void attachment_loads_before(ComposerRoom& room, const protocol::ev::AttachmentLoaded& loaded);
Task attach_screenshot(ComposerRoom& room, const later::Screenshot& capture);
// A dropped path with its read: folders are refused, everything else is staged; a Markdown
// document dropped beside the composer opens in the reader instead.
bool attach_dropped_path(ComposerRoom& room, const std::filesystem::path& path, const StagingRead& read);
Task handle_file_drop(ComposerRoom& room, const std::filesystem::path& path, bool over_composer,
                      const StagingRead& read);
// The pointer lies over the composer as it was last drawn (its drop target).
bool pointer_over_composer(const toolkit::LayoutQuery& layout, toolkit::Point cursor);
// The clipboard read of a paste on the blocking pool: copied files first, then an image (PNG
// encoded there); `to_message` makes the composer's message of the result.
Task paste_from_clipboard_task();
// The clipboard read of a paste on the guest room's page: its composer stages what was pasted.
Task paste_for_guest_room_task();
// A capture's failure when this desktop cannot take screenshots at all (the failure of a capture
// is otherwise the system's own words).
inline constexpr std::string_view kScreenCaptureUnsupported = "screen capture unsupported";
// The screen capture of a screenshot request, after a short wait.
Task capture_screen(bool every_display, std::shared_ptr<PhonePreview> preview);

// ---- the prompt queue (queue_mirror.cpp, queue_editing.cpp) ----
std::vector<vek::wire::InboxItem> session_queued_items(const ComposerRoom& room, std::string_view session_id);
// The session's queue goes to the store on its lane (once compared with what an earlier run left);
// false when nothing was asked (no store, or no settings of the session yet).
bool save_prompt_queue(ComposerRoom& room, const std::string& session_id);
// The answer of a write of a session's queue: the store kept it, or the window says it cannot.
void apply_queue_written(ComposerRoom& room, const QueueWritten& written);
// A write of the session's rows was asked whose answer has not come.
bool queue_write_in_flight(const PromptQueueState& q, const std::string& session_id);
// Compares what an earlier run left stored for the open session with the Host's queue and, once
// they are in, its records: what the Host still queues or has taken is not offered again.
void load_prompt_queue(ComposerRoom& room);
// The restore offer shown loses the prompts the Host has queued or taken since; it goes when none
// is left.
void recheck_restore_offer(ComposerRoom& room);
// The store could not keep the queue: compares and writes what waits, and says when the next try
// is due if it still cannot.
void retry_prompt_queue(ComposerRoom& room);
// Accepting the restore offer: its attachments are first taken out of the store on the blocking
// pool (`start_restore_load`, which answers with the accept message again), then requeued.
enum class RestoreLoadState { NotStarted, Loading, Ready };
RestoreLoadState restore_load_state(ComposerRoom& room);
Task start_restore_load(ComposerRoom& room);
void requeue_leftover_prompts(ComposerRoom& room, QueueRestoreOffer offer);
void discard_leftover_prompts(ComposerRoom& room);
// Puts the offer away for now: its prompts stay stored and are offered again when the user comes
// back to the session, and at the next start.
void put_leftover_prompts_away(ComposerRoom& room);
// The offer of a session the Host no longer has: its prompts go into the composer in view (none is
// sent) and from the store.
void take_leftover_prompts(ComposerRoom& room);
// Keeps payloads in step with the Host's queue of a session: binds the attachments of sent prompts
// to the items that appeared for them and forgets those of items that left the queue.
Task sync_queue_payloads(ComposerRoom& room, const std::string& session_id);
void update_queue_item(ComposerRoom& room, const std::string& item_id, protocol::QueueItemAction action);
void open_queue_editor(ComposerRoom& room, const std::string& item_id);
void save_queue_edit(ComposerRoom& room);
void drop_queue_item(ComposerRoom& room);
// The key under which a queued item's attachments are stored.
std::string queue_payload_key(std::string_view session_id, std::string_view item_id);

// ---- drafts and forks (drafts.cpp) ----
// The draft in the composer is kept for the session it was written for, and the draft kept for
// `session_id` (none: the new-session form's) comes back into the composer.
void swap_draft(ComposerSlice& composer, const std::optional<std::string>& session_id);
// Forks the session (from after `at_seq`, else whole), `restore` waiting for the new branch's
// composer; false while a fork is opening (the status line says so) or no Host takes commands.
bool request_fork(ComposerRoom& room, const std::string& session_id, std::optional<std::uint64_t> at_seq,
                  std::optional<ComposerDraft> restore);
// Forks the selected session before the user's message `seq`; `edit`: its text and pictures wait
// in the new branch's composer.
void rewind_to_message(ComposerRoom& room, std::uint64_t seq, bool edit);

// ---- for the App's own files ----
class App;
// Whether the Host client's command queue is there and open.
bool host_link_open(const App& app);

}  // namespace veknative::app
