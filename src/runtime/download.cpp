#include "runtime/download.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/http_status.hpp"
#include "base/shared_library.hpp"
#include "base/text.hpp"
#include "net/http_client.hpp"
#include "runtime/sha256.hpp"

namespace fs = std::filesystem;

namespace veknative::runtime {
namespace {

std::string sys_text(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }
std::string ec_text(const std::error_code& ec) { return fmt::format("{} (os error {})", ec.message(), ec.value()); }

// True when no component of `rel` below `base` is a symbolic link (so writing there stays inside).
bool no_symlink_on_the_way(const fs::path& base, const fs::path& rel) {
  fs::path cur = base;
  for (const auto& part : rel.parent_path()) {
    cur /= part;
    std::error_code ec;
    auto st = fs::symlink_status(cur, ec);
    if (!ec && fs::is_symlink(st)) return false;
  }
  return true;
}

// A link target stays inside the release folder when, resolved lexically from the link's own
// folder, it never climbs above the root.
bool link_target_inside(const fs::path& link_rel, std::string_view target) {
  if (target.empty()) return false;
  fs::path t(target);
  if (t.is_absolute() || t.has_root_name() || t.has_root_directory()) return false;
  std::vector<std::string> stack;
  for (const auto& p : link_rel.parent_path()) stack.push_back(p.string());
  for (const auto& p : t) {
    std::string s = p.string();
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
    } else {
      stack.push_back(s);
    }
  }
  return true;
}

// The calls of libarchive the unpacking makes. The library (interface 13, the one of libarchive
// 3) is opened at the first unpacking, not at start, with the compression libraries it brings.
struct ArchiveCalls {
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
  decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
  decltype(&::archive_read_support_format_zip) read_support_format_zip = nullptr;
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_open_filename) read_open_filename = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_read_next_header) read_next_header = nullptr;
  decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&::archive_entry_symlink) entry_symlink = nullptr;
  decltype(&::archive_entry_perm) entry_perm = nullptr;
  decltype(&::archive_read_data) read_data = nullptr;
};

Result<ArchiveCalls, std::string> load_archive() {
  auto library = VEK_TRY(base::SharedLibrary::open("libarchive.so.13"));
  ArchiveCalls calls;
  std::string missing;
  const auto take = [&]<class F>(F*& slot, const char* symbol) {
    auto found = library.function<F>(symbol);
    if (found)
      slot = *found;
    else if (missing.empty())
      missing = std::move(found).error();
  };
  take(calls.read_new, "archive_read_new");
  take(calls.read_support_filter_gzip, "archive_read_support_filter_gzip");
  take(calls.read_support_format_tar, "archive_read_support_format_tar");
  take(calls.read_support_format_zip, "archive_read_support_format_zip");
  take(calls.read_free, "archive_read_free");
  take(calls.read_open_filename, "archive_read_open_filename");
  take(calls.error_string, "archive_error_string");
  take(calls.read_next_header, "archive_read_next_header");
  take(calls.entry_pathname_utf8, "archive_entry_pathname_utf8");
  take(calls.entry_pathname, "archive_entry_pathname");
  take(calls.entry_filetype, "archive_entry_filetype");
  take(calls.entry_hardlink, "archive_entry_hardlink");
  take(calls.entry_symlink, "archive_entry_symlink");
  take(calls.entry_perm, "archive_entry_perm");
  take(calls.read_data, "archive_read_data");
  if (!missing.empty()) return err(std::move(missing));
  return calls;
}

// libarchive's calls, opened once for the run; why the library cannot be used otherwise.
const Result<ArchiveCalls, std::string>& archive_calls() {
  static const Result<ArchiveCalls, std::string> calls = load_archive();
  return calls;
}

