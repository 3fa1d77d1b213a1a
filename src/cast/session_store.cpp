#include "cast/session_store.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {

Error no_session(std::string_view id) { return Error(fmt::format("no cast session {}", id)); }

// The outcome of one locked change: the session as saved, or why nothing was written.
struct LockedChange {
  std::optional<CastSession> session;
  ControlResult result = ControlResult::Applied;
  std::string refusal;
};

// Lock, load, find `id` (missing: "no cast session {}", or the outcome Missing when
// `missing_is_outcome`), ask the gate, refuse a stale revision, `change` it (returns false when
// nothing is to be written), `save` the file and the changed session, unlock.
template <class F, class Save>
Result<LockedChange, Error> change_session(const SessionStore& store, std::string_view id,
                                           std::optional<std::uint64_t> expected, F&& change,
                                           Save&& save, const ControlGate* gate,
                                           bool missing_is_outcome) {
  return with_store_lock(store.path, [&]() -> Result<LockedChange, Error> {
    auto file = load_sessions(store);
    if (!file) return vek::wire::err(std::move(file).error());
    auto& list = file->sessions;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
    if (it == list.end()) {
      if (missing_is_outcome) return LockedChange{std::nullopt, ControlResult::Missing, {}};
      return vek::wire::err(no_session(id));
    }
    if (gate && *gate)
      if (auto refusal = (*gate)(*it)) return LockedChange{std::nullopt, ControlResult::Refused, *refusal};
    if (expected && *expected < it->rev) return LockedChange{std::nullopt, ControlResult::Stale, {}};
    if (change(*it, now_secs())) {
      if (auto saved = save(file.value(), *it); !saved) return vek::wire::err(saved.error());
    }
    return LockedChange{*it, ControlResult::Applied, {}};
  });
}

template <class F>
Result<CastSession, Error> change_one(const SessionStore& store, std::string_view id, F&& change) {
  auto save = [&](const SessionFile& file, const CastSession&) { return save_sessions(store, file); };
  auto r = change_session(store, id, std::nullopt, std::forward<F>(change), save, nullptr, false);
  if (!r) return vek::wire::err(std::move(r).error());
  return std::move(*r->session);
}

bool shares_display(const CastSession& s, const std::vector<std::string>& targets) {
  for (const auto& t : s.targets)
    if (std::find(targets.begin(), targets.end(), t) != targets.end()) return true;
  return false;
}

// Ends every other live session that names one of `targets`.
void take_over(std::vector<CastSession>& list, std::string_view placed,
               const std::vector<std::string>& targets) {
  std::uint64_t now = now_secs();
  for (auto& s : list) {
    if (s.id == placed || !session_is_live(s, now) || !shares_display(s, targets)) continue;
    s.state = SessionState::Ended;
    stamp_session_change(s, now);
  }
}

Result<CastSession, Error> store_new(const SessionStore& store, CastSession session,
                                     const std::vector<std::string>* targets) {
  return with_store_lock(store.path, [&]() -> Result<CastSession, Error> {
    auto file = load_sessions(store);
    if (!file) return vek::wire::err(std::move(file).error());
    auto& list = file->sessions;
    if (std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.id == session.id; }))
      return vek::wire::err(Error(fmt::format("cast session {} already exists", session.id)));
    if (targets && !targets->empty()) take_over(list, session.id, *targets);
    list.push_back(session);
    if (auto saved = save_sessions(store, file.value()); !saved) return vek::wire::err(saved.error());
    return session;
  });
}

}  // namespace

SessionStore open_session_store() { return session_store_in(cast_dir()); }
SessionStore session_store_in(const fs::path& cast_folder) {
  return SessionStore{cast_folder / "sessions.json", cast_folder};
}

Result<SessionFile, Error> load_sessions(const SessionStore& store) {
  return load_store<SessionFile>(store.path, read_session_file, SessionFile{});
}

Result<void, Error> save_sessions(const SessionStore& store, const SessionFile& file) {
  return write_store_bytes(store.path, session_file_text(file), 0600);
}

Result<std::optional<CastSession>, Error> get_session(const SessionStore& store, std::string_view id) {
  auto file = load_sessions(store);
  if (!file) return vek::wire::err(std::move(file).error());
  for (auto& s : file->sessions)
    if (s.id == id) return std::optional<CastSession>(std::move(s));
  return std::optional<CastSession>();
}

Result<std::optional<CastSession>, Error> sessions_for_display(const SessionStore& store,
                                                               std::string_view display_id) {
  auto file = load_sessions(store);
  if (!file) return vek::wire::err(std::move(file).error());
  std::uint64_t now = now_secs();
  std::optional<CastSession> found;
  for (auto& s : file->sessions) {
    if (!session_is_live(s, now)) continue;
    if (std::find(s.targets.begin(), s.targets.end(), display_id) != s.targets.end()) found = s;
  }
  return found;
}

