// A Host of one session for the prompt soaks, on the scripted fake: it keeps the session's records
// and its queue as the Host does. A prompt it takes is recorded under the request id it came with
// (`source.rpcId`), runs as a turn (a prompt that comes while one runs waits in the queue, which
// the session's control stream lists with each prompt's request), and the turn's records stream
// to the session's follow; a follow opened again starts with a snapshot of the last 25 records and
// older pages come from "session/page". Each prompt call is answered as the soak asks: taken, taken
// with its answer lost (the connection reset, or a proxy's 502), dropped untaken, or taken with an
// answer 8 s late. The Host's clock can run behind the window's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_host.hpp"

namespace veknative::bench {

class SoakHost {
 public:
  using json = nlohmann::json;
  using Clock = std::chrono::steady_clock;
  static constexpr const char* kSession = "s-soak";

  // How the Host answers one prompt call.
  enum class Answer {
    Take,         // takes it and answers
    LoseReply,    // takes it, runs it, and the call's connection resets before the answer
    ProxyLoses,   // takes it, runs it, and a proxy answers 502 in its place
    DropUntaken,  // the connection resets and the Host never took the prompt
    Slow,         // takes it and answers 8 s later
  };
  // What a turn leaves: `records` assistant records, `deltas` streamed chunks, one step a `pace`.
  struct Turn {
    int records = 1;
    int deltas = 0;
    std::chrono::milliseconds pace{5};
  };

  explicit SoakHost(fakes::FakeHost& fake);
  ~SoakHost();
  SoakHost(const SoakHost&) = delete;
  SoakHost& operator=(const SoakHost&) = delete;

  // The answers of the next prompt calls, in order, in place of any left (after them: Take).
  void answer_next(std::vector<Answer> answers);
  void set_turn(Turn turn);
  // The Host's clock: this far from the window's.
  void set_clock_offset(std::chrono::milliseconds offset);
  // While held, the running turn does not end and the queue waits.
  void hold(bool held);
  // Lets the running turn end and the first `k` queued prompts run; then the Host starts anew
  // without the rest of its queue (as one restarted while the window was away). Waits for it.
  bool run_queued_then_forget(int k, std::chrono::milliseconds limit);
  // Waits until no turn runs and the queue is empty.
  bool wait_idle(std::chrono::milliseconds limit);
  // Whether the Host is streaming a turn's chunks now.
  bool streaming() const;

  // How many times the Host took a prompt of this text (ran or queued it), and was asked to.
  int taken(const std::string& text) const;
  int asked(const std::string& text) const;
  // When the last answer was lost or dropped (the cut), if one was.
  std::optional<Clock::time_point> last_cut() const;

 private:
  struct Running {
    int records = 0;
    int deltas = 0;
  };
  fakes::RpcReply prompt(const json& args);
  fakes::RpcReply page(const json& args) const;
  fakes::StreamScript follow(const std::string& stream_id);
  fakes::StreamScript control(const std::string& stream_id);
  // Under the mutex:
  void append(const char* kind, json data);
  void start_turn(const json& content, const std::string& request_id);
  json inbox() const;
  bool idle() const { return !running_ && queue_.empty(); }
  void work();

  fakes::FakeHost& fake_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<json> records_;  // {"event": {...}}
  std::deque<json> queue_;     // inbox items
  std::optional<Running> running_;
  std::string follow_id_, control_id_;
  std::size_t sent_upto_ = 0;
  bool queue_dirty_ = false;
  bool kick_ = false;
  bool held_ = false;
  bool stop_ = false;
  int runs_allowed_ = -1;  // -1: any
  int next_item_ = 1;
  int delta_index_ = 0;
  std::deque<Answer> answers_;
  Turn turn_;
  std::chrono::milliseconds offset_{0};
  std::map<std::string, int> taken_, asked_;
  std::optional<Clock::time_point> cut_;
  std::atomic<bool> streaming_{false};
  std::thread worker_;
};

}  // namespace veknative::bench
