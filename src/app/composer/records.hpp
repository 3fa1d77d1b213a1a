// The composer's staged attachments, the road of a prompt to the Host (deliveries waiting for the
// Host's answer, the blocked-turn retry, the notices) and the prompt queue's desktop state.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/notice.hpp"
#include "queue_store/payload.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {

// Bytes shared between the composer, its drafts and the background jobs that encode them.
using SharedBytes = std::shared_ptr<const std::string>;

// A staged image: name, media type and the bytes; the preview is made from the bytes.
struct ComposerImage {
  std::string name;
  std::string media_type;
  SharedBytes bytes;
  std::optional<toolkit::ImageHandle> preview;
  std::size_t size() const { return bytes ? bytes->size() : 0; }
  friend bool operator==(const ComposerImage& a, const ComposerImage& b) {
    return a.name == b.name && a.media_type == b.media_type && a.bytes == b.bytes;
  }
};

// A staged file: where it came from, its name and its bytes (read when it was staged).
struct ComposerFile {
  std::filesystem::path path;
  std::string name;
  SharedBytes bytes;
  ComposerFile() = default;
  template <class P>
  requires std::constructible_from<std::filesystem::path, P> ComposerFile(P&& p)
      : path(std::forward<P>(p)), name(path.filename().string()) {}  // NOLINT: a path stages as itself
  std::size_t size() const { return bytes ? bytes->size() : 0; }
  friend bool operator==(const ComposerFile& a, const ComposerFile& b) {
    return a.path == b.path && a.name == b.name && a.bytes == b.bytes;
  }
};

// The limits of one prompt's attachments.
inline constexpr std::size_t kMaxPromptImages = 4;
inline constexpr std::size_t kMaxPromptFiles = 4;
inline constexpr std::uint64_t kMaxAttachmentBytes = 20971520;  // 20 MiB, accepted exactly

// The attachments of one prompt as they travel to the Host (encoded off the main thread).
struct PromptAttachments {
  std::vector<ComposerImage> images;
  std::vector<ComposerFile> files;
  bool empty() const { return images.empty() && files.empty(); }
};

// A prompt pushed to the Host client whose answer has not arrived: the Host accepts it
// (PromptAccepted with the request id) or refuses it (an error of the prompt call). The Host
// client answers commands in order, so a refusal belongs to the oldest waiting delivery.
struct PromptDelivery {
  std::string request_id;
  std::string session_id;
  std::string text;
  PromptAttachments attachments;
  bool steer = false;
  bool from_composer = true;  // the composer (or its draft) still holds this content
  bool handed = false;        // handed to the Host client: it may have reached the Host
  // A prompt left from an earlier run queued again: its stored row (the item id) stays until the
  // Host takes it.
  std::optional<std::string> requeued_item;
  // The last record of the session the window held when the prompt left (none: it held none), so
  // that the Host's records after it tell whether the Host took the prompt.
  std::optional<std::uint64_t> after_seq;
  // For a prompt whose answer was lost: records of its session came from the Host since.
  bool heard = false;
};

// What became of a prompt call that ended without the Host taking it: the Host said no, the
// window could not reach the Host (the prompt never left), or the Host's answer was lost (the
// prompt may have reached it).
enum class PromptFailure { Refused, Unreachable, AnswerLost };

// Kept per session from a send until its turn starts or ends: a turn the Host blocks before it
// starts is sent again once.
struct PromptRetryRecord {
  std::string session_id;
  std::string text;
  PromptAttachments attachments;
  bool steer = false;
  bool retried = false;
};

// The attachments of a queued prompt that the Host has not shown in its queue yet; bound to the
// queue item that appears for it, then kept in the store under that item until it leaves the queue.
struct PendingQueuePayload {
  std::string session_id;
  std::string request_id;
  std::string text;
  PromptAttachments attachments;
};

// The open edit of one queued prompt.
struct QueueEditor {
  std::string session_id;
  std::string item_id;
  toolkit::EditorContent editor;
};

// A queued prompt being dragged: the session, the item and, once over the list, the target index.
struct QueueDrag {
  std::string session_id;
  std::string item_id;
  std::optional<std::uint64_t> over;
};

// The attachments of an accepted restore offer, taken out of the store on the blocking pool.
struct RestoreLoad {
  std::string session_id;
  std::vector<std::string> item_ids;
  std::mutex mutex;
  bool done = false;
  std::map<std::string, PromptAttachments> attachments;  // by item id
};

