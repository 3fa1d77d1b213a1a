#include "cast/session_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {

Error no_session(std::string_view id) { return Error(fmt::format("no cast session {}", id)); }

// The sessions file as this process last read or wrote it: its bytes, the file's stamp then, what
// it holds with the change file's lines applied, and each session's part of the text. A load takes
// the sessions from here instead of parsing the file again when the file is the one kept: the same
// stamp, settled (the stamp was seen a clock grain after the file's last change, so any later write
// shows in it), or else the same bytes compared in full. Then only what the change file gained since
// is read. A write by another process is always seen.
enum class Changes : std::uint8_t {
  None,       // no change file was there
  Following,  // the change file (dev, ino) follows `bytes`: its lines up to `end` are applied
  Stale,      // the change file (dev, ino) names other bytes: it is ignored
};

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const struct stat& st) {
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

std::int64_t realtime_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct KeptSessions {
  bool present = false;  // the file existed
  std::string bytes;
  FileStamp stamp;
  std::int64_t stamp_seen_ns = 0;     // when `stamp` was taken of the file holding `bytes`
  std::optional<std::string> digest;  // SHA-256 of `bytes`, once asked for
  SessionFile file;
  std::vector<std::string> parts;  // file.sessions' parts, in order; cut at the first save
  Changes changes = Changes::None;
  FileStamp changes_stamp;  // the change file's when it was last read (Stale) or begun (Following)
  std::uint64_t changes_end = 0;
  std::string changes_tail;      // the last bytes before `changes_end` (Following)
  bool unreadable_told = false;  // the line the change file stops at was logged
};

std::mutex kept_mutex;
std::map<fs::path, KeptSessions> kept_files;  // a program works with one store, a test with a few
constexpr std::size_t kKeptStores = 4;

// A change file is folded into the sessions file once it would pass a quarter of it (64 KiB at
// least): a fold writes the sessions file whole, so it comes after as many changes as fill a
// quarter of it, and a start reads at most that much more.
constexpr std::uint64_t kChangesAtLeast = 64 * 1024;
constexpr std::string_view kChangeHead = R"({"session":)";
constexpr std::string_view kChangeSum = R"(,"sum":")";
constexpr std::size_t kSumDigits = 16;

const std::string& digest_of(KeptSessions& kept) {
  if (!kept.digest) kept.digest = base::sha256_hex(kept.bytes);
  return *kept.digest;
}

std::string changes_head(KeptSessions& kept) {
  return fmt::format(R"({{"base":"{}","version":1}})", digest_of(kept)) + "\n";
}

std::string change_line(const CastSession& s) {
  const std::string record = cast_session_json(s).dump();
  return fmt::format("{}{}{}{}\"}}\n", kChangeHead, record, kChangeSum, base::sha256_hex(record).substr(0, kSumDigits));
}

// The session of one whole line of the change file; none when the line is not one a writer
// finished (cut short, or its sum fails), an error when a finished line holds no session this
// program can read.
Result<std::optional<CastSession>, std::string> read_change_line(std::string_view line) {
  const std::size_t tail = kChangeSum.size() + kSumDigits + 2;
  if (line.size() < kChangeHead.size() + tail || !line.starts_with(kChangeHead) || !line.ends_with("\"}"))
    return std::optional<CastSession>();
  const std::string_view record = line.substr(kChangeHead.size(), line.size() - kChangeHead.size() - tail);
  const std::string_view sum = line.substr(line.size() - kSumDigits - 2, kSumDigits);
  if (line.substr(kChangeHead.size() + record.size(), kChangeSum.size()) != kChangeSum ||
      base::sha256_hex(record).substr(0, kSumDigits) != sum)
    return std::optional<CastSession>();
  auto s = VEK_TRY(read_cast_session(record));
  return std::optional<CastSession>(std::move(s));
}

