#include "base/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/thread_set.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using namespace veknative::base;
using namespace std::chrono_literals;

namespace {

ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

// True once `pid` is gone or a zombie that is not ours to reap.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Process, ExitStatusesReadAsAShellWould) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 128 + 9}, {"kill -15 $$", 128 + 15}};
  for (const auto& c : cases) {
    auto r = run_process(shell(c.script));
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(exit_code_of(r->status), c.code) << c.script;
    EXPECT_FALSE(r->timed_out);
  }
}

// A child that can no longer be waited for (another waiter took it) is a failed query, told apart
// from an exit, and stays one; its end is not read as an exit status.
TEST(Process, AChildTakenByAnotherWaiterIsAFailedQueryNotAnExit) {
  // The child outlives the first query by far, so that query cannot be the one that reaps it.
  auto child = Process::spawn(shell("sleep 2; exit 7"));
  ASSERT_TRUE(child);
  auto running = child->poll_exit();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  int st = 0;
  ASSERT_EQ(::waitpid(child->pid(), &st, 0), child->pid());
  EXPECT_EQ(exit_code_of(st), 7);
  for (int k = 0; k < 2; ++k) {
    auto r = child->poll_exit();
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error(), "No child processes (os error " + std::to_string(ECHILD) + ")");
  }
  EXPECT_TRUE(child->exited());

  // A child reaped here reads its status, again on every later query.
  auto own = Process::spawn(shell("exit 5"));
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->wait_for(5s));
  for (int k = 0; k < 2; ++k) {
    auto r = own->poll_exit();
    ASSERT_TRUE(r && *r) << k;
    EXPECT_EQ(exit_code_of(**r), 5);
  }
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Standard error is filled first: a reader that took the streams one after the other would
  // wait on standard output while the child blocks on a full standard-error pipe.
  auto r = run_process(shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o; "
                             "head -c 1000000 /dev/zero | tr '\\0' e >&2"),
                       60s);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(exit_code_of(r->status), 0);
  EXPECT_EQ(r->out.size(), 2000000u);
  EXPECT_EQ(r->err.size(), 4000000u);
  EXPECT_EQ(r->out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r->err.find_first_not_of('e'), std::string::npos);
}

TEST(Process, TimeoutKillsTheWholeTreeGrandchildIncluded) {
  auto spec = shell("sleep 30 & echo $!; wait");
  auto child = Process::spawn(spec);
  ASSERT_TRUE(child);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());  // leads a group of its own
  auto [tx, rx] = make_channel<std::string>();
  auto lines = std::make_shared<LineSplitter>();
  child->read_stdout({[lines, tx = tx](std::string_view d) {
                        lines->feed(d, [&](std::string_view l) { return tx.send(std::string(l)); });
                      },
                      {}});
  tx.reset();
  auto first = rx.recv_for(10s);
  ASSERT_TRUE(first);
  const pid_t grandchild = std::stoi(*first);
  EXPECT_EQ(::getpgid(grandchild), child->pid());

  EXPECT_FALSE(child->wait_for(200ms));  // still running
  child->kill_tree();
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(exit_code_of(*status), 128 + SIGKILL);
  EXPECT_TRUE(ends_within(grandchild, 10s));
  child->join_readers();  // the pipe's last writer is gone
}

// A child that leaves something running in its group: by default the leftover lives on (and holds
// the pipe); asked to, the group ends with the child however its end is seen, before the reaping.
TEST(Process, AGroupEndsWithItsLeaderWhenAskedTo) {
  for (const bool block : {false, true}) {
    auto spec = shell("sleep 30 & echo $!");
    spec.end_group_with_leader = true;
    auto child = Process::spawn(spec);
    ASSERT_TRUE(child);
    std::string out;
    child->read_stdout({[&out](std::string_view d) { out.append(d); }, {}});
    const auto status = block ? std::optional<int>(child->wait()) : child->wait_for(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code_of(*status), 0);
    EXPECT_TRUE(child->join_readers_for(10s)) << block;  // the pipe's last writer is gone
    EXPECT_TRUE(ends_within(std::stoi(out), 10s)) << block;
  }
  auto child = Process::spawn(shell("sleep 30 &"));
  ASSERT_TRUE(child);
  child->read_stdout({});
  EXPECT_EQ(exit_code_of(child->wait()), 0);
  EXPECT_FALSE(child->join_readers_for(300ms));  // the leftover still holds the pipe
  ::killpg(child->pid(), SIGKILL);
  EXPECT_TRUE(child->join_readers_for(10s));
}

