// The cast session store's change file ("sessions.changes.jsonl") as any writer could leave it,
// over a sessions file of two sessions, in a cast folder of the target's own. The input's lines are
// session records; the first byte tells which become change lines with their sum made to fit (bit
// i for line i, the rest kept as they are, torn or foreign lines among them), and where the lines
// split into the file a first load reads and what is appended after it. Whatever the lines, a load
// gives the sessions file with every line up to the first one that is not a finished change
// applied in order (each replacing the session of its id or joining the list), both when it reads
// the files anew and when it follows what was appended; saving that and loading it again gives it.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "cast/session.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"

namespace {

namespace cast = veknative::cast;
namespace fs = std::filesystem;

struct RunFolder {
  fs::path dir;
  RunFolder() {
    std::string tmpl = (fs::temp_directory_path() / "vek-fuzz-changes-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
  }
  ~RunFolder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
};

const fs::path& folder() {
  static const RunFolder run;
  if (run.dir.empty()) std::abort();
  return run.dir;
}

cast::SessionFile base_file() {
  cast::SessionFile f;
  for (const char* id : {"s1", "s2"}) {
    auto s = cast::new_cast_session(id, cast::SessionPeer{"phone-1", "Phone"}, {"fuzz/main"},
                                    cast::SessionDeck{"d1", "Deck", cast::DeckKind::Image, 3});
    cast::stamp_session_change(s, 1'700'000'000);
    f.sessions.push_back(std::move(s));
  }
  return f;
}

void write_file(const fs::path& path, std::string_view bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) std::abort();
}

// The sessions `lines` leave over `sessions`: each finished line applied, up to the first that is not.
void apply(std::vector<cast::CastSession>& sessions, const std::vector<std::string>& lines, bool& stopped) {
  constexpr std::string_view head = R"({"session":)", sum = R"(,"sum":")";
  for (const auto& line : lines) {
    if (stopped) return;
    const std::size_t tail = sum.size() + 16 + 2;
    std::string_view l = line;
    if (l.size() < head.size() + tail || !l.starts_with(head) || !l.ends_with("\"}")) {
      stopped = true;
      return;
    }
    std::string_view record = l.substr(head.size(), l.size() - head.size() - tail);
    if (l.substr(head.size() + record.size(), sum.size()) != sum ||
        veknative::base::sha256_hex(record).substr(0, 16) != l.substr(l.size() - 18, 16)) {
      stopped = true;
      return;
    }
    auto s = cast::read_cast_session(record);
    if (!s) {
      stopped = true;
      return;
    }
    auto at = std::find_if(sessions.begin(), sessions.end(), [&](const auto& o) { return o.id == s->id; });
    if (at == sessions.end())
      sessions.push_back(std::move(*s));
    else
      *at = std::move(*s);
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out.append(l).push_back('\n');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t fit = data[0];
  const std::size_t split = data[1] % 16;
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = std::min(text.find('\n', at), text.size());
    std::string line(text.substr(at, nl - at));
    if (lines.size() < 8 && ((fit >> lines.size()) & 1)) {
      line = R"({"session":)" + line + R"(,"sum":")" + veknative::base::sha256_hex(line).substr(0, 16) + "\"}";
    }
    lines.push_back(std::move(line));
    at = nl + 1;
  }
  // The last piece has no newline after it: a line being written, never finished.
  const bool torn = !text.empty() && text.back() != '\n';
  std::vector<std::string> first(lines.begin(),
                                 lines.begin() + static_cast<std::ptrdiff_t>(std::min(split, lines.size())));
  std::vector<std::string> later(lines.begin() + static_cast<std::ptrdiff_t>(first.size()), lines.end());
  if (!later.empty()) later.pop_back();  // the piece after the last newline
  std::string torn_piece = torn ? lines.back() : std::string();
  if (first.size() == lines.size() && !first.empty()) first.pop_back();

  const auto store = cast::session_store_in(folder());
  std::error_code ec;
  fs::remove(cast::session_changes_path(store), ec);
  const cast::SessionFile base = base_file();
  const std::string base_text = cast::session_file_text(base);
  write_file(store.path, base_text, false);
  const std::string head = R"({"base":")" + veknative::base::sha256_hex(base_text) +
                           R"(","version":1})"
                           "\n";
  write_file(cast::session_changes_path(store), head + joined(first), false);
  cast::forget_kept_sessions_for_tests();

  std::vector<cast::CastSession> want = base.sessions;
  bool stopped = false;
  apply(want, first, stopped);
  auto got = cast::load_sessions(store);
  if (!got || got->sessions != want) std::abort();

  // What is appended after is followed from where the last load stopped.
  write_file(cast::session_changes_path(store), joined(later) + torn_piece, true);
  apply(want, later, stopped);
  got = cast::load_sessions(store);
  if (!got || got->sessions != want) std::abort();
  cast::forget_kept_sessions_for_tests();
  got = cast::load_sessions(store);
  if (!got || got->sessions != want) std::abort();

  if (!cast::save_sessions(store, *got)) std::abort();
  cast::forget_kept_sessions_for_tests();
  auto again = cast::load_sessions(store);
  if (!again || again->sessions != want) std::abort();
  return 0;
}
