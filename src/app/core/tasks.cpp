#include "app/core/tasks.hpp"
#include "app/core/messages.hpp"
#include "protocol/host_event.hpp"

#include <atomic>
#include <exception>
#include <memory>

namespace veknative::app {

namespace {
std::atomic<std::uint64_t> g_job_ids{1};

std::string quoted(std::string_view s) { return protocol::quoted_text(s); }
}  // namespace

std::string failed_job_description(std::uint64_t job_id, std::string_view what) {
  return "task " + std::to_string(job_id) + " panicked with message " + quoted(what);
}

std::string fill_failure_template(std::string_view failure_template, std::string_view description) {
  std::string out(failure_template);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, description);
  return out;
}

toolkit::Task run_blocking(std::function<Message()> job, std::string failure_template,
                           std::function<Message(std::string)> on_failure) {
  const std::uint64_t id = g_job_ids.fetch_add(1);
  auto fail = std::make_shared<std::function<Message(std::string)>>(std::move(on_failure));
  return toolkit::Task::blocking(
      [job = std::move(job)]() -> toolkit::Msg { return job(); },
      [id, failure_template = std::move(failure_template), fail](std::string what) -> toolkit::Msg {
        return (*fail)(fill_failure_template(failure_template, failed_job_description(id, what)));
      });
}

toolkit::Task run_async(std::function<void(std::function<void(Message)>)> start,
                        std::function<Message(std::string)> on_failure) {
  return toolkit::Task::perform(
      [start = std::move(start), on_failure = std::move(on_failure)](std::function<void(toolkit::Msg)> done) {
        try {
          start([done](Message m) { done(toolkit::Msg(std::move(m))); });
        } catch (const std::exception& e) {
          done(toolkit::Msg(on_failure(e.what())));
        } catch (...) {
          done(toolkit::Msg(on_failure("unknown failure")));
        }
      });
}

toolkit::Task deliver(Message message) { return toolkit::Task::done(toolkit::Msg(std::move(message))); }

toolkit::Task file_dialog(toolkit::Task::DialogKind kind, toolkit::FileDialogOptions options,
                          std::function<toolkit::Msg(std::vector<std::string>)> answer) {
  return toolkit::Task::file_dialog(kind, std::move(options), std::move(answer), [](std::string why) {
    return toolkit::Msg(msg::FileDialogFailed(std::move(why)));
  });
}

}  // namespace veknative::app