// What a program leaves running (a credential helper, a connection kept for later) holds its
// pipes as long as it lives: every road that runs a program to its end returns soon after the
// program ends, with its output, and leaves the leftover alone.
// The helpers that run a program to its end, each with what it returns: status, standard output
// and (where the helper collects it) standard error.
struct Ran {
  int status;
  std::string out;
  std::optional<std::string> err;
};
struct Road {
  const char* name;
  std::function<std::optional<Ran>(const ProcessSpec&)> run;
};
const Road kRoads[] = {
    {"run_capture", [](const ProcessSpec& s) {
       auto r = run_capture(s);
       return r ? std::optional(Ran{r->status, r->out, std::nullopt}) : std::nullopt;
     }},
    {"run_process", [](const ProcessSpec& s) {
       auto r = run_process(s);
       return r ? std::optional(Ran{r->status, r->out, r->err}) : std::nullopt;
     }},
    {"run_process with a time limit", [](const ProcessSpec& s) {
       auto r = run_process(s, 60s);
       return r ? std::optional(Ran{r->status, r->out, r->err}) : std::nullopt;
     }},
};

// What a program leaves running (a credential helper, a connection kept for later) holds its
// pipes as long as it lives: every road that runs a program to its end returns soon after the
// program ends, with its output, and leaves the leftover alone. The wait after the end is the one
// the process is spawned with (the shipped one is proven by the git runner's
// AHelperGitLeavesRunningHoldsNoRun).
TEST(Process, RunningToTheEndWaitsOnlyBrieflyForWhatTheProgramLeftRunning) {
  const auto& roads = kRoads;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    auto spec = shell("echo hi; sleep 30 & echo $!");
    spec.readers_after_exit = 100ms;
    const auto start = std::chrono::steady_clock::now();
    const auto ran = road.run(spec);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(ran);
    EXPECT_EQ(exit_code_of(ran->status), 0);
    ASSERT_TRUE(ran->out.starts_with("hi\n")) << ran->out;
    const pid_t leftover = std::stoi(ran->out.substr(3));
    EXPECT_FALSE(ended(leftover));
    ::kill(leftover, SIGKILL);
    EXPECT_TRUE(ends_within(leftover, 10s));
  }
}

// A stream that a road opens and then neither reads nor writes would stop the child: one that
// writes more than a pipe holds to standard error, or reads its standard input to the end, still
// finishes and hands back its output, whatever the caller asked of those streams. (The child's own
// time limits only keep a faulty road from hanging the test.)
TEST(Process, RunningToTheEndNeverLeavesTheChildOnAStreamNobodyServes) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.name);
    auto spec = shell("timeout 20 head -c 1048576 /dev/zero >&2 && timeout 20 cat && echo done");
    spec.in = Stdio::Pipe;
    spec.err = Stdio::Pipe;
    const auto start = std::chrono::steady_clock::now();
    const auto ran = road.run(spec);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(ran);
    EXPECT_EQ(exit_code_of(ran->status), 0);
    EXPECT_EQ(ran->out, "done\n");
    if (ran->err) {
      EXPECT_EQ(ran->err->size(), 1048576u);
    }
  }
}

