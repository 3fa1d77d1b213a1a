// Managed runtime: manifest lookups, digest check, download from a loopback server, unpacking of
// real tar.gz and zip archives, and the npm installation of the Host package.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "host/process.hpp"
#include "host/test_support.hpp"
#include "loopback_listen.hpp"
#include "runtime/download.hpp"
#include "runtime/manifest.hpp"
#include "runtime/npm_install.hpp"
#include "runtime/sha256.hpp"
#include "test_pki.hpp"

using namespace veknative::runtime;
using namespace vektest;

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += fmt::format("{:02x}", md[i]);
  return out;
}

struct Entry {
  std::string path;
  std::string body;
  char type = 'f';  // 'f' file, 'd' folder, 'l' symbolic link (body is the target)
  int perm = 0644;
};

std::string build_archive(ArchiveKind kind, const std::vector<Entry>& entries, const fs::path& at) {
  struct archive* a = archive_write_new();
  if (kind == ArchiveKind::TarGz) {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  } else {
    archive_write_set_format_zip(a);
  }
  archive_write_open_filename(a, at.c_str());
  for (const auto& e : entries) {
    struct archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    if (e.type == 'd') {
      archive_entry_set_filetype(en, AE_IFDIR);
      archive_entry_set_perm(en, 0755);
    } else if (e.type == 'l') {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.body.c_str());
      archive_entry_set_perm(en, 0777);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, e.perm);
      archive_entry_set_size(en, static_cast<la_int64_t>(e.body.size()));
    }
    archive_write_header(a, en);
    if (e.type == 'f') archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return read_text(at);
}

constexpr const char* kRoot = "node-v26.13.1-linux-x64";

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path / "tmp");
    env_.set("XDG_DATA_HOME", (dir_.path / "data").string())
        .set("TMPDIR", (dir_.path / "tmp").string())
        .set("VEK_RUNTIME_BASE", server_.base() + "/dist/");
  }
  std::vector<Entry> release_entries() {
    std::string r = kRoot;
    return {
        {r + "/", "", 'd'},
        {r + "/bin/node", "#!/bin/sh\necho v26.13.1\n", 'f', 0755},
        {r + "/lib/npm-cli.js", "// npm\n"},
        {r + "/bin/npm", "../lib/npm-cli.js", 'l'},
        {r + "/../evil-dotdot.txt", "x"},
        {(dir_.path / "abs-evil.txt").string(), "x"},
        {"top-level.txt", "x"},
        {"./" + r + "/dot.txt", "x"},
        {r + "/escape", "../../../outside", 'l'},
        {r + "/etc-link", "/etc", 'l'},
        {r + "/inlink", "lib", 'l'},
        {r + "/inlink/through.txt", "x"},
    };
  }
  RuntimeArtifact artifact_for(ArchiveKind kind, const std::string& bytes, const std::string& file) {
    RuntimeArtifact a;
    a.platform = platform_key();
    a.file = file;
    a.sha256 = sha256_hex(bytes);
    a.root = kRoot;
    a.size = bytes.size();
    a.archive = kind;
    return a;
  }
  fs::path node_dir() { return dir_.path / "data" / "VEKNative" / "runtime" / "node-26.13.1"; }
  void put_old_runtime() { write_file(node_dir() / "old-marker", "old"); }
  std::vector<RuntimeMessage> run(const RuntimeArtifact& a) {
    std::vector<RuntimeMessage> msgs;
    runtime_download_thread(a, source_, [&](const RuntimeMessage& m) { msgs.push_back(m); });
    return msgs;
  }
  static std::string failure_of(const std::vector<RuntimeMessage>& msgs) {
    if (msgs.empty()) return "<none>";
    auto* f = std::get_if<RuntimeFailed>(&msgs.back());
    return f ? f->reason : "<not failed>";
  }
  static bool saw_unpacking(const std::vector<RuntimeMessage>& msgs) {
    for (const auto& m : msgs)
      if (std::holds_alternative<RuntimeUnpacking>(m)) return true;
    return false;
  }
  void expect_no_work_folders() {
    for (const auto& e : fs::directory_iterator(dir_.path / "tmp"))
      ADD_FAILURE() << "left behind: " << e.path();
  }

  TempDir dir_{"vek-runtime"};
  EnvGuard env_;
  RuntimeSource source_;
  std::mutex m_;
  std::map<std::string, HttpReply> routes_;
  LoopbackHttpServer server_{[this](const std::string& path) {
    std::lock_guard lk(m_);
    auto it = routes_.find(path);
    return it == routes_.end() ? HttpReply{404, "Not Found", "missing"} : it->second;
  }};
  void serve(const std::string& path, HttpReply r) {
    std::lock_guard lk(m_);
    routes_[path] = std::move(r);
  }
  // The release folder's SHASUMS256.txt with one line per (file, bytes).
  void serve_sums(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string text;
    for (const auto& [file, bytes] : files) text += sha256_hex(bytes) + "  " + file + "\n";
    serve("/dist/SHASUMS256.txt", {200, "OK", text});
  }
};

}  // namespace