Result<bool, Error> session_by_lan_ticket(const SessionStore& store, std::string_view ticket) {
  auto file = load_sessions(store);
  if (!file) return vek::wire::err(std::move(file).error());
  std::uint64_t now = now_secs();
  return std::any_of(file->sessions.begin(), file->sessions.end(), [&](const auto& s) {
    return s.lan_ticket && *s.lan_ticket == ticket && session_is_live(s, now);
  });
}

Result<CastSession, Error> insert_session(const SessionStore& store, CastSession session,
                                          std::vector<std::string> targets) {
  return store_new(store, std::move(session), &targets);
}

Result<CastSession, Error> record_session(const SessionStore& store, CastSession session) {
  return store_new(store, std::move(session), nullptr);
}

Result<CastSession, Error> set_session_targets(const SessionStore& store, std::string_view id,
                                               const std::vector<std::string>& targets) {
  std::vector<std::string> clean;
  for (const auto& t : targets) {
    std::string trimmed(base::trim_unicode(t));
    if (trimmed.empty() || std::find(clean.begin(), clean.end(), trimmed) != clean.end()) continue;
    clean.push_back(std::move(trimmed));
  }
  if (clean.empty()) return vek::wire::err(Error("a cast session needs at least one display"));
  return with_store_lock(store.path, [&]() -> Result<CastSession, Error> {
    auto file = load_sessions(store);
    if (!file) return vek::wire::err(std::move(file).error());
    auto& list = file->sessions;
    take_over(list, id, clean);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
    if (it == list.end()) return vek::wire::err(no_session(id));
    it->targets = clean;
    stamp_session_change(*it, now_secs());
    if (auto saved = save_sessions(store, file.value()); !saved) return vek::wire::err(saved.error());
    return *it;
  });
}

Result<CastSession, Error> adopt_session(const SessionStore& store, std::string_view id) {
  return change_one(store, id, [](CastSession& s, std::uint64_t now) {
    if (s.state != SessionState::Preparing) return false;
    s.state = SessionState::Casting;
    stamp_session_change(s, now);
    return true;
  });
}

namespace {
void set_page(CastSession& s, std::uint32_t page) {
  std::uint32_t most = std::max<std::uint32_t>(s.deck.pages, 1);
  s.page = page == 0 ? 1 : std::min(page, most);
}
}  // namespace

Result<CastSession, Error> touch_session(const SessionStore& store, std::string_view id,
                                         std::uint32_t page) {
  return change_one(store, id, [page](CastSession& s, std::uint64_t now) {
    set_page(s, page);
    stamp_session_change(s, now);
    return true;
  });
}

namespace {
void ping(CastSession& s, std::uint64_t now) {
  s.updated_at = now;
  s.pinged = true;
  s.expires_at = now + kSessionLifetimeSecs;
}
}  // namespace

Result<CastSession, Error> ping_session(const SessionStore& store, std::string_view id) {
  return change_one(store, id, [](CastSession& s, std::uint64_t now) {
    ping(s, now);
    return true;
  });
}

Result<CastSession, Error> end_session(const SessionStore& store, std::string_view id) {
  return change_one(store, id, [](CastSession& s, std::uint64_t now) {
    s.state = SessionState::Ended;
    stamp_session_change(s, now);
    return true;
  });
}

Result<CastSession, Error> control_set_blank(const SessionStore& store, std::string_view id, bool on) {
  return change_one(store, id, [on](CastSession& s, std::uint64_t now) {
    s.blackout = on;
    stamp_session_change(s, now);
    return true;
  });
}

Result<CastSession, Error> control_takeover(const SessionStore& store, std::string_view id,
                                            std::string controller) {
  return change_one(store, id, [&](CastSession& s, std::uint64_t now) {
    s.controller = controller;
    stamp_session_change(s, now);
    return true;
  });
}

Result<CastSession, Error> control_end(const SessionStore& store, std::string_view id) {
  return change_one(store, id, [](CastSession& s, std::uint64_t now) {
    s.blackout = false;
    stamp_session_change(s, now);
    return true;
  });
}

Result<CastSession, Error> assign_session_deck(const SessionStore& store, std::string_view id,
                                               SessionDeck deck, std::string display_id) {
  return change_one(store, id, [&](CastSession& s, std::uint64_t now) {
    s.deck = deck;
    s.page = 1;
    s.state = SessionState::Casting;
    s.targets = {display_id};
    stamp_session_change(s, now);
    return true;
  });
}