// Applies the finished lines at the start of `text` (each replaces the session of its id, or joins
// the list) and gives the length of those lines. A finished line whose record cannot be read (a
// later version's, or one spoilt with its sum made to fit) ends the file as a torn line does: the
// lines before it stand, and the next change is written over it. Failing instead would leave every
// session unreadable until a person removed the line.
std::size_t apply_change_lines(const fs::path& path, KeptSessions& kept, std::string_view text) {
  auto& list = kept.file.sessions;
  const bool cut = kept.parts.size() == list.size();
  // A start may find hundreds of lines: their sessions are found by id through a map then.
  const bool many = std::count(text.begin(), text.end(), '\n') > 8;
  std::unordered_map<std::string, std::size_t> by_id;
  if (many)
    for (std::size_t i = 0; i < list.size(); ++i) by_id.emplace(list[i].id, i);
  std::size_t used = 0;
  for (std::size_t nl; (nl = text.find('\n', used)) != std::string_view::npos; used = nl + 1) {
    auto s = read_change_line(text.substr(used, nl - used));
    if (!s) {
      if (!kept.unreadable_told)
        base::logger("VEKNative::cast::store")
            ->warn("cast: {} stops at an unreadable change; the changes before it stand: {}",
                   base::log_escape(path.string()), base::log_escape(s.error()));
      kept.unreadable_told = true;
      break;
    }
    if (!*s) break;
    std::size_t at = list.size();
    if (many) {
      if (auto found = by_id.find((*s)->id); found != by_id.end()) at = found->second;
    } else {
      at = static_cast<std::size_t>(
          std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.id == (*s)->id; }) - list.begin());
    }
    if (at == list.size()) {
      if (many) by_id.emplace((*s)->id, at);
      list.push_back(std::move(**s));
      if (cut) kept.parts.push_back(session_file_part(list.back()));
    } else {
      list[at] = std::move(**s);
      if (cut) kept.parts[at] = session_file_part(list[at]);
    }
  }
  return used;
}

// How many of the change file's last bytes read a reader keeps: its last line's sum, or the head's
// digest before any line.
constexpr std::size_t kTailBytes = 24;

// The change file as read or written up to `end`, whose last bytes `upto_end` ends with.
void followed_to(KeptSessions& kept, std::uint64_t end, std::string_view upto_end) {
  kept.changes_end = end;
  if (upto_end.size() < kTailBytes) {
    kept.changes_tail += upto_end;
    if (kept.changes_tail.size() > kTailBytes) kept.changes_tail.erase(0, kept.changes_tail.size() - kTailBytes);
  } else {
    kept.changes_tail.assign(upto_end.substr(upto_end.size() - kTailBytes));
  }
}