TEST_F(RuntimeTest, TarGzDownloadVerifiesUnpacksAndReplacesTheOldRuntime) {
  put_old_runtime();
  auto bytes = build_archive(ArchiveKind::TarGz, release_entries(), dir_.path / "a.tar.gz");
  serve("/dist/node.tar.gz", {200, "OK", bytes});
  serve_sums({{"node.tar.gz", bytes}});
  auto msgs = run(artifact_for(ArchiveKind::TarGz, bytes, "node.tar.gz"));
  ASSERT_TRUE(std::holds_alternative<RuntimeDone>(msgs.back())) << failure_of(msgs);

  auto first = std::get<RuntimeProgress>(msgs.front());
  EXPECT_TRUE(first.total_known);
  EXPECT_EQ(first.total, bytes.size());
  EXPECT_EQ(first.received, 0u);
  EXPECT_EQ(std::get<RuntimeProgress>(msgs[msgs.size() - 3]).received, bytes.size());
  EXPECT_TRUE(std::holds_alternative<RuntimeUnpacking>(msgs[msgs.size() - 2]));

  EXPECT_EQ(managed_node_program(), node_dir() / "bin" / "node");
  EXPECT_EQ(::access((node_dir() / "bin" / "node").c_str(), X_OK), 0);
  EXPECT_EQ(fs::read_symlink(node_dir() / "bin" / "npm"), "../lib/npm-cli.js");
  EXPECT_FALSE(fs::exists(node_dir() / "old-marker"));
  // Refused entries: nothing escaped, no link leads outside, nothing was written through a link.
  for (auto p : {dir_.path / "data" / "VEKNative" / "runtime" / "evil-dotdot.txt",
                 dir_.path / "abs-evil.txt", node_dir() / "top-level.txt", node_dir() / "dot.txt",
                 node_dir() / "lib" / "through.txt"})
    EXPECT_FALSE(fs::exists(p)) << p;
  for (auto p : {node_dir() / "escape", node_dir() / "etc-link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_TRUE(fs::is_symlink(node_dir() / "inlink"));
  expect_no_work_folders();
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].find("GET /dist/SHASUMS256.txt"), std::string::npos) << reqs[0];
  EXPECT_NE(reqs[1].find("User-Agent: VEKNative/0.2.51"), std::string::npos);
}