TEST(Process, RunWithTimeoutReturnsPromptlyWithTheTreeKilled) {
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process(shell("echo started; sleep 30 & sleep 30"), 300ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(exit_code_of(r->status), 128 + SIGKILL);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(Process, MissingProgramIsAnError) {
  for (const char* program : {"/nonexistent/vek-no-such-program", "vek-no-such-program-on-path"}) {
    ProcessSpec spec;
    spec.program = program;
    auto r = Process::spawn(spec);
    ASSERT_FALSE(r) << program;
    EXPECT_EQ(r.error(), ENOENT) << program;
    EXPECT_FALSE(run_process(spec)) << program;
    EXPECT_FALSE(run_capture(spec)) << program;
  }
}

TEST(Process, EnvironmentWorkingFolderAndArgumentsReachTheChildUnchanged) {
  const vektest::TempFolder dir("vek-process-");
  ::setenv("VEK_PROCESS_TEST_DROP", "present", 1);
  ::setenv("VEK_PROCESS_TEST_KEEP", "kept", 1);
  ProcessSpec spec = shell("printf '%s|%s|%s|%s|%s' \"$VEK_A\" \"$VEK_PROCESS_TEST_KEEP\" "
                           "\"${VEK_PROCESS_TEST_DROP-unset}\" \"$(pwd)\" \"$1\"");
  spec.args.push_back("sh");                       // $0
  spec.args.push_back("one arg; $(no) `shell` *"); // $1, never read by a shell as code
  spec.env = {{"VEK_A", "first"}, {"VEK_A", "second"}};
  spec.env_remove = {"VEK_PROCESS_TEST_DROP"};
  spec.cwd = dir;
  auto r = run_process(spec);
  ::unsetenv("VEK_PROCESS_TEST_DROP");
  ::unsetenv("VEK_PROCESS_TEST_KEEP");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "second|kept|unset|" + fs::canonical(dir).string() + "|one arg; $(no) `shell` *");
}

TEST(Process, DestructorStopsAndJoinsReadersOfARunningChild) {
  pid_t pid = -1;
  bool end_seen = false;
  const auto start = std::chrono::steady_clock::now();
  {
    auto child = Process::spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
    child->read_stdout({{}, [&] { end_seen = true; }});
  }  // the child still holds its pipe; the readers must not wait for it
  EXPECT_TRUE(end_seen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

TEST(Process, StandardInputPipeEndsTheChildWhenClosed) {
  ProcessSpec spec;
  spec.program = "cat";
  spec.in = Stdio::Pipe;
  auto child = Process::spawn(spec);
  ASSERT_TRUE(child);
  std::string out;
  child->read_stdout({[&](std::string_view d) { out.append(d); }, {}});
  ASSERT_EQ(::write(child->stdin_fd(), "ping\n", 5), 5);
  EXPECT_FALSE(child->wait_for(100ms));
  child->close_stdin();
  auto st = child->wait_for(10s);
  ASSERT_TRUE(st);
  EXPECT_EQ(exit_code_of(*st), 0);
  child->join_readers();
  EXPECT_EQ(out, "ping\n");
}

TEST(Process, BackgroundReaperReapsHandedChildren) {
  auto child = Process::spawn(shell("exit 0"));
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  reap_in_background(std::move(*child));
  // Reaped: the entry leaves the process table (an unreaped child would stay a zombie).
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST(LineSplitter, CutsAtLineFeedsAcrossChunks) {
  LineSplitter s;
  std::vector<std::string> lines;
  auto take = [&](std::string_view l) {
    lines.emplace_back(l);
    return l != "stop";
  };
  EXPECT_TRUE(s.feed("a\r\nb", take));
  EXPECT_TRUE(s.feed("c\n\n", take));
  EXPECT_TRUE(s.feed("tail\r", take));
  s.finish(take);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "bc", "", "tail"}));
  lines.clear();
  EXPECT_FALSE(s.feed("x\nstop\ny\nrest", take));
  s.finish(take);  // nothing pending after a stop
  EXPECT_EQ(lines, (std::vector<std::string>{"x", "stop"}));
}

TEST(ThreadSet, StopRunsStopActionsThenJoinsEveryThread) {
  std::atomic<int> finished{0};
  {
    ThreadSet set;
    auto release = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(set.start(
          [&finished, release] {
            while (!release->load()) std::this_thread::sleep_for(1ms);
            ++finished;
          },
          [release] { release->store(true); }));
    auto stopping = set.stopping();
    ASSERT_TRUE(set.start([&finished, stopping] {
      while (!stopping->load()) std::this_thread::sleep_for(1ms);
      ++finished;
    }));
    set.stop();
    EXPECT_EQ(finished.load(), 4);
    EXPECT_FALSE(set.start([] {}));
  }
  EXPECT_EQ(finished.load(), 4);
}

}  // namespace
