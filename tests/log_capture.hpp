// Captures what the named log targets write while it lives.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "base/log.hpp"

namespace vektest {

// The lines written so far, readable while other threads still write (a test may wait for a line).
class TextSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    text_.append(line.data(), line.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

// Every line the targets write from `level` up (none: at the levels they have), in the sink's
// `pattern` when one is given; the targets' levels and sinks are as they were afterwards.
class LogCapture {
 public:
  explicit LogCapture(std::vector<std::string> targets,
                      std::optional<spdlog::level::level_enum> level = spdlog::level::trace, std::string pattern = {})
      : targets_(std::move(targets)), sink_(std::make_shared<TextSink>()) {
    if (!pattern.empty()) sink_->set_pattern(pattern);
    for (const auto& t : targets_) {
      auto l = veknative::base::logger(t);
      levels_.push_back(l->level());
      if (level) l->set_level(*level);
      l->sinks().push_back(sink_);
    }
  }
  ~LogCapture() {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      auto l = veknative::base::logger(targets_[i]);
      auto& sinks = l->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
      l->set_level(levels_[i]);
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return sink_->text(); }

 private:
  std::vector<std::string> targets_;
  std::vector<spdlog::level::level_enum> levels_;
  std::shared_ptr<TextSink> sink_;
};

}  // namespace vektest
