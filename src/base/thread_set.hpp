// Threads with an owner: every thread started here is joined, by the owner's stop() or at the
// latest by its destructor. Work that can be cut short watches the stop flag (or registers a stop
// action) so that the join does not wait for the work's natural end.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace veknative::base {

class ThreadSet {
 public:
  ThreadSet() : stopping_(std::make_shared<std::atomic<bool>>(false)) {}
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;
  ~ThreadSet() { stop(); }

  // Runs `body` on a thread of its own; `on_stop` (may be empty) runs on the stopping thread
  // before the join, to cut the body short. Threads that have finished are joined here too, so
  // a long-lived owner holds only the threads that still run. Throws std::system_error when no
  // thread can be started. After stop(), nothing is started any more (returns false).
  bool start(std::function<void()> body, std::function<void()> on_stop = {}) {
    std::list<Entry> finished;
    std::lock_guard lock(mutex_);
    if (stopping_->load()) return false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), entries_, it);
      it = next;
    }
    for (auto& e : finished) e.thread.join();
    auto done = std::make_shared<std::atomic<bool>>(false);
    Entry& e = entries_.emplace_back();
    e.done = done;
    e.on_stop = std::move(on_stop);
    try {
      e.thread = std::thread([body = std::move(body), done] {
        body();
        done->store(true);
      });
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return true;
  }

  // Sets the stop flag, runs the stop actions and joins every thread (idempotent).
  void stop() {
    std::list<Entry> all;
    {
      std::lock_guard lock(mutex_);
      stopping_->store(true);
      all.swap(entries_);
    }
    for (auto& e : all)
      if (e.on_stop) e.on_stop();
    for (auto& e : all)
      if (e.thread.joinable()) e.thread.join();
  }

  // True once stop() began; shared so that a body can poll it after its owner is gone.
  std::shared_ptr<const std::atomic<bool>> stopping() const { return stopping_; }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::function<void()> on_stop;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
  std::shared_ptr<std::atomic<bool>> stopping_;
};

}  // namespace veknative::base
