#include "collab/owner/bridge_runner.hpp"

#include <atomic>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/service_thread.hpp"

namespace veknative::collab {

struct BridgeRunner::Impl {
  CollabService* service = nullptr;
  std::chrono::milliseconds period;
  BridgeOptions options;
  std::atomic<std::uint64_t> passes{0};

  std::mutex mutex;  // guards the waker
  std::function<void()> waker;

  // Owned by the thread: the source of the passes and whether the timer runs.
  std::optional<vek::wire::HostEndpoint> host;
  std::vector<BridgeWorkspace> workspaces;
  bool armed = false;
  net::ServiceThread thread{"vek-collab-brdg"};
  std::optional<boost::asio::steady_timer> timer;  // on the thread's context: goes before it

  void pass() {
    if (!host) return;
    // Restored spaces come back once the Host's access is known; then the bridge's files.
    (void)service->resume_collab_service(*host);
    const std::size_t answered = poll_phone_bridge(*service, host, workspaces, options);
    service->persist_collab_state();
    passes.fetch_add(1, std::memory_order_relaxed);
    if (answered == 0) return;
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex);
      wake = waker;
    }
    if (wake) wake();
  }

  void arm() {
    if (!host) {
      armed = false;
      return;
    }
    armed = true;
    timer->expires_after(period);
    timer->async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      pass();
      arm();
    });
  }
};

BridgeRunner::BridgeRunner(CollabService& service, std::chrono::milliseconds period, BridgeOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->service = &service;
  impl_->period = period;
  impl_->options = std::move(options);
  impl_->timer.emplace(impl_->thread.context());
}

BridgeRunner::~BridgeRunner() { impl_->thread.stop(); }

void BridgeRunner::request_stop() { impl_->thread.request_stop(); }

void BridgeRunner::follow(std::optional<vek::wire::HostEndpoint> host, std::vector<BridgeWorkspace> workspaces) {
  Impl* impl = impl_.get();
  impl->thread.post([impl, host = std::move(host), workspaces = std::move(workspaces)]() mutable {
    const bool first = host && !impl->host;
    impl->host = std::move(host);
    impl->workspaces = std::move(workspaces);
    if (first && !impl->armed) {
      impl->pass();
      impl->arm();
    }
  });
}

void BridgeRunner::set_waker(std::function<void()> waker) {
  std::lock_guard lock(impl_->mutex);
  impl_->waker = std::move(waker);
}

std::uint64_t BridgeRunner::passes() const { return impl_->passes.load(std::memory_order_relaxed); }

}  // namespace veknative::collab
