// What a feature's handler is given besides its own state: the shared facts it may read, the named
// questions it may ask of the rest of the App, the service ports, and the sink its effects go into.
// A handler changes only its own state; everything else it wants done it puts into the sink: a
// change of another feature's record is that feature's message, posted into the App's queue and
// handled after the current message, in the order posted. The App carries the effects out in the
// order they were put in once the handler returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/message.hpp"
#include "app/core/notice.hpp"
#include "app/core/overlay.hpp"
#include "base/closed_variant.hpp"
#include "protocol/host_command.hpp"
#include "toolkit/core.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/runtime/task.hpp"
#include "ui/language.hpp"

namespace veknative::app {

struct AppServices;

namespace effect {
// The session model's status line gets this text, worded in the interface language.
struct Status {
  NoticeText text;
  std::optional<StatusNotice> notice;  // an action's notice: the window's status line draws it
  friend bool operator==(const Status&, const Status&) = default;
};
// The anchored popovers of other features close (the model picker, the branch panel), so that a
// panel that opens is the only one open.
struct ClosePopovers {
  friend bool operator==(const ClosePopovers&, const ClosePopovers&) = default;
};
// The working folder's files changed: the file tree and the files pane read them again.
struct FilesChanged {
  friend bool operator==(const FilesChanged&, const FilesChanged&) = default;
};
// A one-off completion request for the Host's model; its answer comes back to the request named
// by `purpose`.
struct Completion {
  std::string purpose;
  protocol::cmd::Complete request;
};
// The text goes onto the system clipboard; on success the window's notice and the status line
// show the confirmation, else the status line says why the clipboard refused it.
struct CopyText {
  std::string text;
  NoticeText confirmation;
  friend bool operator==(const CopyText&, const CopyText&) = default;
};
// How a file effect writes its file. Each writes through a temporary file in the same folder that
// is renamed over the path, so a failed write leaves no partial file and an older one whole.
enum class FileWriteKind : std::uint8_t {
  Export,              // a finished export: missing folders made, an older file replaced
  ExportKeepExisting,  // the same, but an entry already at the path is never replaced
  Private,             // a file of the user's own (mode 0600 in private folders made 0700)
  // The same, but a file already at the path is first set aside as "<path>.unreadable" (one this
  // program could not read is never overwritten); when it cannot be, nothing is written.
  PrivateSetAside,
  Settings,  // a settings file: missing folders made, the replaced file's permissions kept
  InFolder,  // a file in a folder that must exist already (it is never made)
};
// A file is written, on the blocking pool (never on the window's thread), after the writes of the
// same path asked before it; the outcome comes back as the message `answer` makes of it (none, or
// why the write failed) once the file is written. A write without an answer reports nothing.
struct WriteFile {
  std::string path;
  std::string bytes;
  FileWriteKind how = FileWriteKind::Export;
  std::function<Message(std::optional<std::string> error)> answer;
};
// A change of a store a service keeps (its settings, its grants, its sessions, its account): the
// port call `write` runs on the blocking pool (never on the window's thread), after the writes of
// the same store asked before it, so the last one asked is what the store holds; it gives none, or
// why the store was not changed, and `answer` makes the message that brings that back to the
// feature that asked (none: nothing is answered). The store's name is its lane: one name a file.
struct StoreWrite {
  std::string store;
  std::function<std::optional<std::string>()> write;
  std::function<Message(std::optional<std::string> error)> answer;
};
// A message for another feature (or the App's own chains): queued, and handled once the current
// message and the messages queued before it are done.
struct Post {
  Message message;
  friend bool operator==(const Post&, const Post&) = default;
};
}  // namespace effect

// One effect of a handler: a Host command, a task whose answer comes back as a message, or one of
// the App's own operations above (a file write among them: handlers never touch the disk).
using EffectKinds =
    std::variant<protocol::HostCommand, toolkit::Task, effect::Status, effect::ClosePopovers, effect::FilesChanged,
                 effect::Completion, effect::CopyText, effect::Post, effect::WriteFile, effect::StoreWrite>;

// One effect is one of its kinds, made, copied, moved and destroyed in the App's library.
struct Effect : base::ClosedVariant<EffectKinds> {
  using ClosedVariant::ClosedVariant;
  using ClosedVariant::operator=;
};

// The effects of one handler, in the order they were put in.
class EffectSink {
 public:
  void host(protocol::HostCommand command);
  void task(toolkit::Task task);
  void status(NoticeText text);
  void status(ui::UiTextKey key, const ui::FillPairs& args = {});
  // The status line gets the notice's text, and the window's status line draws the notice.
  void notice(StatusNotice shown);
  // The same with a status line of its own: the notice under the composer says it shorter.
  void notice(StatusNotice shown, NoticeText status_line);
  void close_popovers();
  void files_changed();
  void complete(std::string purpose, protocol::cmd::Complete request);
  void copy_text(std::string text, NoticeText confirmation);

