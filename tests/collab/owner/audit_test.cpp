// The audit trail on real files: the chain, rotation, the head after a restart, the verifying
// export and its faults, checked also by the independent Python checker.
#include "collab/owner/audit.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "collab/support.hpp"
#include "text_lines.hpp"

namespace {

using namespace veknative::collab;
using collabtest::ConfigRoot;
namespace fs = std::filesystem;

AuditEvent event(AuditKind kind, std::string detail, std::uint64_t t = 5) {
  AuditEvent e = audit_event_new(kind).with_space("sp-1").with_detail(detail);
  e.time_ms = t;
  return e;
}

using vektest::file_lines;

TEST(CollabAudit, RecordFormAndChain) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  auto trail = open_audit_trail(file, 1000);
  EXPECT_EQ(trail->max_bytes(), 65536u);
  EXPECT_EQ(open_audit_trail(file, 65537)->max_bytes(), 65537u);
  AuditEvent bare = audit_event_new(AuditKind::ApprovalAutoDenied);
  bare.time_ms = 1;
  ASSERT_TRUE(trail->append(bare));
  ASSERT_TRUE(trail->append(event(AuditKind::GuestJoin, "tab\t\"q\" \x01 é /")));
  const auto lines = file_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  const std::string first_body = R"({"kind":"approval_auto_denied","prev":"","timeMs":1})";
  EXPECT_EQ(lines[0], R"({"hash":")" + audit_record_hash(first_body) + R"(","kind":"approval_auto_denied","prev":"","timeMs":1})");
  EXPECT_NE(lines[1].find(R"("detail":"tab\t\"q\" \u0001 é /")"), std::string::npos) << lines[1];
  EXPECT_EQ(collabtest::checker({"audit", file.string()}), "2");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  AuditEvent kinds = audit_event_new(AuditKind::Cancel).with_client_kind("   ");
  EXPECT_FALSE(kinds.client_kind);
  kinds = std::move(kinds).with_client_kind(std::string(70, 'k'));
  EXPECT_EQ(kinds.client_kind, std::string(64, 'k'));
}

TEST(CollabAudit, RotationKeepsTheChainAndTheExportVerifiesBothFiles) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  auto trail = open_audit_trail(file, 0);
  const std::string filler(1000, 'x');
  int written = 0;
  while (!fs::exists(root / "collab-audit.1.jsonl")) {
    ASSERT_TRUE(trail->append(event(AuditKind::FileRead, filler)));
    ++written;
  }
  ASSERT_TRUE(trail->append(event(AuditKind::FileRead, "after")));
  ++written;
  EXPECT_LE(fs::file_size(root / "collab-audit.1.jsonl"), 65536u);
  EXPECT_EQ(collabtest::checker({"audit", (root / "collab-audit.1.jsonl").string(), file.string()}), std::to_string(written));
  auto n = export_verified_audit(*trail, root / "out/export.jsonl");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, static_cast<std::uint64_t>(written));
  EXPECT_EQ(collabtest::slurp(root / "out/export.jsonl"),
            collabtest::slurp(root / "collab-audit.1.jsonl") + collabtest::slurp(file));
}

TEST(CollabAudit, RotationEdgeAtTheLimit) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  AuditEvent e = audit_event_new(AuditKind::Cancel);
  e.time_ms = 1;
  auto probe = open_audit_trail(root / "probe.jsonl", 0);
  ASSERT_TRUE(probe->append(e));
  const std::size_t line = fs::file_size(root / "probe.jsonl");  // every first line has this size
  for (std::size_t extra : {0, 1}) {
    fs::remove(file);
    fs::remove(root / "collab-audit.1.jsonl");
    collabtest::spit(file, std::string(65536 - line + extra, '\n'));
    const auto before = fs::file_size(file);
    auto trail = open_audit_trail(file, 0);
    ASSERT_TRUE(trail->append(e));
    // A file of limit − line bytes takes the line; one byte more and it rotates first.
    EXPECT_EQ(fs::exists(root / "collab-audit.1.jsonl"), before + line > 65536) << before;
  }
}

TEST(CollabAudit, HeadAfterARestartWithATornLine) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  {
    auto trail = open_audit_trail(file, 0);
    ASSERT_TRUE(trail->append(event(AuditKind::SpaceStart, "a")));
  }
  const std::string head = *read_last_audit_hash(file);
  {
    std::ofstream out(file, std::ios::app);
    out << "{\"hash\":\"torn";
  }
  auto trail = open_audit_trail(file, 0);
  ASSERT_TRUE(trail->append(event(AuditKind::SpaceStop, "b")));
  const auto lines = file_lines(file);
  ASSERT_EQ(lines.size(), 3u) << "the new record starts on a line of its own after the torn one";
  EXPECT_EQ(lines[1], "{\"hash\":\"torn");
  EXPECT_NE(lines[2].find("\"prev\":\"" + head + "\""), std::string::npos);
  // Without a current file the head comes from the rotated one; with neither, "prev" is empty.
  fs::rename(file, root / "collab-audit.1.jsonl");
  EXPECT_EQ(read_last_audit_hash(root / "collab-audit.1.jsonl"), nlohmann::json::parse(lines[2])["hash"].get<std::string>());
  EXPECT_FALSE(read_last_audit_hash(file));
}

