// The App state that opens the main window's layers, cards and readers: the records behind the
// dialogs, popups and readers that the root view draws over the window, and the small pairing
// service interface whose state the root view and the mobile access panel show.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/overlay.hpp"
#include "queue_store/payload.hpp"
#include "toolkit/core.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::app {

// One phone waiting for an answer to its LAN pairing request.
struct PendingPairingRequest {
  std::string request_id;
  std::string device_id;
  std::string device_name;
  std::string platform;
  std::string verification_code;  // six digits, zero-padded
  std::chrono::milliseconds remaining{0};
};

// A paired phone as the mobile access panel lists it (its secret stays with the service).
struct PairedPhone {
  std::string device_id;
  std::string name;
  std::string platform;
  std::uint64_t paired_at = 0;     // Unix seconds
  std::uint64_t last_seen_at = 0;  // Unix seconds; 0: never reconnected
  friend bool operator==(const PairedPhone&, const PairedPhone&) = default;
};

// Why pairing cannot go on, worded by the window in its language: a port the service could not
// listen on, or a newly paired phone's record it could not save; `reason` is the system's text.
struct PairingFailure {
  enum class Kind : std::uint8_t { PairingPort, DiscoveryPort, RecordNotSaved };
  Kind kind = Kind::PairingPort;
  std::uint16_t port = 0;  // of a port failure
  std::string reason;
  friend bool operator==(const PairingFailure&, const PairingFailure&) = default;
};

struct PairingSnapshot {
  bool running = false;        // the service listens
  bool lan_available = false;  // phones on the LAN can reach the Host
  std::optional<std::string> last_error;
  std::optional<PairingFailure> failure;  // the latest failure, until it no longer holds
  std::optional<std::string> code;        // the six-digit pairing code while valid
  std::chrono::milliseconds code_time_left{0};
  std::chrono::steady_clock::time_point code_expires_at{};  // when the code runs out (with `code`)
  std::vector<PairedPhone> paired_devices;                  // newest activity first
  std::optional<PendingPairingRequest> pending_request;
  bool code_locked = false;         // too many wrong codes: only a new code from the desk pairs again
  std::uint32_t failed_claims = 0;  // wrong codes since the desk's last code
  std::optional<std::string> last_failed_address;
  // Why this computer's pairing identity could not be saved as the service started (it holds for
  // this run only); none when it was.
  std::optional<std::string> store_unsaved;
};

// The Host that paired phones reach: its base URL and its access token (none: no token to give).
struct PairingHost {
  std::string url;
  std::optional<std::string> token;
};

// The running LAN pairing service as the main window reaches it; its own threads change the state.
class PairingService {
 public:
  virtual ~PairingService() = default;
  // A copy of the state made under the service's lock.
  virtual PairingSnapshot snapshot() const = 0;
  // Lets the phone of a request in, kept in the paired phones' file; false when the request is
  // gone or the file could not be written. It and `remove_device` write that file: only from a
  // store write's task, on the pairing lane.
  virtual bool approve(const std::string& request_id) = 0;
  virtual bool deny(const std::string& request_id) = 0;
  // The window moved onto another Host: the LAN port to announce (none: no LAN gateway) and the
  // Host that paired phones reach, with its own token.
  virtual void set_lan_port(std::optional<std::uint16_t> /*port*/) {}
  virtual void set_host(const PairingHost& /*host*/) {}
  // Removes a paired phone; false when there was no such phone or the change could not be saved.
  virtual bool remove_device(const std::string& /*device_id*/) { return false; }
  // Makes sure a valid pairing code exists (a new one once the old expired).
  virtual void refresh_code() {}
  // Called from the service's threads after a phone's request that may change the snapshot;
  // nullptr stops it. A service that changes only when asked needs none.
  virtual void set_waker(std::function<void()> /*waker*/) {}
  // The user asks for a new code: the wrong codes are forgotten and a lock is lifted.
  virtual void renew_code() {}
  // The user asks again after a port failure: a service that does not listen is released and
  // started anew on its ports, for the same Host and LAN port; one that listens stays as it is. It
  // reads (or makes) the service's files: only from a store write's task, on the pairing lane.
  virtual void restart() {}
};

// The pairing state of the service, copied; none without a service.
PairingSnapshot pairing_snapshot(const std::shared_ptr<PairingService>& service);

// Queued prompts of an earlier run still in the queue store, offered for queueing again.
struct QueueRestoreOffer {
  std::string session_id;
  std::string session_label;
  std::vector<queue_store::QueuedPrompt> items;
  // The Host's records cannot tell whether these prompts were sent (a prompt of them, or a row,
  // names no request): the offer says so, and its default does not send them.
  bool maybe_sent = false;
  // The session is no longer on this Host: its prompts cannot be sent there; the user may take them
  // into the composer in view, keep them, or discard them.
  bool lost = false;
};

// This computer's cast display id: the host name followed by "/main" ("this-pc" without one).
std::string local_display_id();

// The confirmation popover of an external link and the project sharing panel: overlays of the
// window's slot.
using LinkPrompt = overlay::LinkPrompt;
using SharePanel = overlay::SharePanel;

// Where a document of the markdown reader came from.
enum class MarkdownSource : std::uint8_t { FilePreview = 0, FilesPane = 1, DroppedFile = 2 };

// The ids the reader's sections, its contents entries and the contents column are laid out under.
inline std::string reader_section_id(std::size_t section) {
  return "markdown-reader-section:" + std::to_string(section);
}
inline std::string reader_toc_entry_id(std::size_t entry) {
  return "markdown-reader-toc-entry:" + std::to_string(entry);
}
inline constexpr const char* kReaderTocViewportId = "markdown-reader-toc-viewport";

// The markdown reader with its contents: the document in sections, one per heading.
struct MarkdownReaderState {
  struct Section {
    std::size_t start = 0, end = 0;  // item indexes, end excluded
  };
  struct TocEntry {
    std::string title;
    std::size_t section = 0;
    std::uint8_t level = 1;
  };
  std::string path;
  toolkit::markdown::Document document;  // parsed once when the reader opens
  std::vector<Section> sections;
  std::vector<TocEntry> toc;
  std::uint64_t lines_loaded = 0;
  std::uint64_t active_heading = 0;
  float toc_scroll_y = 0, reader_scroll_y = 0;
  bool complete = true;
  MarkdownSource source = MarkdownSource::FilePreview;
};

// Builds the reader's state for a markdown text: its blocks, sections and contents entries.
MarkdownReaderState make_markdown_reader(std::string path, const std::string& text, std::uint64_t lines_loaded,
                                         bool complete, MarkdownSource source);

// The relay account as the collapsed rail's badge shows it.
struct RelayBadgeState {
  bool connecting = false;
  std::uint32_t account_state = 2;  // 2: signed out
  std::uint64_t link = 0;           // 0: no link
  bool link_lost = false;
  std::uint8_t host_state = 0;         // 3 online, 6 failed
  std::optional<std::string> account;  // the signed-in account's name
};

}  // namespace veknative::app
