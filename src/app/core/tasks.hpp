// Background tasks: each unit owns copies of its inputs, runs one operation away from the main
// thread and answers with exactly one message, also when the operation throws.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/message.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app {

// The description of a job that ended by an exception, as the failure templates receive it:
// "task {id} panicked with message \"{what}\"".
std::string failed_job_description(std::uint64_t job_id, std::string_view what);
// Fills the family's template ("git task: {}") with the description.
std::string fill_failure_template(std::string_view failure_template, std::string_view description);

// A blocking job on the toolkit's blocking pool. `job` returns the result message; when it throws,
// the unit answers with `on_failure(template filled with the description)` instead.
toolkit::Task run_blocking(std::function<Message()> job, std::string failure_template,
                           std::function<Message(std::string)> on_failure);

// An asynchronous operation: `start` receives the completion callable (any thread, first call
// wins). A `start` that throws answers with `on_failure(what)` so that no unit goes unanswered.
toolkit::Task run_async(std::function<void(std::function<void(Message)>)> start,
                        std::function<Message(std::string)> on_failure);

// A message handed straight back to the update function on the next turn of the loop.
toolkit::Task deliver(Message message);

// The native file dialog (toolkit::Task::file_dialog); one that cannot come up answers with
// FileDialogFailed, which the status line shows, instead of looking like a cancel.
toolkit::Task file_dialog(toolkit::Task::DialogKind kind, toolkit::FileDialogOptions options,
                          std::function<toolkit::Msg(std::vector<std::string>)> answer);

}  // namespace veknative::app
