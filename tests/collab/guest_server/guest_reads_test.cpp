// The guests' read-only views over a real folder and a real git repository: listings, previews,
// paths that try to leave the root, the diff summary, and the terminal behind its switches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "collab/common/redact.hpp"
#include "collab/guest_server/guest_reads.hpp"
#include "guest_fixture.hpp"

namespace {

using namespace guesttest;
namespace fs = std::filesystem;
using collabtest::run;
using collabtest::spit;

TEST(GuestReadHelpers, PathsAndStatusLines) {
  struct Norm {
    std::string in, out;
  } norms[] = {{"  /src/main.rs/ ", "src/main.rs"}, {"///", ""}, {"a//b", "a//b"}, {"", ""}};
  for (const auto& n : norms) EXPECT_EQ(normalize_guest_path(n.in), n.out) << n.in;
  using V = std::vector<std::string>;
  struct Status {
    std::string text;
    std::size_t most;
    V paths;
  } statuses[] = {
      {"?? a.txt\n M b.rs\r\n", 10, {"a.txt", "b.rs"}},
      {"?? a.txt\n M b.rs\r\n", 1, {"a.txt"}},
      {"M\n?? a.txt", 1, {"a.txt"}},
      {"M  \nM    \n", 10, {}},
      {" M a", 10, {"a"}},
      {"R  old -> new\n", 10, {"old -> new"}},
      {"?? a\n", 0, {}},
  };
  for (const auto& s : statuses) EXPECT_EQ(changed_paths_from_status(s.text, s.most), s.paths) << s.text;
}

class GuestReadsTest : public GuestRoutesTest {
 protected:
  void SetUp() override {
    GuestRoutesTest::SetUp();
    tree = root / "tree";
    fs::create_directories(tree / "src");
    spit(tree / "README.md", "x\r\ny");
    spit(tree / "src" / "main.rs", "fn main() {}\n");
    fs::create_directories(root / "outside");
    spit(root / "outside" / "secret.txt", "no");
    fs::create_directory_symlink(root / "outside", tree / "out");
    fs::create_symlink(root / "outside" / "secret.txt", tree / "leak.txt");
    fs::create_symlink(tree / "missing", tree / "dangling");
    access.spaces["room1"].branch.worktree = "  " + tree.string() + "  ";
    access.rooms["room1"] = {};
    cookie = join();
  }

  std::string get_api(std::string endpoint, veknative::net::HeaderList extra = {}) { return api("GET", endpoint, cookie, nullptr, extra).body; }
  Response read(std::string endpoint) { return api("GET", endpoint, cookie); }

  void git(std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", tree.string(), "-c", "user.name=T", "-c", "user.email=t@example.invalid"});
    int status = -1;
    run("git", args, &status);
    ASSERT_EQ(status, 0) << args[6];
  }

