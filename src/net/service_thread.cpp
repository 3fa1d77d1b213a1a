#include "net/service_thread.hpp"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "base/log.hpp"

namespace veknative::net {

namespace asio = boost::asio;

struct ServiceThread::Impl {
  std::string name;
  asio::io_context ioc{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{ioc.get_executor()};
  std::thread thread;
  std::thread::id id;
  std::mutex join_mutex;
  std::atomic<bool> stopped{false};

  void run() {
    std::string shown = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
    // A handler that throws must not take the service down with std::terminate; the failure is
    // logged and the loop goes on with the next handler.
    for (;;) {
      try {
        ioc.run();
        return;
      } catch (const std::exception& e) {
        base::logger("VEKNative::net")->error("{}: a handler failed: {}", name, e.what());
      } catch (...) {
        base::logger("VEKNative::net")->error("{}: a handler failed", name);
      }
    }
  }
};

ServiceThread::ServiceThread(std::string name) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  impl_->id = impl_->thread.get_id();
}

ServiceThread::~ServiceThread() {
  assert(!in_this_thread() && "a ServiceThread cannot be destroyed on its own thread");
  stop();
}

void ServiceThread::post(std::function<void()> work) {
  if (impl_->stopped.load()) return;
  asio::post(impl_->ioc, std::move(work));
}

asio::io_context& ServiceThread::context() { return impl_->ioc; }

void ServiceThread::request_stop() {
  impl_->stopped.store(true);
  impl_->ioc.stop();
}

void ServiceThread::stop() {
  request_stop();
  if (in_this_thread()) return;
  std::lock_guard lock(impl_->join_mutex);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->guard.reset();
}

bool ServiceThread::stopped() const { return impl_->stopped.load(); }
bool ServiceThread::in_this_thread() const { return std::this_thread::get_id() == impl_->id; }
const std::string& ServiceThread::name() const { return impl_->name; }

}  // namespace veknative::net
