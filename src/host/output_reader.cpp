#include "host/output_reader.hpp"

#include <memory>

#include "host/text_util.hpp"

namespace veknative::host::detail {

base::StreamSink stdout_line_sink(base::Sender<std::string> lines) {
  struct State {
    base::LineSplitter splitter;
    base::Sender<std::string> lines;
    bool done = false;  // after invalid UTF-8 the rest is drained unread
  };
  auto st = std::make_shared<State>();
  st->lines = std::move(lines);
  auto on_line = [st](std::string_view line) {
    if (!st->lines.receiver_alive()) return true;  // keep draining
    if (!valid_utf8(line)) return false;
    st->lines.send(std::string(line));
    return true;
  };
  auto stop = [st] {
    st->done = true;
    st->lines.reset();  // closes the channel
  };
  return {[st, on_line, stop](std::string_view chunk) {
            if (st->done) return;
            if (!st->splitter.feed(chunk, on_line)) stop();
          },
          [st, on_line, stop] {
            if (!st->done) st->splitter.finish(on_line);
            stop();
          }};
}

base::StreamSink stderr_tail_sink(base::Sender<std::string> text) {
  struct State {
    base::LineSplitter splitter;
    base::Sender<std::string> text;
    std::string collected;
    bool done = false;
  };
  auto st = std::make_shared<State>();
  st->text = std::move(text);
  auto on_line = [st](std::string_view line) {
    if (!valid_utf8(line)) return false;
    st->collected.append(line);
    st->collected.push_back('\n');
    keep_tail_bytes(st->collected, 8000);
    return true;
  };
  auto deliver = [st] {
    if (st->done) return;
    st->done = true;
    st->text.send(std::move(st->collected));
    st->text.reset();
  };
  return {[st, on_line, deliver](std::string_view chunk) {
            if (st->done) return;
            if (!st->splitter.feed(chunk, on_line)) deliver();
          },
          [st, on_line, deliver] {
            if (!st->done) st->splitter.finish(on_line);
            deliver();
          }};
}

}  // namespace veknative::host::detail
