// One named thread running one io_context: the thread every service owns. Stopping it (or
// destroying it) joins the thread, so no service ever leaves a thread behind.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace veknative::net {

class ServiceThread {
 public:
  // Starts the thread at once. `name` is the thread's name as the system shows it (cut to 15
  // bytes). Throws std::system_error when the thread cannot start.
  explicit ServiceThread(std::string name);
  // Stops and joins (see stop). Must not run on the thread itself.
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Runs `work` on the thread, in posting order. Work posted after stop is dropped.
  void post(std::function<void()> work);

  // The context the thread runs: sockets and timers of the service are created on it, and its
  // executor is `context().get_executor()`.
  boost::asio::io_context& context();

  // Ends the run loop (pending handlers are not run; they are destroyed with the context) and
  // joins the thread. Idempotent. Called on the thread itself it only ends the run loop; the
  // owner's later stop or destructor joins.
  void stop();
  // Ends the run loop without waiting for the thread: the later stop or destructor joins it, after
  // the owner has asked its other threads to end too. Idempotent; work posted after it is dropped.
  void request_stop();

  bool stopped() const;
  bool in_this_thread() const;
  const std::string& name() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::net