TEST(CollabAudit, AFailedWriteDoesNotMoveTheHead) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  auto trail = open_audit_trail(file, 0);
  ASSERT_TRUE(trail->append(event(AuditKind::SpaceStart, "one")));
  // The file may not grow (root included): the write fails, the file keeps its size.
  struct rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = old;
  tight.rlim_cur = fs::file_size(file);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const auto lost = trail->append(event(AuditKind::SpaceStart, "lost"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(lost);
  ASSERT_TRUE(trail->append(event(AuditKind::SpaceStart, "two")));
  auto n = export_verified_audit(*trail, root / "export.jsonl");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
}

TEST(CollabAudit, ExportNamesTheFaultyLine) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  auto trail = open_audit_trail(file, 0);
  for (const char* d : {"a", "b", "c", "d"}) ASSERT_TRUE(trail->append(event(AuditKind::PromptSubmitted, d)));
  const auto good = file_lines(file);
  const auto join = [](const std::vector<std::string>& ls, const std::string& sep = "\n") {
    std::string out;
    for (const auto& l : ls) out += l + sep;
    return out;
  };
  struct Case {
    std::string name, text, error;
  };
  auto edited = good;
  edited[2].replace(edited[2].find("\"detail\":\"c\""), 12, "\"detail\":\"C\"");
  auto deleted = good;
  deleted.erase(deleted.begin() + 1);
  auto moved = good;
  std::swap(moved[1], moved[2]);
  const std::vector<Case> cases = {
      {"edited", join(edited), "audit line 3 was modified"},
      {"deleted", join(deleted), "audit line 2 does not follow the previous hash"},
      {"moved", join(moved), "audit line 2 does not follow the previous hash"},
      {"blank lines count", good[0] + "\n\n  \n" + good[1] + "\n{}\n", "audit line 5 has no hash"},
      {"not JSON", good[0] + "\n{\"hash\":\n", "audit line 2 is not JSON: "},
      {"deep nesting", good[0] + "\n{\"hash\":\"x\",\"prev\":" + nlohmann::json(nlohmann::json::parse(good[0])["hash"]).dump() +
                           ",\"d\":" + std::string(100000, '[') + std::string(100000, ']') + "}\n",
       "audit line 2 was modified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    collabtest::spit(file, c.text);
    auto n = export_verified_audit(*trail, root / "export.jsonl");
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().substr(0, c.error.size()), c.error);
  }
  // CRLF line ends verify; invalid UTF-8 fails the export; a 10 MB line is read.
  collabtest::spit(file, join(good, "\r\n"));
  EXPECT_EQ(*export_verified_audit(*trail, root / "export.jsonl"), 4u);
  collabtest::spit(file, join(good) + "\xff\n");
  EXPECT_FALSE(export_verified_audit(*trail, root / "export.jsonl"));
  const std::string prev = nlohmann::json::parse(good[3])["hash"];
  collabtest::spit(file, join(good) + "{\"hash\":\"" + std::string(10 << 20, 'z') + "\",\"prev\":\"" + prev + "\"}\n");
  auto big = export_verified_audit(*trail, root / "export.jsonl");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "audit line 5 was modified");
}

TEST(CollabAudit, TwoProcessesAppendingKeepOneChain) {
  ConfigRoot root;
  const fs::path file = root / "collab-audit.jsonl";
  const pid_t child = ::fork();
  if (child == 0) {
    auto trail = open_audit_trail(file, 0);
    for (int i = 0; i < 200; ++i) (void)trail->append(event(AuditKind::ActionUsed, "child"));
    ::_exit(0);
  }
  auto trail = open_audit_trail(file, 0);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(trail->append(event(AuditKind::ActionUsed, "parent")));
  int status = 0;
  ::waitpid(child, &status, 0);
  auto files = std::vector<std::string>{};
  if (fs::exists(root / "collab-audit.1.jsonl")) files.push_back((root / "collab-audit.1.jsonl").string());
  files.push_back(file.string());
  files.insert(files.begin(), "audit");
  EXPECT_EQ(collabtest::checker(files), "400");
}

}  // namespace
