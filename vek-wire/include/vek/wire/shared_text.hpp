// A text held by a share of the memory it lies in: a transcript's item reads its text where the
// session's events keep it (the store of the frame they came in) instead of holding a copy, which
// for a long session would hold every reply twice. A text made on its own (joined parts, a notice,
// a test's literal) owns a block of its own the same way. A copy shares; the text never changes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vek::wire {

class SharedText {
 public:
  SharedText() = default;
  // NOLINTBEGIN(google-explicit-constructor): an owned text stands in for a string
  SharedText(std::string text) { own(std::move(text)); }
  SharedText(std::string_view text) { own(std::string(text)); }
  SharedText(const char* text) { own(std::string(text)); }
  // NOLINTEND(google-explicit-constructor)

  // `text`, lying in the memory `owner` keeps alive; without an owner the text is copied.
  static SharedText shared(std::string_view text, std::shared_ptr<const void> owner) {
    if (!owner || text.empty()) return SharedText(text);
    SharedText out;
    out.owner_ = std::move(owner);
    out.data_ = text.data();
    out.size_ = text.size();
    return out;
  }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What tells whether the memory the text lies in is still held: while it is, its bytes stay as
  // they are and no other text lies where it does (an empty text never says so).
  std::weak_ptr<const void> held() const { return owner_; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == std::string_view(b); }
  template <class Stream>
  requires requires(Stream& os, std::string_view v) { os << v; }
  friend Stream& operator<<(Stream& os, const SharedText& t) { return os << t.view(); }

 private:
  void own(std::string text) {
    if (text.empty()) return;
    auto held = std::make_shared<const std::string>(std::move(text));
    data_ = held->data();
    size_ = held->size();
    owner_ = std::move(held);
  }

  std::shared_ptr<const void> owner_;
  const char* data_ = "";
  std::size_t size_ = 0;
};

}  // namespace vek::wire
