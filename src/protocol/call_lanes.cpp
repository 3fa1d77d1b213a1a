#include "protocol/call_lanes.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <pthread.h>

namespace veknative::protocol::detail {

bool CallLanes::submit(std::string lane, std::function<void()> run, std::function<void()> unsent, std::string after,
                       bool long_wait) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  const std::uint64_t order = ++given_;
  if (lane.empty()) lane = "\x01" + std::to_string(order);
  if (after == lane) after.clear();
  auto& jobs = waiting_[lane];
  jobs.push_back(Job{std::move(run), std::move(unsent), order, std::move(after), long_wait});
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
  wake_.notify_all();
  return true;
}

bool CallLanes::busy(const std::string& lane) const {
  std::lock_guard lock(mutex_);
  return running_.contains(lane) || waiting_.contains(lane);
}

bool CallLanes::idle() const {
  std::lock_guard lock(mutex_);
  return running_.empty() && waiting_.empty();
}

bool CallLanes::earlier_in(const std::string& lane, std::uint64_t order) const {
  if (auto r = running_.find(lane); r != running_.end() && r->second < order) return true;
  auto w = waiting_.find(lane);
  return w != waiting_.end() && !w->second.empty() && w->second.front().order < order;
}

std::optional<std::size_t> CallLanes::free_lane() const {
  const std::size_t most_long = most_ > 2 ? most_ - 2 : 1;
  for (std::size_t i = 0; i < ready_.size(); ++i) {
    const Job& next = waiting_.at(ready_[i]).front();
    if (next.long_wait && running_long_ >= most_long) continue;
    if (next.after.empty() || !earlier_in(next.after, next.order)) return i;
  }
  return std::nullopt;
}

void CallLanes::work() {
  pthread_setname_np(pthread_self(), "vek-protocol-rpc");
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<std::size_t> free;
    wake_.wait(lock, [&] { return closed_ || (free = free_lane()); });
    if (closed_) return;
    --idle_;
    std::string lane = std::move(ready_[*free]);
    ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(*free));
    auto found = waiting_.find(lane);
    Job job = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) waiting_.erase(found);
    running_[lane] = job.order;
    const bool long_wait = job.long_wait;
    if (long_wait) ++running_long_;
    lock.unlock();
    job.run();
    job = {};
    lock.lock();
    ++idle_;
    if (long_wait) --running_long_;
    running_.erase(lane);
    if (waiting_.contains(lane)) ready_.push_back(std::move(lane));
    // A lane that waited for this one's job may begin now.
    wake_.notify_all();
    if (retired_) {
      lock.unlock();
      retired_();
      lock.lock();
    }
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