TEST_F(RuntimeTest, ZipWithoutLengthAndRedirect) {
  auto bytes = build_archive(ArchiveKind::Zip, release_entries(), dir_.path / "a.zip");
  serve("/dist/moved.zip", {302, "Found", "", true, "Location: /dist/node.zip\r\n"});
  serve("/dist/node.zip", {200, "OK", bytes, /*send_length=*/false});
  serve_sums({{"moved.zip", bytes}});
  auto msgs = run(artifact_for(ArchiveKind::Zip, bytes, "moved.zip"));
  ASSERT_TRUE(std::holds_alternative<RuntimeDone>(msgs.back())) << failure_of(msgs);
  EXPECT_FALSE(std::get<RuntimeProgress>(msgs.front()).total_known);
  EXPECT_EQ(read_text(node_dir() / "lib" / "npm-cli.js"), "// npm\n");
  EXPECT_FALSE(fs::exists(node_dir() / "lib" / "through.txt"));
  EXPECT_FALSE(fs::exists(dir_.path / "abs-evil.txt"));
  expect_no_work_folders();
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(RuntimeTest, FailedDownloadsKeepTheOldRuntime) {
  put_old_runtime();
  auto bytes = build_archive(ArchiveKind::TarGz, release_entries(), dir_.path / "a.tar.gz");
  auto good = artifact_for(ArchiveKind::TarGz, bytes, "node.tar.gz");
  serve("/dist/node.tar.gz", {200, "OK", bytes});
  serve("/dist/cut.tar.gz", {200, "OK", bytes.substr(0, bytes.size() / 2), false});
  serve_sums({{"node.tar.gz", bytes}, {"cut.tar.gz", bytes}, {"gone.tar.gz", bytes}, {"junk.tar.gz", "not an archive at all"}});

  // A digest pinned in the manifest must agree with the release's list.
  auto wrong = good;
  wrong.sha256 = std::string(64, 'A');
  auto mismatch = run(wrong);
  EXPECT_EQ(failure_of(mismatch), "the pinned sha256 of node.tar.gz (" + std::string(64, 'a') +
                                      ") disagrees with SHASUMS256.txt (" + good.sha256 + ")");
  EXPECT_FALSE(saw_unpacking(mismatch));

  auto cut = good;
  cut.file = "cut.tar.gz";
  auto truncated = run(cut);
  EXPECT_NE(failure_of(truncated).find("installer checksum mismatch"), std::string::npos)
      << failure_of(truncated);

  auto missing = good;
  missing.file = "gone.tar.gz";
  EXPECT_EQ(failure_of(run(missing)), "installer download failed with HTTP 404 Not Found");

  env_.set("VEK_RUNTIME_BASE", "///");
  EXPECT_EQ(failure_of(run(good)).rfind("invalid runtime URL: ", 0), 0u);

  // A mirror nothing answers at is unreachable (the window says so in words), not a failed file.
  env_.set("VEK_RUNTIME_BASE", "http://127.0.0.1:1/dist");
  auto away = run(good);
  const auto* unreachable = std::get_if<RuntimeFailed>(&away.back());
  ASSERT_NE(unreachable, nullptr);
  EXPECT_EQ(unreachable->kind, RuntimeFailure::Unreachable) << unreachable->reason;
  EXPECT_EQ(unreachable->file, "SHASUMS256.txt");

  // A corrupt archive with a matching digest fails in unpacking and leaves no staging folder.
  std::string junk = "not an archive at all";
  env_.set("VEK_RUNTIME_BASE", server_.base() + "/dist");
  serve("/dist/junk.tar.gz", {200, "OK", junk});
  auto broken = run(artifact_for(ArchiveKind::TarGz, junk, "junk.tar.gz"));
  EXPECT_TRUE(saw_unpacking(broken));
  EXPECT_TRUE(std::holds_alternative<RuntimeFailed>(broken.back()));

  EXPECT_EQ(read_text(node_dir() / "old-marker"), "old");
  for (const auto& e : fs::directory_iterator(node_dir().parent_path()))
    EXPECT_EQ(e.path(), node_dir()) << "stray " << e.path();
  expect_no_work_folders();
}

TEST(RuntimeRules, StripArchiveRoot) {
  struct Case {
    const char* entry;
    const char* want;
  } cases[] = {
      {"root/bin/node", "bin/node"}, {"root/./bin//node", "bin/node"}, {"root/", nullptr},
      {"root", nullptr},             {"root/a/../b", nullptr},         {"/root/a", nullptr},
      {"./root/a", nullptr},         {"other/a", nullptr},             {"rootx/a", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = strip_archive_root(c.entry, "root");
    if (c.want)
      EXPECT_EQ(got, fs::path(c.want)) << c.entry;
    else
      EXPECT_FALSE(got.has_value()) << c.entry;
  }
}

TEST(RuntimeRules, Sha256Check) {
  TempDir dir("vek-sha");
  auto empty = dir.path / "empty";
  write_file(empty, "");
  const std::string e3 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::string upper = e3;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(verify_file_sha256(empty, "  " + upper + "\n").ok());
  EXPECT_EQ(verify_file_sha256(dir.path / "none", e3.substr(1)).error(),
            "invalid expected sha256 digest " + e3.substr(1));
  EXPECT_EQ(verify_file_sha256(dir.path / "none", e3 + "0").error(),
            "invalid expected sha256 digest " + e3 + "0");
  EXPECT_EQ(verify_file_sha256(empty, "g" + e3.substr(1)).error(),
            "invalid expected sha256 digest g" + e3.substr(1));
  EXPECT_EQ(verify_file_sha256(dir.path / "none", e3).error().rfind(
                "open " + (dir.path / "none").string() + ": ", 0),
            0u);
  EXPECT_NE(verify_file_sha256(empty, std::string(64, 'b')).error().find("got " + e3),
            std::string::npos);
}

TEST(RuntimeRules, ManifestAndDirectories) {
  auto a = runtime_artifact();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->platform, platform_key());
  EXPECT_EQ(runtime_node_version(), "26.13.1");
  const char* bad[] = {R"("archive":"ZIP","size":1)", R"("archive":"tgz","size":1)",
                       R"("archive":"zip","size":-1)", R"("archive":"zip","size":1.5)"};
  for (const char* b : bad) {
    std::string m = std::string(R"({"node":{"artifacts":{"p":{"file":"f","sha256":"s","root":"r",)") +
                    b + "}}}}";
    EXPECT_FALSE(artifact_from_manifest(m, "p").has_value()) << b;
  }
  EXPECT_TRUE(artifact_from_manifest(
                  R"({"node":{"artifacts":{"p":{"file":"f","sha256":"s","root":"r","archive":"zip","size":7}}}})",
                  "p")
                  .has_value());

  TempDir dir("vek-layout");
  EnvGuard env;
  env.set("XDG_DATA_HOME", "").set("HOME", dir.path.string());
  EXPECT_EQ(runtime_dir(), dir.path / ".local" / "share" / "VEKNative" / "runtime");
  env.set("HOME", std::nullopt);
  EXPECT_FALSE(runtime_dir().has_value());
  EXPECT_FALSE(managed_node_program().has_value());
  EXPECT_EQ(unpack_runtime_archive(dir.path / "x", *a).error(), "no per-user data directory");

  env.set("XDG_DATA_HOME", dir.path.string());
  fs::create_directories(dir.path / "VEKNative/runtime/node-26.13.1/bin/node");
  EXPECT_FALSE(managed_node_program().has_value());  // a folder named node does not count
  write_file(dir.path / "VEKNative/runtime/lattice/node_modules/@norvale-ai/vek/package.json",
             R"({"version":"not-a-version"})");
  EXPECT_EQ(managed_host_version(), "not-a-version");

  RuntimeArtifact f;
  f.file = "node.tar.gz";
  env.set("VEK_RUNTIME_BASE", "  http://127.0.0.1:9/mirror// ");
  EXPECT_EQ(runtime_download_base(f), "http://127.0.0.1:9/mirror/node.tar.gz");
  env.set("VEK_RUNTIME_BASE", "   ");
  EXPECT_EQ(runtime_download_base(f),
            "https://mirrors.tuna.tsinghua.edu.cn/nodejs/26.13.1/node.tar.gz");
  env.set("VEK_RUNTIME_BASE", "///");
  EXPECT_EQ(runtime_download_base(f), "/node.tar.gz");

  // The mirror the user set comes first; a blank one leaves the environment's, then the manifest's.
  env.set("VEK_RUNTIME_BASE", "http://127.0.0.1:9/env");
  EXPECT_EQ(runtime_download_base(f, " https://127.0.0.1:8/set/ "), "https://127.0.0.1:8/set/node.tar.gz");
  EXPECT_EQ(runtime_download_base(f, "  "), "http://127.0.0.1:9/env/node.tar.gz");
  env.set("VEK_RUNTIME_BASE", std::nullopt);
  EXPECT_EQ(runtime_download_base(f, "https://127.0.0.1:8/set"), "https://127.0.0.1:8/set/node.tar.gz");
  EXPECT_EQ(runtime_download_base(f, ""), "https://mirrors.tuna.tsinghua.edu.cn/nodejs/26.13.1/node.tar.gz");
}

namespace {

constexpr const char* kFakeNpm = R"sh(#!/bin/sh
rec="$VEK_TEST_REC"
echo $$ > "$rec.pid"
{ for a in "$@"; do printf '%s\n' "$a"; done; } > "$rec.argv"
printf 'npm_config_yes=%s\nnpm_config_registry=%s\nPATH=%s\n' "${npm_config_yes-<unset>}" "${npm_config_registry-<unset>}" "$PATH" > "$rec.env"
echo "npm http fetch GET 200 https://registry.example/@norvale-ai%2fvek 12ms" >&2
echo "NPM HTTP FETCH GET 200 shouted" >&2
echo "npm info something else" >&2
echo "npm http fetch GET 200 https://registry.example/vek.tgz 5ms" >&2
echo "to stdout"
case "$VEK_TEST_MODE" in
  hang) exec sleep 300;;
  fail) exit 1;;
