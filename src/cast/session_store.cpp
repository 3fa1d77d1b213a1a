#include "cast/session_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {

Error no_session(std::string_view id) { return Error(fmt::format("no cast session {}", id)); }

// The sessions file as this process last read or wrote it: its bytes, what they hold, and each
// session's part of the text. A load that finds the same bytes on disk (compared in full, so a
// write by another process is always seen) takes the sessions from here instead of parsing the
// file again, and a change writes again only the part of the session it changed.
struct KeptSessions {
  bool present = false;  // the file existed
  std::string bytes;
  SessionFile file;
  std::vector<std::string> parts;  // file.sessions' parts, in order; cut at the first save
};

std::mutex kept_mutex;
std::map<fs::path, KeptSessions> kept_files;  // a program works with one store, a test with a few
constexpr std::size_t kKeptStores = 4;

// Whether the file at `path` holds exactly `bytes`; false when it cannot be read.
bool file_holds(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == bytes.size();
  char buf[65536];
  std::size_t at = 0;
  while (same) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == bytes.size();
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    same = got <= bytes.size() - at && std::memcmp(buf, bytes.data() + at, got) == 0;
    at += got;
  }
  ::close(fd);
  return same;
}

// The kept entry of `store` brought up to its file (read and parsed again when the bytes on disk
// differ from those kept); `kept_mutex` is held.
Result<KeptSessions*, Error> fresh_kept(const SessionStore& store) {
  if (auto it = kept_files.find(store.path); it != kept_files.end()) {
    if (it->second.present && file_holds(store.path, it->second.bytes)) return &it->second;
  } else if (kept_files.size() >= kKeptStores) {
    kept_files.clear();
  }
  auto bytes = read_store_bytes(store.path);
  if (!bytes) {
    kept_files.erase(store.path);
    return vek::wire::err(std::move(bytes).error());
  }
  KeptSessions fresh;
  if (bytes->has_value()) {
    auto file = read_session_file(**bytes);
    if (!file) {
      kept_files.erase(store.path);
      return vek::wire::err(store_parse_error(store.path, std::move(file).error()));
    }
    fresh.present = true;
    fresh.bytes = std::move(**bytes);
    fresh.file = std::move(file).value();
  }
  auto& kept = kept_files[store.path];
  kept = std::move(fresh);
  return &kept;
}

// Runs `use` on the store's sessions as its file holds them, with `kept_mutex` held (taken after
// the file's lock by those that change the store). The kept entry is dropped when `use` fails:
// it may have changed the sessions without saving them.
template <class F>
auto with_sessions(const SessionStore& store, F&& use) -> decltype(use(std::declval<KeptSessions&>())) {
  std::lock_guard lock(kept_mutex);
  auto kept = fresh_kept(store);
  if (!kept) return vek::wire::err(std::move(kept).error());
  auto result = use(**kept);
  if (!result) kept_files.erase(store.path);
  return result;
}

constexpr std::size_t kEverySession = static_cast<std::size_t>(-1);

// The file's new text: the part of the session at `changed` cut again (every part when
// `kEverySession`, or when the parts were not cut yet).
std::string kept_text(KeptSessions& kept, std::size_t changed) {
  const auto& list = kept.file.sessions;
  if (changed == kEverySession || kept.parts.size() != list.size()) {
    kept.parts.clear();
    kept.parts.reserve(list.size());
    for (const auto& s : list) kept.parts.push_back(session_file_part(s));
  } else {
    kept.parts[changed] = session_file_part(list[changed]);
  }
  return session_file_text(kept.file.version, kept.parts);
}

// Saves the kept sessions (see `kept_text`) alone; the bytes written become the kept ones.
Result<void, Error> save_kept(const SessionStore& store, KeptSessions& kept, std::size_t changed) {
  std::string text = kept_text(kept, changed);
  if (auto saved = write_store_bytes(store.path, text, 0600); !saved) return saved;
  kept.bytes = std::move(text);
  kept.present = true;
  return {};
}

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
    return with_sessions(store, [&](KeptSessions& kept) -> Result<LockedChange, Error> {
      auto& list = kept.file.sessions;
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
      if (it == list.end()) {
        if (missing_is_outcome) return LockedChange{std::nullopt, ControlResult::Missing, {}};
        return vek::wire::err(no_session(id));
      }
      if (gate && *gate)
        if (auto refusal = (*gate)(*it)) return LockedChange{std::nullopt, ControlResult::Refused, *refusal};
      if (expected && *expected < it->rev) return LockedChange{std::nullopt, ControlResult::Stale, {}};
      if (change(*it, now_secs())) {
        const auto at = static_cast<std::size_t>(it - list.begin());
        if (auto saved = save(kept, at); !saved) return vek::wire::err(saved.error());
      }
      return LockedChange{*it, ControlResult::Applied, {}};
    });
  });
}

