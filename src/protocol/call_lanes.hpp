// The workers of one connection that run its calls beside the loop reading the Host's socket. Jobs
// of one lane run one after the other, in the order given; jobs of different lanes run at once, on
// at most `workers` threads, started as they are needed and joined by `close`. A job may also wait
// for the jobs of one other lane given before it (`after`): a lane that must not overtake another,
// while that one may go ahead of it. Jobs that may wait long (`long_wait`) take all workers but two
// at most, so that those two are left for the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veknative::protocol::detail {

class CallLanes {
 public:
  // `retired`: runs on the worker after each job, once the lanes count it done (idle, busy).
  explicit CallLanes(std::size_t workers, std::function<void()> retired = {})
      : most_(workers == 0 ? 1 : workers), retired_(std::move(retired)) {}
  ~CallLanes() { close(); }
  CallLanes(const CallLanes&) = delete;
  CallLanes& operator=(const CallLanes&) = delete;

  // Queues `run` on `lane` (empty: a lane of its own), to begin once the jobs of `lane` and those
  // of `after` (empty: none) given before it are done; `unsent` runs instead, on the closing
  // thread, when the lanes close before the job began. False when closed, or when no thread could
  // be started and none runs: the caller then serves the job itself.
  bool submit(std::string lane, std::function<void()> run, std::function<void()> unsent, std::string after = {},
              bool long_wait = false);
  // Whether a job of `lane` waits or runs.
  bool busy(const std::string& lane) const;
  // Whether no job waits or runs on any lane.
  bool idle() const;
  // Takes no more jobs, answers the waiting ones `unsent` (in the order given) and joins the
  // workers once their jobs are done (idempotent).
  void close();

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> unsent;
    std::uint64_t order = 0;
    std::string after;
    bool long_wait = false;
  };
  void work();
  // The first lane free to begin its next job (its job waits for no earlier one of another lane).
  std::optional<std::size_t> free_lane() const;
  bool earlier_in(const std::string& lane, std::uint64_t order) const;

  const std::size_t most_;
  const std::function<void()> retired_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::deque<Job>> waiting_;  // lanes with jobs not begun
  std::map<std::string, std::uint64_t> running_;    // lanes with a job running, and its order
  std::deque<std::string> ready_;                   // lanes whose next job may begin, in turn
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_long_ = 0;  // jobs running that may wait long
  std::uint64_t given_ = 0;
  bool closed_ = false;
};

}  // namespace veknative::protocol::detail