esac
exit 0
)sh";

struct NpmRun {
  std::vector<InstallMessage> msgs;
  std::mutex m;
  void add(const InstallMessage& x) {
    std::lock_guard lk(m);
    msgs.push_back(x);
  }
  std::vector<std::uint64_t> counts() {
    std::lock_guard lk(m);
    std::vector<std::uint64_t> out;
    for (auto& x : msgs)
      if (auto* p = std::get_if<InstallProgress>(&x)) out.push_back(p->fetched);
    return out;
  }
};

}  // namespace

TEST(NpmInstall, CommandProgressFailureAndCancel) {
  TempDir dir("vek-npm");
  EnvGuard env;
  auto rec = (dir.path / "rec").string();
  env.set("VEK_TEST_REC", rec).set("VEK_TEST_MODE", "ok").set("npm_config_registry", std::nullopt);
  auto npm = dir.path / "node" / "npm";
  write_file(npm, kFakeNpm, true);
  NpmInstallInputs in;
  in.npm = npm;
  in.node = dir.path / "node" / "node";
  in.prefix = dir.path / "runtime" / "lattice";
  in.registry = "http://127.0.0.1:9/mirror";
  in.path_env = (dir.path / "node").string() + ":/usr/bin:/bin";
  in.install_pid = std::make_shared<std::atomic<std::uint32_t>>(0);

  NpmRun ok;
  run_npm_install(in, [&](const InstallMessage& m) { ok.add(m); });
  EXPECT_EQ(ok.counts(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(std::holds_alternative<InstallDone>(ok.msgs.back()));
  EXPECT_EQ(read_lines(rec + ".argv"),
            (std::vector<std::string>{"install", "--prefix", in.prefix.string(),
                                      "@norvale-ai/vek@latest", "--no-audit", "--no-fund",
                                      "--loglevel=http"}));
  auto env_lines = read_lines(rec + ".env");
  EXPECT_EQ(env_lines[0], "npm_config_yes=true");
  EXPECT_EQ(env_lines[1], "npm_config_registry=http://127.0.0.1:9/mirror");
  EXPECT_EQ(env_lines[2], "PATH=" + *in.path_env);
  EXPECT_EQ(in.install_pid->load(), 0u);

  env.set("VEK_TEST_MODE", "fail");
  in.registry.reset();
  NpmRun failed;
  run_npm_install(in, [&](const InstallMessage& m) { failed.add(m); });
  EXPECT_EQ(std::get<InstallFailed>(failed.msgs.back()).reason, "npm exited with exit code: 1");
  EXPECT_TRUE(std::get<InstallFailed>(failed.msgs.back()).exited);
  EXPECT_EQ(read_lines(rec + ".env")[1], "npm_config_registry=<unset>");

  // Cancel: the setup screen swaps the pid with 0 and ends npm's tree.
  env.set("VEK_TEST_MODE", "hang");
  NpmRun hung;
  std::thread worker([&] { run_npm_install(in, [&](const InstallMessage& m) { hung.add(m); }); });
  ASSERT_TRUE(wait_until([&] { return hung.counts().size() == 2 && in.install_pid->load() != 0; }));
  auto pid = in.install_pid->exchange(0);
  veknative::host::kill_process_tree(pid);
  worker.join();
  EXPECT_TRUE(std::holds_alternative<InstallFailed>(hung.msgs.back()));
  EXPECT_EQ(in.install_pid->load(), 0u);
  EXPECT_TRUE(process_gone(static_cast<pid_t>(pid)));

  NpmRun absent;
  in.npm = dir.path / "nowhere" / "npm";
  run_npm_install(in, [&](const InstallMessage& m) { absent.add(m); });
  ASSERT_EQ(absent.msgs.size(), 1u);
  EXPECT_EQ(std::get<InstallFailed>(absent.msgs.back()).reason, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::get<InstallFailed>(absent.msgs.back()).exited);
}

// The release's SHASUMS256.txt decides: each shape of the list a mirror may serve, and the archive
// against it. A failure unpacks nothing, leaves the old runtime and no work folder.
TEST_F(RuntimeTest, TheReleaseDigestListDecides) {
  put_old_runtime();
  auto bytes = build_archive(ArchiveKind::TarGz, release_entries(), dir_.path / "a.tar.gz");
  const std::string digest = sha256_hex(bytes);
  serve("/dist/node.tar.gz", {200, "OK", bytes});
  serve("/dist/cut.tar.gz", {200, "OK", bytes.substr(0, bytes.size() / 3), false});
  struct Case {
    const char* name;
    std::optional<std::string> sums;  // none: the mirror has no SHASUMS256.txt
    std::string file;
    std::string failure;  // empty: installed
  } cases[] = {
      {"right digest", digest + "  other.tar.gz\n" + digest + "  node.tar.gz\n", "node.tar.gz", ""},
      {"CRLF lines, binary mark", "x  y\r\n" + digest + " *node.tar.gz\r\n", "node.tar.gz", ""},
      {"wrong digest", std::string(64, 'b') + "  node.tar.gz\n", "node.tar.gz",
       "installer checksum mismatch (安装包校验失败): expected sha256 " + std::string(64, 'b') + ", got " + digest},
      {"no line", digest + "  node-other.tar.gz\n" + digest + "  node.tar.gz.sig\n", "node.tar.gz",
       "SHASUMS256.txt has no line for node.tar.gz"},
      {"two lines", digest + "  node.tar.gz\n" + std::string(64, 'c') + "  node.tar.gz\n", "node.tar.gz",
       "SHASUMS256.txt has 2 lines for node.tar.gz"},
      {"malformed digest", "abc123  node.tar.gz\n", "node.tar.gz", "SHASUMS256.txt gives no valid sha256 for node.tar.gz: abc123"},
      {"no list", std::nullopt, "node.tar.gz", "SHASUMS256.txt download failed with HTTP 404 Not Found"},
      {"truncated archive", digest + "  cut.tar.gz\n", "cut.tar.gz", "installer checksum mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lk(m_);
      routes_.erase("/dist/SHASUMS256.txt");
    }
    if (c.sums) serve("/dist/SHASUMS256.txt", {200, "OK", *c.sums});
    fs::remove_all(node_dir());
    put_old_runtime();
    auto a = artifact_for(ArchiveKind::TarGz, bytes, c.file);
    a.sha256.clear();  // not pinned: the list alone decides
    auto msgs = run(a);
    if (c.failure.empty()) {
      ASSERT_TRUE(std::holds_alternative<RuntimeDone>(msgs.back())) << failure_of(msgs);
      EXPECT_FALSE(fs::exists(node_dir() / "old-marker"));
    } else {
      EXPECT_EQ(failure_of(msgs).rfind(c.failure, 0), 0u) << failure_of(msgs);
      EXPECT_FALSE(saw_unpacking(msgs));
      EXPECT_EQ(read_text(node_dir() / "old-marker"), "old");
    }
    expect_no_work_folders();
  }
}

namespace {

// A release mirror over HTTPS on loopback, its certificate signed by a throwaway authority: each
// connection is one request, answered from the routes (a route may be cut: its full length
// announced, half of it sent, then the connection closed).
class TlsMirror {
 public:
  struct Route {
    std::string body;
    bool cut = false;
  };
  TlsMirror() : pki_("IP:127.0.0.1,DNS:localhost") {
    ctx_ = SSL_CTX_new(TLS_server_method());
    BIO* cert_in = BIO_new_mem_buf(pki_.server.cert_pem.data(), static_cast<int>(pki_.server.cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_in, nullptr, nullptr, nullptr);
    BIO_free(cert_in);
    BIO* key_in = BIO_new_mem_buf(pki_.server.key_pem.data(), static_cast<int>(pki_.server.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_in, nullptr, nullptr, nullptr);
    BIO_free(key_in);
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    fd_ = vektest::listen_on_loopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~TlsMirror() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& ca_pem() const { return pki_.ca_pem; }
  void serve(const std::string& path, Route r) {
    std::lock_guard lk(m_);
    routes_[path] = std::move(r);
  }
  void drop(const std::string& path) {
    std::lock_guard lk(m_);
    routes_.erase(path);
  }
  std::vector<std::string> paths() {
    std::lock_guard lk(m_);
    return asked_;
  }

 private:
  void run() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_free(ssl);
      ::close(c);
    }
  }
  void answer(SSL* ssl) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string path;
    if (auto sp = req.find(' '); sp != std::string::npos) path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
    std::optional<Route> route;
    {
      std::lock_guard lk(m_);
      asked_.push_back(path);
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    std::string all;
    if (!route) {
      all = "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmissing";
    } else {
      all = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(route->body.size()) + "\r\nConnection: close\r\n\r\n" +
            (route->cut ? route->body.substr(0, route->body.size() / 2) : route->body);
    }
    std::size_t done = 0;
    while (done < all.size()) {
      int n = SSL_write(ssl, all.data() + done, static_cast<int>(all.size() - done));
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
    if (!route || !route->cut) SSL_shutdown(ssl);
  }

  testpki::Pki pki_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> asked_;
};

}  // namespace

// A mirror the user set, over HTTPS, trusted through the download's CA file: the release's
// SHASUMS256.txt decides, whatever shape the mirror serves it in, and a failure names the file,
// unpacks nothing, leaves the old runtime and no work folder.
TEST_F(RuntimeTest, AnHttpsMirrorServesTheArchiveAndItsDigestList) {
  TlsMirror mirror;
  write_file(dir_.path / "ca.pem", mirror.ca_pem());
  source_.mirror = mirror.base() + "/release/";
  source_.ca_file = dir_.path / "ca.pem";
  // The environment's base is only the fallback: the plain server behind it is never asked.
  env_.set("VEK_RUNTIME_BASE", server_.base() + "/dist");

  auto bytes = build_archive(ArchiveKind::TarGz, release_entries(), dir_.path / "a.tar.gz");
  const std::string digest = sha256_hex(bytes);
  const std::string file = "node-v26.13.1-linux-x64.tar.gz";
  mirror.serve("/release/" + file, {bytes});
  mirror.serve("/release/cut.tar.gz", {bytes, /*cut=*/true});
  using F = RuntimeFailure;
  struct Case {
    const char* name;
    std::optional<std::string> sums;  // none: the mirror has no SHASUMS256.txt
    std::string file;
    std::optional<F> failure;  // none: installed
    std::string about;         // the file the failure names
    std::string reason;        // the start of the failure's reason
  } cases[] = {
      {"right digest", digest + "  node-v26.13.1-linux-arm64.tar.gz\n" + digest + "  " + file + "\n", file, {}, "", ""},
      {"CRLF lines, one digest twice", "# list\r\n" + digest + "  " + file + "\r\n" + digest + " *" + file + "\r\n", file,
       {}, "", ""},
      {"wrong digest", std::string(64, 'b') + "  " + file + "\n", file, F::Damaged, file,
       "installer checksum mismatch (安装包校验失败): expected sha256 " + std::string(64, 'b') + ", got " + digest},
      {"no line", digest + "  " + file + ".sig\n" + digest + "  x-" + file + "\n", file, F::NoDigest, file,
       "SHASUMS256.txt has no line for " + file},
      {"two lines that disagree, CRLF", digest + "  " + file + "\r\n" + std::string(64, 'c') + "  " + file + "\r\n", file,
       F::TwoDigests, file, "SHASUMS256.txt has 2 lines for " + file + " that disagree"},
      {"no list", std::nullopt, file, F::Download, "SHASUMS256.txt", "SHASUMS256.txt download failed with HTTP 404 Not Found"},
      {"truncated archive", digest + "  cut.tar.gz\n", "cut.tar.gz", F::Incomplete, "cut.tar.gz", "read installer body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sums)
      mirror.serve("/release/SHASUMS256.txt", {*c.sums});
    else
      mirror.drop("/release/SHASUMS256.txt");
    fs::remove_all(node_dir());
    put_old_runtime();
    auto a = artifact_for(ArchiveKind::TarGz, bytes, c.file);
    a.sha256.clear();
    auto msgs = run(a);
    if (!c.failure) {
      ASSERT_TRUE(std::holds_alternative<RuntimeDone>(msgs.back())) << failure_of(msgs);
      EXPECT_TRUE(std::holds_alternative<RuntimeProgress>(msgs.front()));
      EXPECT_EQ(std::get<RuntimeProgress>(msgs[msgs.size() - 3]).received, bytes.size());
      EXPECT_EQ(::access((node_dir() / "bin" / "node").c_str(), X_OK), 0);
      EXPECT_FALSE(fs::exists(node_dir() / "old-marker"));
    } else {
      auto* f = std::get_if<RuntimeFailed>(&msgs.back());
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->kind, *c.failure) << f->reason;
      EXPECT_EQ(f->file, c.about);
      EXPECT_EQ(f->reason.rfind(c.reason, 0), 0u) << f->reason;
      EXPECT_FALSE(saw_unpacking(msgs));
      EXPECT_EQ(read_text(node_dir() / "old-marker"), "old");
    }
    for (const auto& e : fs::directory_iterator(node_dir().parent_path()))
      EXPECT_EQ(e.path(), node_dir()) << "stray " << e.path();
    expect_no_work_folders();
  }
  EXPECT_TRUE(server_.requests().empty());

  // Without the CA file the mirror's certificate is refused before anything is fetched.
  mirror.serve("/release/SHASUMS256.txt", {digest + "  " + file + "\n"});
  source_.ca_file.reset();
  auto refused = run(artifact_for(ArchiveKind::TarGz, bytes, file));
  auto* f = std::get_if<RuntimeFailed>(&refused.back());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, F::Download);
  EXPECT_EQ(f->file, "SHASUMS256.txt");
  EXPECT_EQ(read_text(node_dir() / "old-marker"), "old");
}
