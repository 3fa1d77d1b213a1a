// The session store ("sessions.json" with its change file "sessions.changes.jsonl") and the
// control requests that steer a session. Every change holds the sessions file's lock from before
// its read until after its write.
//
// A change of one session within its state (a page turn, a blackout, a ping, a takeover) is one
// line appended to the change file and flushed: a few hundred bytes, however many sessions the
// store holds. The change
// file's first line names the sessions file it follows by the SHA-256 of that file's bytes,
//   {"base":"<64 hex digits>","version":1}
// and each line after holds one session's record as it stands after a change, with the first 16
// hex digits of the SHA-256 of the record's text:
//   {"session":{…},"sum":"<16 hex digits>"}
// Readers apply the lines in order over the sessions file, each replacing the session of its id. A
// line cut short or failing its sum (a writer stopped mid-append) ends the file: every line before
// it stands. A change file naming other bytes than the sessions file's (a writer stopped between
// writing the sessions file whole and removing the change file, or a program that knows no change
// file writing the sessions file) is ignored, and so is a file that took the place of the one a
// reader follows. Any other change (a new session, a session adopted or ended, new targets or a new
// deck), and a change that would take the change file past a quarter of the sessions file (64 KiB
// at least), writes the sessions file whole with every session, which folds the change file in,
// and removes it: what every reader must see of a session's life stands in the sessions file
// itself, for readers that know no change file too. A sessions file without a change file is read
// as it always was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "cast/session.hpp"

namespace veknative::cast {

struct SessionStore {
  std::filesystem::path path;  // sessions.json
  std::filesystem::path dir;   // the cast folder, under which the deck folders lie
};

SessionStore open_session_store();
SessionStore session_store_in(const std::filesystem::path& cast_folder);
// The change file beside the sessions file: "sessions.changes.jsonl" for "sessions.json".
std::filesystem::path session_changes_path(const SessionStore& store);

// Tests: forgets what this process keeps of every store, so the next read starts from the files
// as a program starting anew does.
void forget_kept_sessions_for_tests();

// What writers stopped mid-step (a killed process, a full disk) left in the cast folder, removed
// at a start: the temporary files of processes that no longer run, in the folder and in each deck
// folder, and the deck folders ("cast-" and 8 hex digits) that no writer finished (no deck.json)
// and no session names, untouched for ten minutes (one being written now is newer).
struct SweptLeftovers {
  std::size_t temporary_files = 0, deck_folders = 0;
};
SweptLeftovers sweep_cast_leftovers(const SessionStore& store);

Result<SessionFile, Error> load_sessions(const SessionStore& store);
Result<void, Error> save_sessions(const SessionStore& store, const SessionFile& file);
Result<std::optional<CastSession>, Error> get_session(const SessionStore& store, std::string_view id);
Result<std::optional<CastSession>, Error> sessions_for_display(const SessionStore& store, std::string_view display_id);
Result<bool, Error> session_by_lan_ticket(const SessionStore& store, std::string_view ticket);

Result<CastSession, Error> insert_session(const SessionStore& store, CastSession session,
                                          std::vector<std::string> targets);
Result<CastSession, Error> record_session(const SessionStore& store, CastSession session);
Result<CastSession, Error> set_session_targets(const SessionStore& store, std::string_view id,
                                               const std::vector<std::string>& targets);
Result<CastSession, Error> adopt_session(const SessionStore& store, std::string_view id);
Result<CastSession, Error> touch_session(const SessionStore& store, std::string_view id, std::uint32_t page);
Result<CastSession, Error> ping_session(const SessionStore& store, std::string_view id);
Result<CastSession, Error> end_session(const SessionStore& store, std::string_view id);
Result<CastSession, Error> control_set_blank(const SessionStore& store, std::string_view id, bool on);
Result<CastSession, Error> control_takeover(const SessionStore& store, std::string_view id, std::string controller);
Result<CastSession, Error> control_end(const SessionStore& store, std::string_view id);
Result<CastSession, Error> assign_session_deck(const SessionStore& store, std::string_view id, SessionDeck deck,
                                               std::string display_id);

// Request bodies.
struct CreateSessionBody {
  std::vector<std::string> pages;
  std::optional<std::string> display_id;
  std::optional<std::string> title;
};
struct SetTargetsBody {
  std::vector<std::string> targets;
};
Result<CreateSessionBody, std::string> read_create_session_body(std::string_view text);
Result<SetTargetsBody, std::string> read_set_targets_body(std::string_view text);

// Control requests.
struct ControlPage {
  std::uint32_t page;
};
struct ControlBlank {
  bool on;
};
struct ControlTakeover {
  std::string controller;
};
struct ControlEnd {};
struct ControlPing {};
using ControlOp = std::variant<ControlPage, ControlBlank, ControlTakeover, ControlEnd, ControlPing>;
struct ControlRequest {
  ControlOp op;
  std::optional<std::uint64_t> rev;
};
std::string_view control_op_word(const ControlOp& op);
Result<ControlRequest, std::string> read_control_request(std::string_view text);

enum class ControlResult { Applied, Stale, Missing, Refused };
struct ControlOutcome {
  ControlResult result = ControlResult::Missing;
  std::optional<CastSession> session;  // when applied
  std::string refusal;                 // when refused: the gate's word
};
// Decides, on the session as stored, whether the caller may steer it: none lets the change go
// on, a word refuses it (nothing is written).
using ControlGate = std::function<std::optional<std::string>(const CastSession&)>;
// Applies one request as one read-change-write under the lock of "sessions.json": the session is
// looked up, the gate asked, the expected revision (when given) checked and the change saved
// while the lock is held, so two controllers holding the same revision cannot both be applied.
// "end" ends the session and clears its blackout in that one write (its revision rises by 2).
// The session's "state.json" for the receiver is rewritten in that same locked step, with the
// session file.
Result<ControlOutcome, Error> apply_control_request(const SessionStore& store, std::string_view id, const ControlOp& op,
                                                    std::optional<std::uint64_t> expected,
                                                    const ControlGate& gate = {});

}  // namespace veknative::cast