Status extract_all(const fs::path& archive_path, const RuntimeArtifact& artifact, const fs::path& staging) {
  const auto& loaded = archive_calls();
  if (!loaded) return err(loaded.error());
  const ArchiveCalls& lib = *loaded;
  struct archive* a = lib.read_new();
  if (artifact.archive == ArchiveKind::TarGz) {
    lib.read_support_filter_gzip(a);
    lib.read_support_format_tar(a);
  } else {
    lib.read_support_format_zip(a);
  }
  struct Closer {
    const ArchiveCalls& lib;
    struct archive* a;
    ~Closer() { lib.read_free(a); }
  } closer{lib, a};

  int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(fmt::format("open {}: {}", archive_path.string(), sys_text(errno)));
  ::close(fd);
  if (lib.read_open_filename(a, archive_path.c_str(), 32 * 1024) != ARCHIVE_OK)
    return err(fmt::format("read {}: {}", archive_path.string(), lib.error_string(a)));

  std::vector<char> buf(64 * 1024);
  for (size_t index = 0;; ++index) {
    struct archive_entry* entry = nullptr;
    int rc = lib.read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      if (artifact.archive == ArchiveKind::Zip) return err(fmt::format("entry {}: {}", index, lib.error_string(a)));
      return err(fmt::format("entry: {}", lib.error_string(a)));
    }
    const char* name = lib.entry_pathname_utf8(entry);
    if (!name) name = lib.entry_pathname(entry);
    if (!name) return err(fmt::format("entry path: {}", "unreadable path"));
    std::string_view stored(name);
    auto rel = strip_archive_root(stored, artifact.root);
    if (!rel) continue;
    fs::path target = staging / *rel;
    if (!no_symlink_on_the_way(staging, *rel)) continue;  // would write through a link
    std::error_code ec;
    auto type = lib.entry_filetype(entry);
    bool is_dir = type == AE_IFDIR || stored.back() == '/' || stored.back() == '\\';
    if (is_dir) {
      fs::create_directories(target, ec);
      if (ec) return err(fmt::format("create {}: {}", target.string(), ec_text(ec)));
      continue;
    }
    fs::path parent = target.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return err(fmt::format("create {}: {}", parent.string(), ec_text(ec)));

    if (const char* hard = lib.entry_hardlink(entry)) {
      auto hrel = strip_archive_root(hard, artifact.root);
      if (!hrel || !no_symlink_on_the_way(staging, *hrel)) continue;
      fs::path src = staging / *hrel;
      if (!fs::is_regular_file(fs::symlink_status(src, ec))) continue;
      fs::remove(target, ec);
      fs::create_hard_link(src, target, ec);
      if (ec) return err(fmt::format("unpack {}: {}", target.string(), ec_text(ec)));
      continue;
    }
    if (type == AE_IFLNK) {
      const char* to = lib.entry_symlink(entry);
      if (!to || !link_target_inside(*rel, to)) continue;  // refuse links that leave the folder
      fs::remove(target, ec);
      fs::create_symlink(fs::path(to), target, ec);
      if (ec) return err(fmt::format("unpack {}: {}", target.string(), ec_text(ec)));
      continue;
    }
    if (type != AE_IFREG && type != 0) continue;  // devices, fifos, sockets: never unpacked

    mode_t mode = (lib.entry_perm(entry) & 0755) | 0600;
    ::unlink(target.c_str());
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) return err(fmt::format("create {}: {}", target.string(), sys_text(errno)));
    while (true) {
      la_ssize_t n = lib.read_data(a, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        ::close(out);
        if (artifact.archive == ArchiveKind::Zip)
          return err(fmt::format("write {}: {}", target.string(), lib.error_string(a)));
        return err(fmt::format("unpack {}: {}", target.string(), lib.error_string(a)));
      }
      size_t done = 0;
      while (done < static_cast<size_t>(n)) {
        ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          int e = errno;
          ::close(out);
          return err(fmt::format("write {}: {}", target.string(), sys_text(e)));
        }
        done += static_cast<size_t>(w);
      }
    }
    if (::close(out) != 0) return err(fmt::format("write {}: {}", target.string(), sys_text(errno)));
    ::chmod(target.c_str(), mode);
  }
  return {};
}

}  // namespace

Result<std::string, RuntimeFailed> digest_from_shasums(std::string_view text, std::string_view file) {
  const std::string name(file);
  std::vector<std::string> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    std::string_view listed = line.substr(gap);
    while (!listed.empty() && (listed.front() == ' ' || listed.front() == '\t')) listed.remove_prefix(1);
    if (!listed.empty() && listed.front() == '*') listed.remove_prefix(1);
    if (listed != file) continue;
    found.emplace_back(line.substr(0, gap));
  }
  if (found.empty())
    return err(RuntimeFailed{fmt::format("{} has no line for {}", kShasumsFile, file), RuntimeFailure::NoDigest, name});
  const std::string digest = base::ascii_lower(found[0]);
  for (const auto& other : found)
    if (base::ascii_lower(other) != digest)
      return err(RuntimeFailed{fmt::format("{} has {} lines for {} that disagree", kShasumsFile, found.size(), file),
                               RuntimeFailure::TwoDigests, name});
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos)
    return err(RuntimeFailed{fmt::format("{} gives no valid sha256 for {}: {}", kShasumsFile, file, found[0]),
                             RuntimeFailure::BadDigest, name});
  return digest;
}