// Reads `size` bytes of `fd` from `from`; the error is the system's.
Result<std::string, Error> read_at(int fd, const fs::path& path, std::uint64_t from, std::uint64_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vek::wire::err(store_read_error(path, std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// Brings the kept sessions up to the change file: true when they are, false when they must be read
// again from the sessions file (the change file they follow went or was replaced).
Result<bool, Error> follow_changes(const SessionStore& store, KeptSessions& kept) {
  const fs::path path = session_changes_path(store);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return vek::wire::err(store_read_error(path, std::strerror(errno)));
    if (kept.changes == Changes::Following) return false;
    kept.changes = Changes::None;
    return true;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closing{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return vek::wire::err(store_read_error(path, std::strerror(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const FileStamp now = stamp_of(st);
  if (kept.changes == Changes::Following) {
    // The file followed is only ever added to, but a file put in its place may carry its number
    // (a file system gives a freed number out again): one whose bytes before the end read so far
    // are not those read there is another file, and the sessions are read again.
    if (now.dev != kept.changes_stamp.dev || now.ino != kept.changes_stamp.ino || size < kept.changes_end) return false;
    const std::uint64_t tail_at = kept.changes_end - kept.changes_tail.size();
    auto tail = VEK_TRY(read_at(fd, path, tail_at, kept.changes_tail.size()));
    if (tail != kept.changes_tail) return false;
    if (size == kept.changes_end) return true;
    auto text = VEK_TRY(read_at(fd, path, kept.changes_end, size - kept.changes_end));
    const std::size_t used = apply_change_lines(path, kept, text);
    followed_to(kept, kept.changes_end + used, std::string_view(text).substr(0, used));
    return true;
  }
  if (kept.changes == Changes::Stale && now == kept.changes_stamp) return true;  // still the stale one
  const std::string head = changes_head(kept);
  auto text = VEK_TRY(read_at(fd, path, 0, size));
  kept.changes_stamp = now;
  if (!std::string_view(text).starts_with(head)) {
    kept.changes = Changes::Stale;
    return true;
  }
  const std::size_t used = apply_change_lines(path, kept, std::string_view(text).substr(head.size()));
  kept.changes = Changes::Following;
  kept.changes_tail.clear();
  followed_to(kept, head.size() + used, std::string_view(text).substr(0, head.size() + used));
  return true;
}

// Whether the file at `path` holds exactly `bytes`; false when it cannot be read. `stamp` is the
// file's as it was before its bytes were read.
bool file_holds(const fs::path& path, std::string_view bytes, FileStamp& stamp) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == bytes.size();
  stamp = stamp_of(st);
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

// Whether the sessions file still holds the kept bytes. The stamp alone answers once it is settled:
// seen more than a grain of the file system's clock after the file's last change (20 ms where
// stamps have nanoseconds, which the coarse clock fills a tick at a time; 2 s where they are whole
// seconds), a later write cannot leave the same stamp. Until then the bytes are compared.
bool sessions_file_unchanged(const SessionStore& store, KeptSessions& kept) {
  const std::int64_t now = realtime_ns();
  struct stat st {};
  if (::stat(store.path.c_str(), &st) != 0) return false;
  if (stamp_of(st) == kept.stamp) {
    const bool fine = kept.stamp.mtime_ns % 1'000'000'000 != 0 || kept.stamp.ctime_ns % 1'000'000'000 != 0;
    const std::int64_t grain = fine ? 20'000'000 : 2'000'000'000;
    if (kept.stamp_seen_ns - kept.stamp.ctime_ns > grain && kept.stamp_seen_ns - kept.stamp.mtime_ns > grain)
      return true;
  }
  FileStamp seen;
  if (!file_holds(store.path, kept.bytes, seen)) return false;
  kept.stamp = seen;
  kept.stamp_seen_ns = now;
  return true;
}

// The kept entry of `store` brought up to its files (read and parsed again when the sessions file
// is not the one kept, or the change file it follows went); `kept_mutex` is held.
Result<KeptSessions*, Error> fresh_kept(const SessionStore& store) {
  if (auto it = kept_files.find(store.path); it != kept_files.end()) {
    if (it->second.present && sessions_file_unchanged(store, it->second)) {
      auto followed = follow_changes(store, it->second);
      if (!followed) {
        kept_files.erase(it);
        return vek::wire::err(std::move(followed).error());
      }
      if (*followed) return &it->second;
    }
  } else if (kept_files.size() >= kKeptStores) {
    kept_files.clear();
  }
  KeptSessions fresh;
  fresh.stamp_seen_ns = realtime_ns();
  const int fd = ::open(store.path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto fail = [&](Error e) -> Result<KeptSessions*, Error> {
    if (fd >= 0) ::close(fd);
    kept_files.erase(store.path);
    return vek::wire::err(std::move(e));
  };
  if (fd < 0 && errno != ENOENT) return fail(store_read_error(store.path, std::strerror(errno)));
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(store_read_error(store.path, std::strerror(errno)));
    fresh.stamp = stamp_of(st);
    std::string bytes;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(store_read_error(store.path, std::strerror(errno)));
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto file = read_session_file(bytes);
    if (!file) {
      kept_files.erase(store.path);
      return vek::wire::err(store_parse_error(store.path, std::move(file).error()));
    }
    fresh.present = true;
    fresh.bytes = std::move(bytes);
    fresh.file = std::move(file).value();
    // Without the sessions file a change file follows nothing.
    auto followed = follow_changes(store, fresh);
    if (!followed) {
      kept_files.erase(store.path);
      return vek::wire::err(std::move(followed).error());
    }
  }
  auto& kept = kept_files[store.path];
  kept = std::move(fresh);
  return &kept;
}

// Runs `use` on the store's sessions as its files hold them, with `kept_mutex` held (taken after
// the file's lock by those that change the store). The kept entry is dropped when `use` fails:
// it may have changed the sessions without saving them.
template <class F>
auto with_sessions(const SessionStore& store, F&& use) -> decltype(use(std::declval<KeptSessions&>())) {
  std::lock_guard lock(kept_mutex);
  auto kept = VEK_TRY(fresh_kept(store));
  auto result = use(*kept);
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

// Writes the sessions file whole (with `also` in the same step), which folds the change file into
// it: the change file is removed after. A crash between the two leaves a change file that names
// the bytes before, which readers ignore.
Result<void, Error> save_whole(const SessionStore& store, KeptSessions& kept, std::size_t changed,
                               std::span<const FileWrite> also) {
  std::string text = kept_text(kept, changed);
  if (auto made = make_cast_folders(store.path.parent_path()); !made) return made;
  std::vector<FileWrite> writes{FileWrite{store.path, text, 0600, true}};
  writes.insert(writes.end(), also.begin(), also.end());
  if (auto written = write_files(writes); !written) return written;
  (void)::unlink(session_changes_path(store).c_str());
  kept.present = true;
  kept.bytes = std::move(text);
  kept.digest.reset();
  kept.stamp_seen_ns = realtime_ns();
  struct stat st {};
  kept.stamp = ::stat(store.path.c_str(), &st) == 0 ? stamp_of(st) : FileStamp{};
  kept.changes = Changes::None;
  kept.changes_end = 0;
  kept.changes_tail.clear();
  kept.unreadable_told = false;
  return {};
}

// Saves the kept sessions after a change of the session at `changed` (`kEverySession`: of any
// number), with `also` written in the same step. One session's change goes as one line onto the
// change file (begun anew when there is none that follows the sessions file); the sessions file is
// written whole for any other change, and when the change file would pass its bound.
Result<void, Error> save_kept(const SessionStore& store, KeptSessions& kept, std::size_t changed,
                              std::span<const FileWrite> also = {}) {
  if (changed == kEverySession || !kept.present) return save_whole(store, kept, changed, also);
  const auto& s = kept.file.sessions[changed];
  if (kept.parts.size() == kept.file.sessions.size()) kept.parts[changed] = session_file_part(s);
  const std::string line = change_line(s);
  const std::uint64_t bound = std::max<std::uint64_t>(kChangesAtLeast, kept.bytes.size() / 4);
  const fs::path path = session_changes_path(store);
  if (kept.changes == Changes::Following) {
    if (kept.changes_end + line.size() > bound) return save_whole(store, kept, changed, also);
    const FileAppend append{path, kept.changes_end, line};
    if (auto written = write_files(also, &append); !written) return written;
    followed_to(kept, kept.changes_end + line.size(), line);
    kept.unreadable_told = false;  // the line it stopped at is gone
    return {};
  }
  const std::string text = changes_head(kept) + line;
  if (text.size() > bound) return save_whole(store, kept, changed, also);
  std::vector<FileWrite> writes{FileWrite{path, text, 0600, true}};
  writes.insert(writes.end(), also.begin(), also.end());
  if (auto written = write_files(writes); !written) return written;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    kept.changes = Changes::None;  // gone at once: the next look reads the files again
    kept.stamp = FileStamp{};
    return {};
  }
  kept.changes = Changes::Following;
  kept.changes_stamp = stamp_of(st);
  kept.changes_tail.clear();
  followed_to(kept, text.size(), text);
  return {};
}

// Whether a change moved the session from one state to another (adopted, ended), to other displays
// or to another deck. Such a change is written into the sessions file itself, never only onto the
// change file: every reader of the sessions file (one that knows no change file among them) sees it
// at once, and a writer that replaces the sessions file from what it read there cannot take it back.
// They come a few times in a session's life; its page turns, blackouts and pings stay lines.
bool moves_session(const CastSession& s, SessionState state, const std::vector<std::string>& targets,
                   const SessionDeck& deck) {
  return s.state != state || s.targets != targets || !(s.deck == deck);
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
                                           std::optional<std::uint64_t> expected, F&& change, Save&& save,
                                           const ControlGate* gate, bool missing_is_outcome) {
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
      const SessionState state = it->state;
      std::vector<std::string> targets = it->targets;
      const SessionDeck deck = it->deck;
      if (change(*it, now_secs())) {
        const auto at = static_cast<std::size_t>(it - list.begin());
        VEK_TRY(save(kept, at, moves_session(*it, state, targets, deck)));
      }
      return LockedChange{*it, ControlResult::Applied, {}};
    });
  });
}

template <class F>
Result<CastSession, Error> change_one(const SessionStore& store, std::string_view id, F&& change) {
  auto save = [&](KeptSessions& kept, std::size_t at, bool whole) {
    return whole ? save_whole(store, kept, at, {}) : save_kept(store, kept, at);
  };
  auto r = VEK_TRY(change_session(store, id, std::nullopt, std::forward<F>(change), save, nullptr, false));
  return std::move(*r.session);
}

bool shares_display(const CastSession& s, const std::vector<std::string>& targets) {
  for (const auto& t : s.targets)
    if (std::find(targets.begin(), targets.end(), t) != targets.end()) return true;
  return false;
}

// Ends every other live session that names one of `targets`.
void take_over(std::vector<CastSession>& list, std::string_view placed, const std::vector<std::string>& targets) {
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
      VEK_TRY(save_kept(store, kept, kEverySession));
      return session;
    });
  });
}

}  // namespace