// The desktop side of the prompt queue.
struct PromptQueueState {
  std::set<std::string> checked_sessions;  // compared with the store once per run
  std::set<std::string> dirty;  // sessions whose queue the store is not known to hold (changed, or a write failed)
  std::map<std::string, std::vector<std::string>> known_items;  // the item ids last seen per session
  std::vector<PendingQueuePayload> pending_payloads;            // in send order
  // Per queued item (its payload key): the request the window sent it with, and the last record of
  // the session the window held before the prompt was queued (the Host ran it after that record).
  struct ItemOrigin {
    std::optional<std::string> request_id;
    std::optional<std::uint64_t> after_seq;
  };
  std::map<std::string, ItemOrigin> item_origins;
  // Prompts the window sent whose queue item has not been seen yet, oldest first (a few hundred).
  struct SentPrompt {
    std::string session_id, request_id, text;
    std::optional<std::uint64_t> after_seq;
  };
  std::vector<SentPrompt> sent;
  std::optional<std::string> paging_for;          // the session whose older records the rows wait for
  std::optional<std::filesystem::path> database;  // where background jobs open the store
  std::shared_ptr<RestoreLoad> restore_load;      // while an accepted offer's payloads load
  // Offers put away for now (Escape, or the user went to another session): their rows stay stored
  // ahead of the session's queue, offered again when the user comes back to the session and at the
  // next start; nothing sends or drops them meanwhile.
  std::map<std::string, std::vector<queue_store::QueuedPrompt>> put_away;
  // The session in view when the queue last looked: leaving one puts its unanswered offer away,
  // and what a session keeps put away is offered again once the user is back in it (`reoffer`).
  std::optional<std::string> last_selected;
  std::set<std::string> reoffer;
  // What an earlier run left in sessions other than the one in view was looked at (once the
  // Host's list of sessions came), and the user told of the sessions where prompts wait.
  bool looked_elsewhere = false;
  // What the window said of the sessions where prompts wait, until the user opens one of them.
  struct ToldElsewhere {
    NoticeText said;
    std::set<std::string> sessions;
  };
  std::optional<ToldElsewhere> told_elsewhere;
  // Sessions the Host no longer has (it failed to follow them, or did not list them at start; one
  // whose records come again is taken out), and those whose kept prompts were answered this run.
  std::set<std::string> lost;
  std::set<std::string> lost_answered;
  // While the store cannot keep the queue (its folder cannot be written, the disk is full): why,
  // when it is tried again and the wait after that try. The window said so once when it began.
  struct Unkept {
    std::string reason;
    std::chrono::steady_clock::time_point retry_at;
    std::chrono::seconds wait{0};
  };
  std::optional<Unkept> unkept;
  // Per session: how many writes of its rows were asked of the store's lane, the newest of them
  // whose answer came (an older one's answer, come later, is stale), and the rows of the last one
  // asked while none failed since: the same rows again are not written again.
  struct Writes {
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    std::optional<std::vector<queue_store::QueuedPrompt>> rows;
  };
  std::map<std::string, Writes> writes;
};

// A file read on the blocking pool for staging: what its metadata said and, when it is within
// the size limit, its bytes.
struct StagingRead {
  bool folder = false;
  std::optional<std::string> stat_error;
  std::uint64_t size = 0;
  std::optional<std::string> read_error;
  SharedBytes bytes;
  bool over_composer = false;  // a dropped file: whether it landed on the composer
};

// Reads that the blocking pool finished, by path, until the message that asked for them comes
// back to the main thread and takes them.
struct StagingReads {
  std::mutex mutex;
  std::map<std::filesystem::path, StagingRead> done;
};

// The road of prompts to the Host.
struct PromptRoad {
  std::vector<PromptDelivery> deliveries;  // oldest first
  // Prompts whose answer was lost: neither sent again nor put back until the Host's queue or its
  // records tell whether it took them.
  std::vector<PromptDelivery> unknown;
  std::optional<std::string> paging_for;             // the session whose older records were asked for them
  std::map<std::string, PromptRetryRecord> retries;  // by session id
  std::set<std::string> restoring_images;            // sessions whose queued images are coming back
  std::shared_ptr<StagingReads> staging_reads = std::make_shared<StagingReads>();
};

}  // namespace veknative::app