RuntimeProgress to_runtime_progress(const DownloadProgress& p) {
  return RuntimeProgress{p.total.has_value(), p.total.value_or(0), p.received};
}

std::optional<fs::path> strip_archive_root(std::string_view entry, std::string_view root) {
  if (entry.empty()) return std::nullopt;
  std::string e(entry);
#if defined(_WIN32)
  for (auto& c : e)
    if (c == '\\') c = '/';
#endif
  if (e.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= e.size()) {
    size_t pos = e.find('/', start);
    parts.push_back(e.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  // Repeated separators make empty components; they carry no name.
  std::vector<std::string> comps;
  for (auto& p : parts)
    if (!p.empty()) comps.push_back(p);
  if (comps.empty() || comps.front() != root) return std::nullopt;
  fs::path out;
  for (size_t i = 1; i < comps.size(); ++i) {
    const auto& c = comps[i];
    if (c == ".") continue;
    if (c == "..") return std::nullopt;
#if defined(_WIN32)
    if (c.find(':') != std::string::npos) return std::nullopt;
#endif
    out /= c;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Result<fs::path> unpack_runtime_archive(const fs::path& archive, const RuntimeArtifact& artifact) {
  auto dir = runtime_dir();
  auto final_dir = managed_node_dir();
  if (!dir || !final_dir) return err(std::string("no per-user data directory"));
  std::error_code ec;
  fs::path staging = *dir / fmt::format("staging-{}", ::getpid());
  fs::remove_all(staging, ec);
  ec.clear();
  fs::create_directories(staging, ec);
  if (ec) return err(fmt::format("create {}: {}", staging.string(), ec_text(ec)));

  if (auto st = extract_all(archive, artifact, staging); !st) {
    fs::remove_all(staging, ec);
    return err(st.error());
  }

  // Put the new runtime in place. The previous one is only moved aside, and is removed once the
  // new folder is in its place; if that fails the previous one is put back.
  fs::path previous = *dir / fmt::format("previous-{}", ::getpid());
  bool had_previous = fs::exists(fs::symlink_status(*final_dir, ec));
  if (had_previous) {
    fs::remove_all(previous, ec);
    ec.clear();
    fs::rename(*final_dir, previous, ec);
    if (ec) {
      auto msg = fmt::format("replace {}: {}", final_dir->string(), ec_text(ec));
      fs::remove_all(staging, ec);
      return err(msg);
    }
  }
  fs::rename(staging, *final_dir, ec);
  if (ec) {
    auto msg = fmt::format("move into {}: {}", final_dir->string(), ec_text(ec));
    std::error_code ec2;
    if (had_previous) fs::rename(previous, *final_dir, ec2);
    fs::remove_all(staging, ec2);
    return err(msg);
  }
  if (had_previous) fs::remove_all(previous, ec);
  return *final_dir;
}

Result<void, RuntimeFailed> prepare_runtime(const RuntimeArtifact& artifact, const RuntimeSource& source,
                                            const std::function<void(const DownloadProgress&)>& progress,
                                            const std::function<void()>& unpacking) {
  const std::string& file = artifact.file;
  const std::string list(kShasumsFile);
  auto failed = [](RuntimeFailure kind, const std::string& about, std::string reason) {
    return err(RuntimeFailed{std::move(reason), kind, about});
  };
  // Nothing came back from the mirror: its name, its connection or any answer in time.
  auto unreachable = [](const net::HttpError& e) {
    return !e.got_status && (e.kind == net::HttpError::Kind::Connect || e.kind == net::HttpError::Kind::TimedOut);
  };
  // A private work folder with an unpredictable name (never a fixed name in the shared
  // temporary folder), removed again when the preparation ends.
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  std::string tmpl = (tmp / "veknative-runtime-XXXXXX").string();
  if (ec || !::mkdtemp(tmpl.data()))
    return failed(
        RuntimeFailure::Local, file,
        fmt::format("create {}: {}", (tmp / "veknative-runtime").string(), ec ? ec_text(ec) : sys_text(errno)));
  fs::path work(tmpl);
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{work};
  fs::path archive = work / file;
  if (fs::path(file).filename() != fs::path(file) || file.empty() || file == "." || file == "..")
    return failed(RuntimeFailure::Local, file,
                  fmt::format("create {}: {}", archive.string(), "invalid archive file name"));

  std::string url = runtime_download_base(artifact, source.mirror);
  if (auto valid = net::check_url(url); !valid)
    return failed(RuntimeFailure::Local, file, fmt::format("invalid runtime URL: {}", valid.error()));

  // The release's own list of digests, from the archive's folder, decides what the bytes must be.
  const net::HttpClient client({"VEKNative/0.2.51", {}, source.ca_file});
  const std::string sums_url = url.substr(0, url.rfind('/') + 1) + list;
  net::HttpRequest sums_request;
  sums_request.url = sums_url;
  net::HttpCall sums_call;
  sums_call.connect_timeout = std::chrono::milliseconds(10000);
  sums_call.total_timeout = std::chrono::milliseconds(60000);
  sums_call.redirects = net::Redirects::Any;
  sums_call.max_redirects = 10;
  sums_call.max_body = std::size_t{1} << 20;
  auto sums = client.send(sums_request, sums_call);
  if (!sums)
    return failed(unreachable(sums.error()) ? RuntimeFailure::Unreachable : RuntimeFailure::Download, list,
                  fmt::format("GET {}: {}", list, sums.error().text));
  if (sums->status < 200 || sums->status > 299)
    return failed(RuntimeFailure::Download, list,
                  fmt::format("{} download failed with HTTP {}", list, base::http_status_text(sums->status)));
  auto expected = VEK_TRY(digest_from_shasums(sums->body, file));
  if (!artifact.sha256.empty()) {
    const std::string pinned = base::ascii_lower(artifact.sha256);
    if (pinned != expected)
      return failed(RuntimeFailure::PinnedDisagrees, file,
                    fmt::format("the pinned sha256 of {} ({}) disagrees with {} ({})", file, pinned, list, expected));
  }

  net::HttpRequest request;
  request.url = url;
  net::HttpCall call;
  call.connect_timeout = std::chrono::milliseconds(10000);
  call.redirects = net::Redirects::Any;
  call.max_redirects = 10;
  call.max_body = std::nullopt;  // the digest check below decides what the bytes are worth
  auto got = client.download(request, archive, call, [&](const net::TransferProgress& p) {
    if (progress) progress(DownloadProgress{p.total, p.received});
  });
  if (!got) {
    const auto& e = got.error();
    if (e.kind == net::HttpError::Kind::File) return failed(RuntimeFailure::Local, file, e.text);
    if (!e.got_status)
      return failed(unreachable(e) ? RuntimeFailure::Unreachable : RuntimeFailure::Download, file,
                    fmt::format("GET installer: {}", e.text));
    return failed(RuntimeFailure::Incomplete, file, fmt::format("read installer body: {}", e.text));
  }
  if (got->status < 200 || got->status > 299)
    return failed(RuntimeFailure::Download, file,
                  fmt::format("installer download failed with HTTP {}", base::http_status_text(got->status)));

  if (auto st = verify_file_sha256(archive, expected); !st) return failed(RuntimeFailure::Damaged, file, st.error());
  if (unpacking) unpacking();
  auto r = unpack_runtime_archive(archive, artifact);
  if (!r) return failed(RuntimeFailure::Unpack, file, r.error());
  return {};
}

void runtime_download_thread(const RuntimeArtifact& artifact, const RuntimeSource& source,
                             const std::function<void(const RuntimeMessage&)>& send) {
  auto st = prepare_runtime(
      artifact, source, [&](const DownloadProgress& p) { send(to_runtime_progress(p)); },
      [&] { send(RuntimeUnpacking{}); });
  if (st) {
    send(RuntimeDone{});
    return;
  }
  send(st.error());
}

}  // namespace veknative::runtime