  fs::path tree;
  std::string cookie;
};

TEST_F(GuestReadsTest, ListingsAndPreviews) {
  fs::create_directory(tree / "B");
  fs::create_directory(tree / "A");
  spit(tree / "b", "");
  spit(tree / "a", "");
  fs::create_directory(tree / ".git");
  auto listing = json::parse(get_api("files?path=%20.%20", {{"x-collab-client", "x\x80"}}));
  ASSERT_TRUE(listing.contains("listing")) << listing.dump();
  EXPECT_EQ(listing["listing"]["path"], ".");
  EXPECT_EQ(listing["listing"]["truncated"], false);
  std::vector<std::string> names;
  for (const auto& e : listing["listing"]["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "src", "README.md", "a", "b"}));  // no links, no .git
  EXPECT_EQ(listing["listing"]["entries"][0].dump(), R"({"name":"A","size":null,"type":"directory"})");
  EXPECT_EQ(listing["listing"]["entries"][3].dump(), R"({"name":"README.md","size":4,"type":"file"})");
  EXPECT_EQ(json::parse(get_api("files?path=src/"))["listing"]["path"], "src");
  EXPECT_EQ(code_of(read("files?path=/src/")), "path_denied");  // absolute here

  EXPECT_EQ(get_api("file?path=README.md"),
            R"({"file":{"binary":false,"bytes":4,"eof":true,"lines":2,"path":"README.md","text":"x\r\ny"},"ok":true})");
  spit(tree / "zero.bin", std::string("a\0b", 3));
  EXPECT_EQ(json::parse(get_api("file?path=zero.bin"))["file"].dump(),
            R"({"binary":true,"bytes":3,"eof":true,"lines":0,"path":"zero.bin","text":""})");
  spit(tree / "edge.txt", std::string(524288, 'e'));
  EXPECT_EQ(read("file?path=edge.txt").status, 200);
  spit(tree / "big.txt", std::string(524289, 'e'));
  ::mkfifo((tree / "pipe").c_str(), 0600);

  struct Case {
    std::string endpoint;
    int status;
    std::string code;
  } cases[] = {
      {"files?path=../x", 400, "path_denied"},
      {"files?path=a%5C..%5Cb", 400, "path_denied"},
      {"files?path=%2e%2e", 400, "path_denied"},
      {"file?path=src%00/main.rs", 404, "not_found"},
      {"file?path=src/../README.md", 400, "path_denied"},
      {"file?path=" + (tree / "README.md").string(), 400, "path_denied"},
      {"file?path=leak.txt", 400, "path_denied"},
      {"files?path=out", 400, "path_denied"},
      {"file?path=dangling", 404, "not_found"},
      {"file?path=nothing", 404, "not_found"},
      {"file?path=big.txt", 413, "file_too_large"},
      {"file?path=pipe", 400, "not_a_file"},
      {"file?path=src", 400, "not_a_file"},
      {"files?path=README.md", 400, "not_a_directory"},
      {"file?path=%20", 400, "path_required"},
      {"file", 400, "path_required"},
  };
  for (const auto& c : cases) {
    auto r = read(c.endpoint);
    EXPECT_EQ(r.status, c.status) << c.endpoint << " " << r.body;
    EXPECT_EQ(code_of(r), c.code) << c.endpoint;
  }
  EXPECT_EQ(read("files?path=a..b").status, 404);  // a name, not a step up: allowed, and absent

  std::vector<std::string> details;
  for (const auto& e : access.audit)
    if (e.kind == AuditKind::FileRead) {
      details.push_back(e.detail.value_or(""));
      EXPECT_FALSE(e.client_kind);
    }
  EXPECT_EQ(details, (std::vector<std::string>{"list .", "list src", "read README.md", "read zero.bin", "read edge.txt"}));
}

// A name switched by a thread of its own, as fast as it can, between a link out of the room and
// a file or folder inside it (an atomic exchange of two names), while a guest reads it: reads,
// listings and the link-free open under them (each way of it) never reach what the link names.
TEST_F(GuestReadsTest, ANameSwappedForALinkAfterTheCheckIsNeverFollowed) {
  spit(root / "outside" / "secret.txt", "OUTSIDE");
  spit(root / "outside" / "f", "OUTSIDE");
  spit(root / "outside" / "outside-only", "");
  spit(tree / "swap", "inside");
  fs::create_symlink(root / "outside" / "secret.txt", tree / "swap-alt");
  fs::create_directory(tree / "d");
  spit(tree / "d" / "f", "inside");
  fs::create_directory_symlink(root / "outside", tree / "d-alt");
  struct stat outside_file {}, outside_f {};
  ASSERT_EQ(::stat((root / "outside" / "secret.txt").c_str(), &outside_file), 0);
  ASSERT_EQ(::stat((root / "outside" / "f").c_str(), &outside_f), 0);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, (tree / "swap").c_str(), AT_FDCWD, (tree / "swap-alt").c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, (tree / "d").c_str(), AT_FDCWD, (tree / "d-alt").c_str(), RENAME_EXCHANGE);
      ++swaps;
    }
  });
  int leaks = 0, inside = 0;
  for (int i = 0; i < 10'000; ++i) {
    const char* endpoint = i % 3 == 0 ? "file?path=swap" : i % 3 == 1 ? "file?path=d/f" : "files?path=d";
    const Response r = read(endpoint);
    if (r.body.find("OUTSIDE") != std::string::npos || r.body.find("outside-only") != std::string::npos) ++leaks;
    if (r.status == 200) ++inside;
  }
  // The open beneath the root by itself, both ways: what it opens is never an outside file.
  const int top = ::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  int opened_outside = 0, opened = 0;
  for (const auto way : {LinkFreeOpen::Openat2, LinkFreeOpen::PerPiece})
    for (int i = 0; i < 5'000; ++i) {
      const GuestFd fd = open_without_links(top, i % 2 ? "swap" : "d/f", O_RDONLY, way);
      struct stat st {};
      if (!fd || ::fstat(fd.get(), &st) != 0) continue;
      ++opened;
      if ((st.st_ino == outside_file.st_ino || st.st_ino == outside_f.st_ino) && st.st_dev == outside_f.st_dev) ++opened_outside;
    }
  stop = true;
  swapper.join();
  ::close(top);
  EXPECT_GT(swaps.load(), 1000) << "the names were swapped all along";
  EXPECT_EQ(leaks, 0) << "of 10000 reads";
  EXPECT_GT(inside, 0) << "the name was read while it was the room's own";
  EXPECT_EQ(opened_outside, 0) << "of 10000 opens";
  EXPECT_GT(opened, 0);
}