template <class F>
Result<CastSession, Error> change_one(const SessionStore& store, std::string_view id, F&& change) {
  auto save = [&](KeptSessions& kept, std::size_t at) { return save_kept(store, kept, at); };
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
    return with_sessions(store, [&](KeptSessions& kept) -> Result<CastSession, Error> {
      auto& list = kept.file.sessions;
      if (std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.id == session.id; }))
        return vek::wire::err(Error(fmt::format("cast session {} already exists", session.id)));
      if (targets && !targets->empty()) take_over(list, session.id, *targets);
      list.push_back(session);
      if (auto saved = save_kept(store, kept, kEverySession); !saved) return vek::wire::err(saved.error());
      return session;
    });
  });
}

}  // namespace

SessionStore open_session_store() { return session_store_in(cast_dir()); }
SessionStore session_store_in(const fs::path& cast_folder) {
  return SessionStore{cast_folder / "sessions.json", cast_folder};
}

Result<SessionFile, Error> load_sessions(const SessionStore& store) {
  return with_sessions(store, [](KeptSessions& kept) -> Result<SessionFile, Error> { return kept.file; });
}

Result<void, Error> save_sessions(const SessionStore& store, const SessionFile& file) {
  return write_store_bytes(store.path, session_file_text(file), 0600);
}

Result<std::optional<CastSession>, Error> get_session(const SessionStore& store, std::string_view id) {
  return with_sessions(store, [&](KeptSessions& kept) -> Result<std::optional<CastSession>, Error> {
    for (const auto& s : kept.file.sessions)
      if (s.id == id) return std::optional<CastSession>(s);
    return std::optional<CastSession>();
  });
}

Result<std::optional<CastSession>, Error> sessions_for_display(const SessionStore& store,
                                                               std::string_view display_id) {
  return with_sessions(store, [&](KeptSessions& kept) -> Result<std::optional<CastSession>, Error> {
    const std::uint64_t now = now_secs();
    const CastSession* found = nullptr;
    for (const auto& s : kept.file.sessions) {
      if (!session_is_live(s, now)) continue;
      if (std::find(s.targets.begin(), s.targets.end(), display_id) != s.targets.end()) found = &s;
    }
    return found ? std::optional<CastSession>(*found) : std::nullopt;
  });
}

Result<bool, Error> session_by_lan_ticket(const SessionStore& store, std::string_view ticket) {
  return with_sessions(store, [&](KeptSessions& kept) -> Result<bool, Error> {
    const std::uint64_t now = now_secs();
    return std::any_of(kept.file.sessions.begin(), kept.file.sessions.end(), [&](const auto& s) {
      return s.lan_ticket && *s.lan_ticket == ticket && session_is_live(s, now);
    });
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
    return with_sessions(store, [&](KeptSessions& kept) -> Result<CastSession, Error> {
      auto& list = kept.file.sessions;
      take_over(list, id, clean);
      auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
      if (it == list.end()) return vek::wire::err(no_session(id));
      it->targets = clean;
      stamp_session_change(*it, now_secs());
      if (auto saved = save_kept(store, kept, kEverySession); !saved) return vek::wire::err(saved.error());
      return *it;
    });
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
Result<void, Error> save_with_state(const SessionStore& store, KeptSessions& kept, std::size_t at) {
  const CastSession& s = kept.file.sessions[at];
  auto state_path = cast_state_file(store.dir, s.id);
  if (!state_path) return vek::wire::err(state_path.error());
  auto lock = lock_store_file(state_path.value());
  if (!lock) return vek::wire::err(lock.error());
  CastState state{1, s.page == 0 ? 1u : s.page, s.rev,
                  s.state == SessionState::Ended ? false : s.blackout, now_secs()};
  std::string sessions_text = kept_text(kept, at);
  std::string state_text = indented(cast_state_json(state));
  // Both files reach the disk before either is renamed; the session file's folder is flushed, the
  // deck folder is not: its state.json follows every request and is written again by the next,
  // so a power cut can at worst bring back the page before (never half a file).
  const std::array<FileWrite, 2> writes = {FileWrite{store.path, sessions_text, 0600, true},
                                           FileWrite{state_path.value(), state_text, -1, false}};
  if (auto written = write_files(writes); !written) return written;
  kept.bytes = std::move(sessions_text);
  kept.present = true;
  return {};
}
}  // namespace

Result<ControlOutcome, Error> apply_control_request(const SessionStore& store, std::string_view id,
                                                    const ControlOp& op,
                                                    std::optional<std::uint64_t> expected,
                                                    const ControlGate& gate) {
  auto save = [&](KeptSessions& kept, std::size_t at) { return save_with_state(store, kept, at); };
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
