// Payload types of the composer's messages: captures and pastes it attaches, and the answers its
// question and approval cards send.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/notice.hpp"

namespace veknative::app {

namespace later {

// A screen capture: the PNG bytes, the picture's size and the clipboard copy's failure, if any.
struct Screenshot {
  Screenshot() = default;
  Screenshot(std::string png_bytes, std::uint32_t w = 0, std::uint32_t h = 0,
             std::optional<std::string> clipboard_failure = std::nullopt)
      : png(std::move(png_bytes)), width(w), height(h), clipboard_error(std::move(clipboard_failure)) {}
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> clipboard_error;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};

}  // namespace later

// What a paste read from the clipboard: an image as PNG bytes with its size, or the reason the
// clipboard data could not be used as an image.
struct PastedImage {
  std::shared_ptr<const std::string> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<NoticeText> error;  // worded when drawn
  std::vector<std::string> files;   // paths copied in a file manager, taken before any image
  friend bool operator==(const PastedImage&, const PastedImage&) = default;
};
struct ApprovalChoice {
  std::string request_id;
  std::string client_id;
  bool approve = false;
  friend bool operator==(const ApprovalChoice&, const ApprovalChoice&) = default;
};
struct QuestionOption {
  std::string request_id;
  std::string label;
  std::uint64_t question_index = 0;
  friend bool operator==(const QuestionOption&, const QuestionOption&) = default;
};
struct QuestionText {
  std::string request_id;
  std::string text;
  std::uint64_t question_index = 0;
  friend bool operator==(const QuestionText&, const QuestionText&) = default;
};
struct QuestionStep {
  std::string request_id;
  std::uint64_t question_index = 0;
  friend bool operator==(const QuestionStep&, const QuestionStep&) = default;
};
struct QuestionTarget {
  std::string request_id;
  std::string client_id;
  friend bool operator==(const QuestionTarget&, const QuestionTarget&) = default;
};
// The outcome of the `write`-th write of a session's queue rows: none, or why the store did not
// keep them.
struct QueueWritten {
  std::string session_id;
  std::uint64_t write = 0;
  std::optional<std::string> error;
  friend bool operator==(const QueueWritten&, const QueueWritten&) = default;
};

}  // namespace veknative::app
