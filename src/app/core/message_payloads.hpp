// Payload types of the message kinds (the machinery that holds and reads them is message_kit.hpp).
// Records that belong to subsystems which are not wired in yet
// are small placeholder records in `later::`; the features that own them replace them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/collab_records.hpp"
#include "app/core/message.hpp"
#include "app/core/message_kit.hpp"
#include "app/core/named_values.hpp"
#include "app/core/notice.hpp"
#include "app/core/update_records.hpp"
#include "app/core/tickets_messages.hpp"
#include "base/result_equality.hpp"
#include "cloud/form.hpp"
#include "collab/guest_client/guest_client.hpp"
#include "collab/guest_client/guest_client_room.hpp"
#include "models/catalog.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/rpc.hpp"
#include "models/endpoint_test.hpp"
#include "platform/screen.hpp"
#include "relay/account.hpp"
#include "tickets/client.hpp"
#include "tickets/records.hpp"
#include "toolkit/core.hpp"
#include "toolkit/event.hpp"
#include "toolkit/render.hpp"
#include "toolkit/task.hpp"
#include "toolkit/text_editor.hpp"

namespace veknative::app {

using Path = std::filesystem::path;
using Point = toolkit::Point;
using Size = toolkit::Size;

// The outcome of a task without a value: nothing for success, the error text for failure.
using TaskStatus = std::optional<std::string>;

namespace later {
// Placeholders for records of subsystems that are not wired in yet: each keeps the record's
// serialised form so that a message can be built and copied before its feature lands.
#define VEK_LATER_RECORD(Name)                                   \
  struct Name {                                                  \
    std::string body;                                            \
    friend bool operator==(const Name&, const Name&) = default; \
  };
#undef VEK_LATER_RECORD

}  // namespace later

// What one git job of the branch panel or the failure dialog reports: the branch it worked on,
// git's error text when it failed, and its operation.
struct GitTaskOutcome {
  std::string branch;
  std::optional<std::string> error;
  GitOpKind op = GitOpKind::Pull;
  std::string dir;       // the folder it worked in
  GitJobStep step = GitJobStep::None;  // the step run first
  // A failed job also reads the branch's remote and that remote's URL, as configured.
  std::optional<std::string> remote;
  std::optional<std::string> url;
  // The step before a retry (setting the upstream, pointing the remote at SSH) failed: its error;
  // the operation itself did not run.
  std::optional<std::string> step_error;
  // Reading what a push carries: the change summary request's system and user texts, both absent
  // when there is nothing to summarise.
  std::optional<std::string> summary_system;
  std::optional<std::string> summary_user;
  // Listing: `branch` is the folder's current branch (empty when git names none), these
  // are its local branches as git printed them, and `serial` numbers the listing.
  std::vector<std::string> branches;
  std::uint32_t serial = 0;
  friend bool operator==(const GitTaskOutcome&, const GitTaskOutcome&) = default;
};

namespace later {

// A screen capture: the PNG bytes, the picture's size and the clipboard copy's failure, if any.
struct Screenshot {
  Screenshot() = default;
  Screenshot(std::string png_bytes, std::uint32_t w = 0, std::uint32_t h = 0,
             std::optional<std::string> clipboard_failure = std::nullopt)
      : png(std::move(png_bytes)), width(w), height(h), clipboard_error(std::move(clipboard_failure)) {}
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> clipboard_error;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};

}  // namespace later

// What a paste read from the clipboard: an image as PNG bytes with its size, or the reason the
// clipboard data could not be used as an image.
struct PastedImage {
  std::shared_ptr<const std::string> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<NoticeText> error;  // worded when drawn
  std::vector<std::string> files;  // paths copied in a file manager, taken before any image
  friend bool operator==(const PastedImage&, const PastedImage&) = default;
};

// A file cast as an artifact card, as the blocking pool read it: its size (0 when unknown) and
// the SHA-256 of its content (empty when it could not be read).
struct CastFileFacts {
  std::string path;
  std::uint64_t size = 0;
  std::string digest;
  friend bool operator==(const CastFileFacts&, const CastFileFacts&) = default;
};

struct PointD {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};
// The phone preview's captures, as their tasks answer: the pixels or encoded bytes are shared
// between copies of a message.
// The toolkit's screenshot of the program window.
struct AppWindowShot {
  std::shared_ptr<const toolkit::Screenshot> shot;
  friend bool operator==(const AppWindowShot&, const AppWindowShot&) = default;
};
// A browser page over DevTools: its JPEG as the browser made it, its title and visible viewport.
struct PageShot {
  std::shared_ptr<const std::string> jpeg;
  std::string title;
  double width = 0;
  double height = 0;
  friend bool operator==(const PageShot&, const PageShot&) = default;
};
// A window of the desktop: its pixels and its list entry when it was captured.
struct WindowShot {
  std::shared_ptr<const platform::Pixels> pixels;
  platform::ScreenWindow window;
  friend bool operator==(const WindowShot&, const WindowShot&) = default;
};
// A page rendered headless at the phone's viewport: the PNG and the viewport it was rendered at.
struct ViewportShot {
  std::shared_ptr<const std::string> png;
  double width = 0;
  double height = 0;
  friend bool operator==(const ViewportShot&, const ViewportShot&) = default;
};
// What the preview's auto-configuration found: development servers and a DevTools endpoint.
struct PreviewAutoconfig {
  std::vector<std::string> web_urls;
  std::optional<std::string> cdp_endpoint;
  friend bool operator==(const PreviewAutoconfig&, const PreviewAutoconfig&) = default;
};
struct EmailCodeResult {
  std::string email;
  Result<relay::EmailCodeReceipt, relay::AccountError> result = err(relay::AccountError{});
  friend bool operator==(const EmailCodeResult&, const EmailCodeResult&) = default;
};
struct ApprovalChoice {
  std::string request_id;
  std::string client_id;
  bool approve = false;
  friend bool operator==(const ApprovalChoice&, const ApprovalChoice&) = default;
};
struct QuestionOption {
  std::string request_id;
  std::string label;
  std::uint64_t question_index = 0;
  friend bool operator==(const QuestionOption&, const QuestionOption&) = default;
};
struct QuestionText {
  std::string request_id;
  std::string text;
  std::uint64_t question_index = 0;
  friend bool operator==(const QuestionText&, const QuestionText&) = default;
};
struct QuestionStep {
  std::string request_id;
  std::uint64_t question_index = 0;
  friend bool operator==(const QuestionStep&, const QuestionStep&) = default;
};
struct QuestionTarget {
  std::string request_id;
  std::string client_id;
  friend bool operator==(const QuestionTarget&, const QuestionTarget&) = default;
};
// The invite box's whole text after an edit: typed (kept as typed, so that a space stays while the
// user types on) or arriving at once, as a paste does (tidied to one line).
struct InviteEdit {
  InviteEdit() = default;
  InviteEdit(std::string text, bool typed = false) : text(std::move(text)), typed(typed) {}  // NOLINT(google-explicit-constructor)
  InviteEdit(const char* text) : text(text) {}                                               // NOLINT(google-explicit-constructor)
  std::string text;
  bool typed = false;
  friend bool operator==(const InviteEdit&, const InviteEdit&) = default;
};
struct RoomAnswer {
  std::string question_id;
  std::vector<std::string> answers;
  friend bool operator==(const RoomAnswer&, const RoomAnswer&) = default;
};
struct TextAt {
  std::string text;
  std::uint64_t index = 0;
  friend bool operator==(const TextAt&, const TextAt&) = default;
};
// The end of one endpoint test: the model id it was started for and what it found.
struct ProbeOutcome {
  std::string model_id;
  models::ModelProbeResult result;
  friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};
// The public model catalogue as a load delivered it; shared, never changed in place.
struct CatalogFetched {
  std::shared_ptr<const models::PublicCatalog> catalog;
  bool from_cache = false;
  friend bool operator==(const CatalogFetched&, const CatalogFetched&) = default;
};
struct ProviderModel {
  std::string provider_id;
  std::string model_id;
  friend bool operator==(const ProviderModel&, const ProviderModel&) = default;
};
struct ModelChoice {
  std::string provider_id;
  std::string model_id;
  std::optional<std::string> reasoning;
  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};
struct WindowHandle {
  std::uint32_t kind_tag = 0;
  std::uint64_t handle = 0;
  float scale_factor = 1.0f;
  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};
struct NamespaceField {
  std::string ns;
  std::string key;
  std::string value;
  friend bool operator==(const NamespaceField&, const NamespaceField&) = default;
};
struct NamespaceFlag {
  std::string ns;
  std::string key;
  bool on = false;
  friend bool operator==(const NamespaceFlag&, const NamespaceFlag&) = default;
};
struct ScrollReport {
  float offset = 0;
  float viewport_height = 0;
  float content_height = 0;
  friend bool operator==(const ScrollReport&, const ScrollReport&) = default;
};
struct ScopedPath {
  std::string scope;
  std::string path;
  friend bool operator==(const ScopedPath&, const ScopedPath&) = default;
};
struct FileMenuTarget {
  std::string path;
  std::uint8_t first_flag = 0;
  std::uint8_t second_flag = 0;
  friend bool operator==(const FileMenuTarget&, const FileMenuTarget&) = default;
};
// What a move to the trash leaves for its undo: the entry's name, the project it was in, and for
// each trashed entry where it was and where it lies in the trash now.
struct TrashedItem {
  std::string former_path;
  std::string trashed_path;
  bool copied = false;  // it reached the trash by copying (another volume)
  friend bool operator==(const TrashedItem&, const TrashedItem&) = default;
};
struct TrashReceipt {
  std::string name;
  std::string root;
  std::vector<TrashedItem> items;
  friend bool operator==(const TrashReceipt&, const TrashReceipt&) = default;
};
// A delete's receipt, or why nothing went to the trash (worded when drawn).
using TrashOutcome = Result<TrashReceipt, NoticeText>;
// What the Host said of its desktop: whether it can open paths there, the name of its computer
// and of its file manager, and whether its files are this computer's own.
struct DesktopCapabilities {
  bool can_open = false;
  std::optional<std::string> host_name;
  std::optional<std::string> file_manager;
  bool is_local = false;
  friend bool operator==(const DesktopCapabilities&, const DesktopCapabilities&) = default;
};
// A file operation's outcome for the tree's notice and the status line, worded when drawn.
struct FileOpNotice {
  bool failed = false;
  NoticeText text;
  // A rename's old and new path: a preview of the old path follows it.
  std::optional<std::pair<std::string, std::string>> renamed{};
  friend bool operator==(const FileOpNotice&, const FileOpNotice&) = default;
};
// A picture saved where the dialog said: the path, or the system's words of the failure; a
// cancelled dialog leaves both empty.
struct PictureSaveOutcome {
  std::optional<std::string> path;
  std::optional<std::string> error;
  friend bool operator==(const PictureSaveOutcome&, const PictureSaveOutcome&) = default;
};
struct PluginToggle {
  std::string package;
  bool enabled = false;
  friend bool operator==(const PluginToggle&, const PluginToggle&) = default;
};
struct TranscriptContext {
  std::uint32_t tag = 0;
  std::uint64_t value = 0;
  friend bool operator==(const TranscriptContext&, const TranscriptContext&) = default;
};
struct AttachmentPreview {
  std::string attachment_id;
  std::string name;
  std::string media_type;
  std::uint64_t size = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const AttachmentPreview&, const AttachmentPreview&) = default;
};
struct MarkdownDoc {
  std::string title;
  std::string markdown;
  friend bool operator==(const MarkdownDoc&, const MarkdownDoc&) = default;
};
struct CodeDoc {
  std::string language;
  std::string code;
  friend bool operator==(const CodeDoc&, const CodeDoc&) = default;
};
// A selectable text's pointer grab: a start (handle, companion word, id, value and the block's
// text) or a move (id, value).
// The transcript's follow-the-end scrolling as the transcript keeps it: where it is scrolled to,
// how high its viewport is, whether it follows the end, whether a jump to the end is on its way and
// whether a scroll to the end waits for the next frame.
struct TranscriptFollow {
  float offset = 0.0f;
  float viewport_height = 1.0f;
  bool follow = false;
  bool jump_pending = false;
  bool scroll_pending = false;
  friend bool operator==(const TranscriptFollow&, const TranscriptFollow&) = default;
};
// The answer to an interaction card left for the Host: its cards wait for the Host's word, and
// `answer` becomes their trace once the Host takes it.
struct CardAnswer {
  std::string event_id;
  std::string answer;
  friend bool operator==(const CardAnswer&, const CardAnswer&) = default;
};
// The transcript comes to its end after the composer attached or sent something: `from_now_on`
// makes it follow the end again; `covered`: something covers the transcript, which stays put.
struct TranscriptEnd {
  bool from_now_on = false;
  bool covered = false;
  friend bool operator==(const TranscriptEnd&, const TranscriptEnd&) = default;
};
// A reasoning effort the new-session form stages, with the model it goes with.
struct StagedReasoning {
  vek::wire::ModelSelection model;
  std::optional<std::string> effort;
  friend bool operator==(const StagedReasoning&, const StagedReasoning&) = default;
};
struct PointerGrab {
  bool start = false;
  std::uint64_t handle = 0;
  std::uint64_t companion = 0;
  std::uint64_t id = 0;
  double value = 0;
  std::shared_ptr<const std::string> text;  // a start's: the whole text of the block, shared
  friend bool operator==(const PointerGrab& a, const PointerGrab& b) {
    const bool same_text = a.text == b.text || (a.text && b.text && *a.text == *b.text);
    return a.start == b.start && a.handle == b.handle && a.companion == b.companion && a.id == b.id &&
           a.value == b.value && same_text;
  }
};
struct LinkedPicture {
  std::string path;
  std::string label;
  friend bool operator==(const LinkedPicture&, const LinkedPicture&) = default;
};
struct PictureSource {
  std::string label;
  std::optional<std::string> attachment_id;
  std::optional<std::string> path;
  friend bool operator==(const PictureSource&, const PictureSource&) = default;
};
// The save dialog's answer for a reply export: the chosen path (none: cancelled), the reply's
// item index and the format (0 PNG card, 1 HTML page).
struct ReplyExportTarget {
  std::optional<std::string> path;
  std::uint64_t index = 0;
  std::uint8_t format = 0;
  friend bool operator==(const ReplyExportTarget&, const ReplyExportTarget&) = default;
};
struct ExportedFile {
  std::string path;
  std::uint8_t format = 0;
  friend bool operator==(const ExportedFile&, const ExportedFile&) = default;
};
struct GroupExpand {
  std::uint64_t group_index = 0;
  bool expanded = false;
  friend bool operator==(const GroupExpand&, const GroupExpand&) = default;
};
// A reply's reasoning toggle pressed: the finished reply by its seq, or the live reply with its
// attempt id, and whether its reasoning is to show.
struct ReasoningToggle {
  std::uint64_t seq = 0;
  bool live = false;
  std::string attempt;
  bool open = false;
  friend bool operator==(const ReasoningToggle&, const ReasoningToggle&) = default;
};
// A Host event carried by a message (app/core/host_event_box.hpp holds it): by pointer, so that
// the event's records stay out of the headers that name messages.
struct HostEventBox;
struct SessionPin {
  std::string session_id;
  bool pinned = false;
  friend bool operator==(const SessionPin&, const SessionPin&) = default;
};

}  // namespace veknative::app