SessionStore open_session_store() { return session_store_in(cast_dir()); }
SessionStore session_store_in(const fs::path& cast_folder) {
  return SessionStore{cast_folder / "sessions.json", cast_folder};
}

fs::path session_changes_path(const SessionStore& store) {
  return store.path.parent_path() / (store.path.stem().string() + ".changes.jsonl");
}

SweptLeftovers sweep_cast_leftovers(const SessionStore& store) {
  SweptLeftovers swept;
  swept.temporary_files += base::sweep_temporary_files(store.dir);
  std::error_code ec;
  if (!fs::is_directory(store.dir, ec)) return swept;
  // Which decks the sessions name; a store that does not read names them all (nothing goes).
  auto sessions = load_sessions(store);
  const auto named = [&](std::string_view id) {
    if (!sessions) return true;
    return std::any_of(sessions->sessions.begin(), sessions->sessions.end(),
                       [&](const auto& s) { return s.deck.id == id; });
  };
  const auto ten_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  for (fs::directory_iterator it(store.dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    const fs::path folder = it->path();
    const std::string id = folder.filename().string();
    swept.temporary_files += base::sweep_temporary_files(folder);
    swept.temporary_files += base::sweep_temporary_files(folder / "pages");
    const bool deck_id =
        id.size() == 13 && id.starts_with("cast-") && id.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
    if (!deck_id || fs::exists(folder / "deck.json", kind) || named(id)) continue;
    bool recent = false;
    for (const fs::path& part : {folder, folder / "pages"}) {
      std::error_code time;
      const auto changed = fs::last_write_time(part, time);
      if (!time && changed >= ten_minutes_ago) recent = true;
    }
    std::error_code removed;
    if (!recent && fs::remove_all(folder, removed) > 0 && !removed) ++swept.deck_folders;
  }
  return swept;
}

void forget_kept_sessions_for_tests() {
  std::lock_guard lock(kept_mutex);
  kept_files.clear();
}

Result<SessionFile, Error> load_sessions(const SessionStore& store) {
  return with_sessions(store, [](KeptSessions& kept) -> Result<SessionFile, Error> { return kept.file; });
}

Result<void, Error> save_sessions(const SessionStore& store, const SessionFile& file) {
  if (auto saved = write_store_bytes(store.path, session_file_text(file), 0600); !saved) return saved;
  // The file written whole holds every session: the change file, if any, is folded in.
  (void)::unlink(session_changes_path(store).c_str());
  return {};
}

Result<std::optional<CastSession>, Error> get_session(const SessionStore& store, std::string_view id) {
  return with_sessions(store, [&](KeptSessions& kept) -> Result<std::optional<CastSession>, Error> {
    for (const auto& s : kept.file.sessions)
      if (s.id == id) return std::optional<CastSession>(s);
    return std::optional<CastSession>();
  });
}

Result<std::optional<CastSession>, Error> sessions_for_display(const SessionStore& store, std::string_view display_id) {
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
      VEK_TRY(save_kept(store, kept, kEverySession));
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

Result<CastSession, Error> touch_session(const SessionStore& store, std::string_view id, std::uint32_t page) {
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

Result<CastSession, Error> control_takeover(const SessionStore& store, std::string_view id, std::string controller) {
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

Result<CastSession, Error> assign_session_deck(const SessionStore& store, std::string_view id, SessionDeck deck,
                                               std::string display_id) {
  return change_one(store, id, [&](CastSession& s, std::uint64_t now) {
    s.deck = deck;
    s.page = 1;
    s.state = SessionState::Casting;
    s.targets = {display_id};
    stamp_session_change(s, now);
    return true;
  });
}

namespace {
// Saves the session file and the changed session's "state.json" as one step while the session
// file's lock is held (and the state file's, which the deck writer also takes; the session lock is
// always the first of the two), so the state files of two requests are written in the order of
// their revisions.
Result<void, Error> save_with_state(const SessionStore& store, KeptSessions& kept, std::size_t at, bool whole) {
  const CastSession& s = kept.file.sessions[at];
  auto state_path = VEK_TRY(cast_state_file(store.dir, s.id));
  auto lock = VEK_TRY(lock_store_file(state_path));
  CastState state{1, s.page == 0 ? 1u : s.page, s.rev, s.state == SessionState::Ended ? false : s.blackout, now_secs()};
  std::string state_text = indented(cast_state_json(state));
  // The state file reaches the disk before the session's change is written (its line on the
  // change file flushed, or the session file renamed and its folder flushed), and is renamed after;
  // the deck folder is not flushed: its state.json follows every request and is written again by
  // the next, so a power cut can at worst bring back the page before (never half a file).
  const FileWrite state_write{state_path, state_text, -1, false};
  if (whole) return save_whole(store, kept, at, {&state_write, 1});
  return save_kept(store, kept, at, {&state_write, 1});
}
}  // namespace

Result<ControlOutcome, Error> apply_control_request(const SessionStore& store, std::string_view id, const ControlOp& op,
                                                    std::optional<std::uint64_t> expected, const ControlGate& gate) {
  auto save = [&](KeptSessions& kept, std::size_t at, bool whole) { return save_with_state(store, kept, at, whole); };
  auto changed = VEK_TRY(change_session(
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
      save, &gate, true));
  if (changed.result != ControlResult::Applied)
    return ControlOutcome{changed.result, std::nullopt, std::move(changed.refusal)};
  return ControlOutcome{ControlResult::Applied, std::move(changed.session), {}};
}

}  // namespace veknative::cast