  void post(Message message);
  void write_file(std::string path, std::string bytes, effect::FileWriteKind how,
                  std::function<Message(std::optional<std::string> error)> answer);
  void write_store(std::string store, std::function<std::optional<std::string>()> write,
                   std::function<Message(std::optional<std::string> error)> answer = {});

  const std::vector<Effect>& effects() const { return effects_; }
  std::vector<Effect> take();
  // The Host commands among the effects, in order.
  std::vector<protocol::HostCommand> host_commands() const;
  // The text of the last status effect put in so far, or null: the status line as it reads once
  // they are carried out.
  const NoticeText* last_status() const;
  // The messages posted, in order.
  std::vector<Message> posted() const;

 private:
  std::vector<Effect> effects_;
};

// A model of the Host's catalogue, as a completion request names it.
struct CompletionModel {
  std::string provider;
  std::string model;
  std::optional<std::string> reasoning_effort;
  friend bool operator==(const CompletionModel&, const CompletionModel&) = default;
};

// The facts of the core that every feature may read: fixed for the time of one handler.
struct CoreFacts {
  ui::UiLanguage language = ui::UiLanguage::English;  // the language the interface speaks
  toolkit::Point cursor;                              // the pointer's last position in the window
  toolkit::Size window{1280.0f, 860.0f};              // the window's size
  bool host_linked = false;                           // a Host client runs
  bool host_connected = false;                        // the Host's event stream is open
  std::optional<std::string> selected_session;        // the session the window shows
  bool transcript_virtualized = false;                // the transcript is the virtual list of rows (--virtualized)
  // The open session's terminal id, when the session has a terminal.
  std::optional<std::string> open_terminal_id;
  bool terminal_pane_open = false;  // the terminal pane is shown
  // The model one-off completions use: the selected session's choice, else the catalogue default
  // (without a reasoning effort); none when neither is known.
  std::optional<CompletionModel> completion_model;
  // The Host shares this computer's disk: it said so, or it said nothing and no Host is linked.
  bool host_local = true;
  bool host_can_open = false;  // the Host can open paths on its own desktop
};

// Questions a feature asks of the rest of the App; the App answers them from whichever feature
// holds the answer.
class Queries {
 public:
  virtual ~Queries() = default;
  // The folder that folder-bound features work in: the selected session's, else the folder or
  // workspace of the open new-session form.
  virtual std::optional<std::string> working_folder() const = 0;
  // The one action whose outcome a handler needs at once: puts the text on the clipboard; none,
  // or the clipboard's error text.
  virtual std::optional<std::string> write_clipboard(const std::string& /*text*/) const {
    return std::string("no clipboard");
  }
  // The name of the account the user is signed in with (the tickets identity, else the relay's
  // account), trimmed; none when not signed in.
  virtual std::optional<std::string> account_display_name() const { return std::nullopt; }
};

// How long a choice sent to the Host (a permission preset, a model) waits for its confirmation.
inline constexpr std::chrono::milliseconds kConfirmationWait{2000};

// A choice sent to the Host stops waiting once the session shows it (`shown()`, read only while a
// choice waits, compared by `same`); whether it stopped.
template <class T, class Shown, class Same>
bool confirmed_by_host(std::optional<T>& pending, std::optional<std::chrono::steady_clock::time_point>& deadline,
                       Shown shown, Same same) {
  if (!pending) return false;
  const auto current = shown();
  if (!current || !same(*current, *pending)) return false;
  pending.reset();
  deadline.reset();
  return true;
}

struct Context {
  CoreFacts facts;
  const Queries& ask;
  AppServices& services;
  EffectSink& effects;
  // The window's one overlay slot: a handler opens its menu or popover in it (closing whatever was
  // open) and closes only its own.
  OverlaySlot& overlay;
  // Where the window's measured widgets were laid out last (read only).
  const toolkit::LayoutQuery& layout = toolkit::no_layout();
};

}  // namespace veknative::app