Result<CreateSessionBody, std::string> read_create_session_body(std::string_view text) {
  return read_record_text<CreateSessionBody>(
      text, [](const Json& v) -> Result<CreateSessionBody, std::string> {
        FieldReader r(v, "CreateSessionBody");
        CreateSessionBody b;
        b.pages = r.text_list("pages");
        b.display_id = r.opt_text("displayId");
        b.title = r.opt_text("title");
        if (auto done = r.finish(); !done) return vek::wire::err(done.error());
        return b;
      });
}

Result<SetTargetsBody, std::string> read_set_targets_body(std::string_view text) {
  return read_record_text<SetTargetsBody>(text,
                                          [](const Json& v) -> Result<SetTargetsBody, std::string> {
                                            FieldReader r(v, "SetTargetsBody");
                                            SetTargetsBody b{r.text_list("targets")};
                                            if (auto done = r.finish(); !done)
                                              return vek::wire::err(done.error());
                                            return b;
                                          });
}

namespace {
constexpr std::array<std::string_view, 5> kControlOpWords = {"page", "blank", "takeover", "end",
                                                             "ping"};
}  // namespace

std::string_view control_op_word(const ControlOp& op) { return kControlOpWords[op.index()]; }

Result<ControlRequest, std::string> read_control_request(std::string_view text) {
  return read_record_text<ControlRequest>(text, [](const Json& v) -> Result<ControlRequest, std::string> {
    FieldReader r(v, "ControlRequest");
    ControlRequest req{ControlEnd{}, std::nullopt};
    std::size_t op = r.word("op", kControlOpWords);
    req.rev = r.opt_u64("rev");
    if (r.ok()) {
      switch (op) {
        case 0: req.op = ControlPage{r.u32("page")}; break;
        case 1: req.op = ControlBlank{r.boolean("on")}; break;
        case 2: req.op = ControlTakeover{r.text("controller")}; break;
        case 3: req.op = ControlEnd{}; break;
        default: req.op = ControlPing{}; break;
      }
    }
    if (auto done = r.finish(); !done) return vek::wire::err(done.error());
    return req;
  });
}

namespace {
// Saves the session file and the changed session's "state.json" as one step while the session
// file's lock is held (and the state file's, which the deck writer also takes; the session lock is
// always the first of the two), so the state files of two requests are written in the order of
// their revisions.
Result<void, Error> save_with_state(const SessionStore& store, const SessionFile& file,
                                    const CastSession& s) {
  auto state_path = cast_state_file(store.dir, s.id);
  if (!state_path) return vek::wire::err(state_path.error());
  auto lock = lock_store_file(state_path.value());
  if (!lock) return vek::wire::err(lock.error());
  CastState state{1, s.page == 0 ? 1u : s.page, s.rev,
                  s.state == SessionState::Ended ? false : s.blackout, now_secs()};
  std::string sessions_text = session_file_text(file);
  std::string state_text = indented(cast_state_json(state));
  // Both files reach the disk before either is renamed; the session file's folder is flushed, the
  // deck folder is not: its state.json follows every request and is written again by the next,
  // so a power cut can at worst bring back the page before (never half a file).
  const std::array<FileWrite, 2> writes = {FileWrite{store.path, sessions_text, 0600, true},
                                           FileWrite{state_path.value(), state_text, -1, false}};
  return write_files(writes);
}
}  // namespace

Result<ControlOutcome, Error> apply_control_request(const SessionStore& store, std::string_view id,
                                                    const ControlOp& op,
                                                    std::optional<std::uint64_t> expected,
                                                    const ControlGate& gate) {
  auto save = [&](const SessionFile& file, const CastSession& s) { return save_with_state(store, file, s); };
  auto changed = change_session(
      store, id, expected,
      [&](CastSession& s, std::uint64_t now) {
        std::visit(
            [&](const auto& o) {
              using T = std::decay_t<decltype(o)>;
              if constexpr (std::is_same_v<T, ControlPage>) {
                set_page(s, o.page);
              } else if constexpr (std::is_same_v<T, ControlBlank>) {
                s.blackout = o.on;
              } else if constexpr (std::is_same_v<T, ControlTakeover>) {
                s.controller = o.controller;
              } else if constexpr (std::is_same_v<T, ControlEnd>) {
                // Ended, then the blackout cleared: two changes, one write.
                s.state = SessionState::Ended;
                stamp_session_change(s, now);
                s.blackout = false;
              }
            },
            op);
        if (std::holds_alternative<ControlPing>(op))
          ping(s, now);
        else
          stamp_session_change(s, now);
        return true;
      },
      save, &gate, true);
  if (!changed) return vek::wire::err(std::move(changed).error());
  if (changed->result != ControlResult::Applied)
    return ControlOutcome{changed->result, std::nullopt, std::move(changed->refusal)};
  return ControlOutcome{ControlResult::Applied, std::move(changed->session), {}};
}

}  // namespace veknative::cast