// A viewer reaches neither the repository's own files (the remote's address with its token, the
// owner's folders in a worktree's pointer file) nor the secrets the room's transcript hides.
TEST_F(GuestReadsTest, TheRepositorysOwnFilesAndSecretsStayHidden) {
  git({"init", "-q", "-b", "main"});
  git({"remote", "add", "origin", "https://ann:ghp_abcdefghijklmnop@git.example/p.git"});
  fs::create_directories(tree / ".GIT");
  spit(tree / ".GIT" / "x", "case variant");
  fs::create_directories(tree / "sub");
  spit(tree / "sub" / ".git", "gitdir: /home/ann/work/p/.git/worktrees/sub\n");
  fs::create_symlink(tree / ".git" / "config", tree / "config-link");
  fs::create_directory_symlink(tree / ".git", tree / "repo-link");
  for (const std::string path :
       {".git/config", ".git/HEAD", ".git", "%20.git/config", "sub/.git", "./.git/config", "src/x/.git/y", ".GIT/x",
        ".Git/config", ".git./config", ".git%20/config", ".git::$INDEX_ALLOCATION/config", "GIT~1/config",
        ".g%E2%80%8Cit/config", "sub%5C.git", "config-link", "repo-link/HEAD"}) {
    auto r = read("file?path=" + path);
    EXPECT_EQ(r.status, 400) << path << " " << r.body;
    EXPECT_EQ(code_of(r), "path_denied") << path;
  }
  for (const std::string path : {".git", "repo-link", ".GIT", "sub/.git"})
    EXPECT_EQ(code_of(read("files?path=" + path)), "path_denied") << path;
  std::vector<std::string> names;
  const auto top = json::parse(get_api("files"));
  for (const auto& e : top["listing"]["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".GIT"), 0) << "a case variant of .git is not listed";
  EXPECT_EQ(std::count(names.begin(), names.end(), "sub"), 1) << top.dump();
  EXPECT_EQ(json::parse(get_api("files?path=sub"))["listing"]["entries"].size(), 0u);

  // Previews: the transcript's redaction (tokens, the room's and the home folder), and in an
  // environment file every value.
  const std::string home = redaction_home_folder().string();
  spit(tree / "notes.txt", "key ghp_abcdefghijklmnop in " + tree.string() + "/src/main.rs, " + home + "/plans/x.md\n");
  EXPECT_EQ(json::parse(get_api("file?path=notes.txt"))["file"]["text"], "key *** in 项目/src/main.rs, ~/plans/x.md\n");
  const std::string env = "API_KEY=hunter2\r\n# SECRET=kept, a comment\n  export DB_URL = postgres://u:p@h/db\nEMPTY=\nnot a setting\n";
  const std::string hidden = "API_KEY=***\r\n# SECRET=kept, a comment\n  export DB_URL = ***\nEMPTY=\nnot a setting\n";
  for (const std::string name : {".env", ".env.local", "prod.env", ".ENV", ".envrc"}) {
    spit(tree / name, env);
    auto f = json::parse(get_api("file?path=" + name))["file"];
    EXPECT_EQ(f["text"], hidden) << name;
    EXPECT_EQ(f["lines"], 5) << name;
  }
  fs::create_symlink(tree / "settings.txt", tree / ".env.link");
  spit(tree / "settings.txt", "MODE=abc\n");
  EXPECT_EQ(json::parse(get_api("file?path=.env.link"))["file"]["text"], "MODE=***\n") << "a link named as one";
  EXPECT_EQ(json::parse(get_api("file?path=settings.txt"))["file"]["text"], "MODE=abc\n") << "a plain file keeps them";
}

// What a read-only guest found verbatim in previews: an npm token, a GitLab token and a bearer JWT
// in a script, an AWS secret key in an ini file, a database URL's password, GitHub and Hugging
// Face tokens in notes, and the credential files of npm, PyPI, the AWS tools and FTP clients.
// The owner may turn redaction off (collab.json's security.redact): previews and the terminal then
// read as they are, but an environment or credential file still hides its values (its name says
// what it holds).
TEST_F(GuestReadsTest, RedactionTurnedOffKeepsOnlyCredentialFilesHidden) {
  access.config.security.redact = false;
  access.config.terminal.enabled = true;
  const std::string key = "key ghp_abcdefghijklmnop in " + tree.string() + "/src/main.rs\n";
  spit(tree / "notes.txt", key);
  spit(tree / ".env", "API_KEY=hunter2\n");
  EXPECT_EQ(json::parse(get_api("file?path=notes.txt"))["file"]["text"], key);
  EXPECT_EQ(json::parse(get_api("file?path=.env"))["file"]["text"], "API_KEY=***\n");
  access.terminal = RoomTerminal{"t1", "cat " + tree.string() + "/notes.txt", "running", 80, 2, {key.substr(0, key.size() - 1), ""}};
  const auto t = json::parse(get_api("terminal"))["terminal"];
  EXPECT_EQ(t["lines"], (std::vector<std::string>{key.substr(0, key.size() - 1), ""}));
  EXPECT_EQ(t["title"], "cat " + tree.string() + "/notes.txt");
  access.config.security.redact = true;
  EXPECT_EQ(json::parse(get_api("file?path=notes.txt"))["file"]["text"], "key *** in 项目/src/main.rs\n");
}

TEST_F(GuestReadsTest, PreviewsHideTheCommonSecretShapes) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.dGhlIHNpZ25hdHVyZQ";
  const std::string npm = "npm_0123456789abcdefghijABCDEFGHIJklmnop";
  const std::string aws = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  struct File {
    std::string name, text, shown;
  };
  const std::vector<File> files = {
      {"deploy.sh", "TOKEN=glpat-AbCdEfGhIjKlMnOpQrSt\ncurl -H 'Authorization: Bearer " + jwt + "' $API\n",
       "TOKEN=***\ncurl -H 'Authorization: Bearer ***' $API\n"},
      {"aws.ini", "[prod]\naws_secret_access_key=" + aws + "\n", "[prod]\naws_secret_access_key=***\n"},
      {"notes.md", "db: postgres://admin:Pa55w0rd@db.internal/app\noauth gho_16C7e42F292c6912E7710c838347Ae178B4a, app "
                   "ghs_16C7e42F292c6912E7710c838347Ae178B4a, hf_AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGh\n",
       "db: postgres://admin:***@db.internal/app\noauth ***, app ***, ***\n"},
      {".npmrc", "//registry.npmjs.org/:_authToken=" + npm + "\n", "//registry.npmjs.org/:_authToken=***\n"},
      {".pypirc", "[pypi]\npassword = correct horse\n", "[pypi]\npassword = ***\n"},
      {"credentials", "[default]\naws_secret_access_key = tooshortforakey\n", "[default]\naws_secret_access_key = ***\n"},
      {".netrc", "machine ftp.example login ann password hunter2\n", "machine ftp.example login ann password ***\n"},
  };
  for (const auto& f : files) {
    spit(tree / f.name, f.text);
    EXPECT_EQ(json::parse(get_api("file?path=" + f.name))["file"]["text"], f.shown) << f.name;
  }
  // A link named like a credential file counts as one.
  spit(tree / "plain.txt", "mode = abc\n");
  fs::remove(tree / "credentials");
  fs::create_symlink(tree / "plain.txt", tree / "credentials");
  EXPECT_EQ(json::parse(get_api("file?path=credentials"))["file"]["text"], "mode = ***\n");
  EXPECT_EQ(json::parse(get_api("file?path=plain.txt"))["file"]["text"], "mode = abc\n");
}

// A read-only guest read the room's terminal verbatim: a `cat .npmrc` showed the npm token, a
// JWT wrapped over two rows, a private key over several; the changes named a token committed as a
// file name. The terminal and the changes are redacted like previews, the screen keeping its rows.
TEST_F(GuestReadsTest, TerminalAndChangesHideSecrets) {
  access.config.terminal.enabled = true;
  const std::string npm = "npm_0123456789abcdefghijABCDEFGHIJklmnop";
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.dGhlIHNpZ25hdHVyZQ";
  const std::string auth = "Authorization: Bearer " + jwt;  // 82 characters: two rows of 40
  access.terminal = RoomTerminal{"t1", "cat " + tree.string() + "/.npmrc", "running", 40, 9,
                                 {"$ cat .npmrc",
                                  "//registry.npmjs.org/:_authToken=" + npm.substr(0, 7),
                                  npm.substr(7),
                                  auth.substr(0, 40), auth.substr(40, 40), auth.substr(80),
                                  "-----BEGIN PRIVATE KEY-----", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC",
                                  "-----END PRIVATE KEY-----"}};
  const auto t = json::parse(get_api("terminal"))["terminal"];
  EXPECT_EQ(t["lines"], (std::vector<std::string>{"$ cat .npmrc", "//registry.npmjs.org/:_authToken=***",
                                                  "Authorization: Bearer ***", "*** PRIVATE KEY ***", "", "", "", "",
                                                  ""}));
  EXPECT_EQ(t["title"], "cat 项目/.npmrc");
  EXPECT_EQ(t["rows"], 9);
  // A row that merely fills the width and a wide line that was never wrapped stay as they are.
  const std::string filled(40, 'x'), wide = "终端终端终端终端终端终端终端终端终端终端终端终端";
  access.terminal->lines = {filled, "y", wide};
  EXPECT_EQ(json::parse(get_api("terminal"))["terminal"]["lines"], (std::vector<std::string>{filled, "y", wide}));

  git({"init", "-q", "-b", "ghp_0123456789abcdefghij"});
  git({"add", "-A"});
  git({"commit", "-q", "-m", "start"});
  spit(tree / npm, "token");
  git({"add", "-A"});
  access.spaces["room1"].branch.base_commit = "HEAD";
  const auto d = json::parse(get_api("diff"))["diff"];
  EXPECT_EQ(d["branch"], "***");
  EXPECT_EQ(d["files"], (std::vector<std::string>{"***"}));
  EXPECT_EQ(d["stat"].get<std::string>().find(npm.substr(4)), std::string::npos) << d["stat"];
  EXPECT_NE(d["stat"].get<std::string>().find("***"), std::string::npos) << d["stat"];
}

TEST_F(GuestReadsTest, ListingStopsAtFiveHundred) {
  fs::create_directories(root / "many");
  access.spaces["room1"].branch.worktree = (root / "many").string();
  for (int i = 0; i < 500; ++i) spit(root / "many" / ("f" + std::to_string(i)), "");
  fs::create_directory(root / "many" / ".git");
  auto r = json::parse(get_api("files"));
  EXPECT_EQ(r["listing"]["entries"].size(), 500u);
  EXPECT_EQ(r["listing"]["truncated"], false);
  // A link is never listed; whether it ends the listing as a 501st entry depends on where the
  // folder's order puts it.
  fs::create_symlink(root / "many" / "f1", root / "many" / "link");
  r = json::parse(get_api("files"));
  EXPECT_EQ(r["listing"]["entries"].size(), 500u);
  for (const auto& e : r["listing"]["entries"]) EXPECT_NE(e["name"], "link");
  spit(root / "many" / "f500", "");
  r = json::parse(get_api("files"));
  EXPECT_EQ(r["listing"]["entries"].size(), 500u);
  EXPECT_EQ(r["listing"]["truncated"], true);
}

TEST_F(GuestReadsTest, FileRootRules) {
  access.spaces["room1"].branch.worktree = "   ";
  access.spaces["room1"].workspace_path = tree.string();
  EXPECT_EQ(code_of(read("files")), "files_unavailable");
  EXPECT_EQ(code_of(read("file")), "path_required");  // checked before the root
  EXPECT_EQ(code_of(read("diff")), "files_unavailable");
  access.config.files.reuse_rooms = true;
  EXPECT_EQ(read("files").status, 200);
  access.spaces["room1"].workspace_path = (root / "nope").string();
  EXPECT_EQ(read("files").status, 503);
  access.spaces["room1"].workspace_path = (tree / "README.md").string();
  EXPECT_EQ(message_of(read("files")), "the room worktree is not a directory");
  // Bootstrap capabilities follow the same root.
  auto caps = [&] { return json::parse(get_api("bootstrap"))["space"]["capabilities"]; };
  EXPECT_EQ(caps(), (json{{"diff", false}, {"files", false}, {"terminal", false}}));
  access.spaces["room1"].workspace_path = tree.string();
  EXPECT_EQ(caps(), (json{{"diff", true}, {"files", true}, {"terminal", false}}));
  access.config.terminal.enabled = true;
  EXPECT_EQ(caps(), (json{{"diff", true}, {"files", true}, {"terminal", true}}));

  // An expired link closes every read even while the session lives.
  access.spaces["room1"].links[0].expires_ms = now.load();
  for (const char* e : {"files", "file?path=a", "diff", "terminal", "bootstrap"}) EXPECT_EQ(code_of(read(e)), "link_closed") << e;
  EXPECT_EQ(code_of(api("POST", "files", cookie)), "method");
}

TEST_F(GuestReadsTest, DiffSummary) {
  EXPECT_EQ(message_of(read("diff")), "git could not read the room worktree");  // not a repository yet
  git({"init", "-q", "-b", "main"});
  git({"add", "-A"});
  git({"commit", "-q", "-m", "start"});
  spit(tree / "src" / "main.rs", "fn main() { println!(); }\n");
  for (int i = 0; i < 250; ++i) spit(tree / "new" / ("n" + std::to_string(i)), "n");
  auto d = json::parse(get_api("diff"))["diff"];
  EXPECT_EQ(d["base"], nullptr);
  EXPECT_EQ(d["branch"], "main");
  EXPECT_EQ(d["files"].size(), 2u);  // the untracked folder is one line
  EXPECT_NE(d["stat"].get<std::string>().find("src/main.rs"), std::string::npos);
  EXPECT_EQ(d["truncated"], false);
  git({"add", "-A"});
  EXPECT_EQ(json::parse(get_api("diff"))["diff"]["files"].size(), 200u);

  access.spaces["room1"].branch.base_ref = "  ";
  EXPECT_EQ(json::parse(get_api("diff"))["diff"]["base"], "  ");
  access.spaces["room1"].branch.base_commit = "HEAD";
  EXPECT_EQ(read("diff").status, 200);
  access.spaces["room1"].branch.base_commit = "--output=/tmp/x";
  EXPECT_EQ(message_of(read("diff")), "git could not read the room worktree");  // never handed to git
  access.spaces["room1"].branch.base_commit = "no-such-ref";
  EXPECT_EQ(code_of(read("diff")), "diff_unavailable");
  std::vector<std::string> details;
  for (const auto& e : access.audit)
    if (e.kind == AuditKind::DiffView) details.push_back(e.detail.value_or(""));
  EXPECT_EQ(details, (std::vector<std::string>{"diff working-tree", "diff working-tree", "diff   ", "diff HEAD"}));
}

TEST_F(GuestReadsTest, TerminalBehindItsSwitches) {
  EXPECT_EQ(code_of(read("terminal")), "terminal_disabled");
  EXPECT_EQ(code_of(api("POST", "terminal/open", cookie)), "terminal_disabled");
  access.config.terminal.enabled = true;
  EXPECT_EQ(get_api("terminal"), R"({"ok":true,"terminal":null})");
  access.terminal = RoomTerminal{"t1", "bash", "running", 80, 24, {"$ ls", "a"}};
  EXPECT_EQ(get_api("terminal"),
            R"({"ok":true,"terminal":{"cols":80,"id":"t1","lines":["$ ls","a"],"rows":24,"status":"running","title":"bash","writable":false}})");
  EXPECT_EQ(api("POST", "terminal/open", cookie, nullptr, {{"x-collab-client", "desk"}}).status, 202);
  EXPECT_EQ(api("POST", "terminal/close", cookie, nullptr, {{"x-collab-client", "desk"}}).status, 200);
  EXPECT_EQ(access.terminal_requests, (std::vector<std::string>{"open room1", "close room1"}));
  std::size_t opens = 0;
  for (const auto& e : access.audit)
    if (e.kind == AuditKind::TerminalOpen) {
      ++opens;
      EXPECT_EQ(e.detail, "open");
      EXPECT_EQ(e.client_kind, "desk");
    }
  EXPECT_EQ(opens, 1u);
  access.rooms.clear();
  EXPECT_EQ(code_of(read("terminal")), "room_not_ready");
  access.spaces["room1"].branch.worktree = " ";
  EXPECT_EQ(code_of(read("terminal")), "terminal_unavailable");
  EXPECT_EQ(code_of(api("GET", "terminal/open", cookie)), "method");
}

}  // namespace
