#include "protocol/call_lanes.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <pthread.h>

namespace veknative::protocol::detail {

bool CallLanes::submit(std::string lane, std::function<void()> run, std::function<void()> unsent) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  const std::uint64_t order = ++given_;
  if (lane.empty()) lane = "\x01" + std::to_string(order);
  auto& jobs = waiting_[lane];
  jobs.push_back(Job{std::move(run), std::move(unsent), order});
  if (jobs.size() == 1 && !running_.contains(lane)) ready_.push_back(lane);
  // A worker more only for a lane that no idle one will take.
  if (ready_.size() > idle_ && threads_.size() < most_) {
    try {
      threads_.emplace_back([this] { work(); });
      ++idle_;  // it takes its first job as an idle one does
    } catch (const std::system_error&) {
      if (threads_.empty()) {
        // No worker at all: the job goes back to the caller.
        jobs.pop_back();
        if (jobs.empty()) waiting_.erase(lane);
        ready_.erase(std::remove(ready_.begin(), ready_.end(), lane), ready_.end());
        return false;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

bool CallLanes::busy(const std::string& lane) const {
  std::lock_guard lock(mutex_);
  return running_.contains(lane) || waiting_.contains(lane);
}

void CallLanes::work() {
  pthread_setname_np(pthread_self(), "vek-protocol-rpc");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closed_ || !ready_.empty(); });
    if (closed_) return;
    --idle_;
    std::string lane = std::move(ready_.front());
    ready_.pop_front();
    auto found = waiting_.find(lane);
    Job job = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) waiting_.erase(found);
    running_.insert(lane);
    lock.unlock();
    job.run();
    job = {};
    lock.lock();
    ++idle_;
    running_.erase(lane);
    if (waiting_.contains(lane)) ready_.push_back(std::move(lane));
  }
}

void CallLanes::close() {
  std::vector<Job> left;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [lane, jobs] : waiting_)
      for (auto& job : jobs) left.push_back(std::move(job));
    waiting_.clear();
    ready_.clear();
    threads.swap(threads_);
  }
  wake_.notify_all();
  std::sort(left.begin(), left.end(), [](const Job& a, const Job& b) { return a.order < b.order; });
  for (auto& job : left)
    if (job.unsent) job.unsent();
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace veknative::protocol::detail
