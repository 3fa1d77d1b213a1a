// What the readers of a Host child's pipes do with its output.
#pragma once

#include <string>

#include "base/channel.hpp"
#include "base/process.hpp"

namespace veknative::host::detail {

// Sends every line of standard output (line feed removed, a carriage return before it too) until
// the end of the stream or invalid UTF-8; then closes the channel. Once the receiver is gone the
// reader keeps draining the pipe so the child never blocks or fails writing its output.
base::StreamSink stdout_line_sink(base::Sender<std::string> lines);
// Collects the last 8000 bytes of standard error and sends them once, at the end of the stream
// (or at the first invalid UTF-8), then closes the channel.
base::StreamSink stderr_tail_sink(base::Sender<std::string> text);

}  // namespace veknative::host::detail
