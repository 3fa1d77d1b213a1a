// Compact JSON written straight from structures: members in the order the writer is called, no
// spaces, strings escaped the one way every peer of ours reads (quote and backslash escaped,
// \b \t \n \f \r, other characters below 0x20 as \u00xx, everything else as its UTF-8 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::base {

// Appends `s` as a JSON string, quotes included.
void append_json_string(std::string_view s, std::string& out);

// The shortest decimal text that reads back to `v`, with ".0" for a whole value; "0.0" when not finite.
std::string shortest_double(double v);

// One JSON object: `{` at construction, each member with its comma, `}` at end(). Optional
// overloads leave an absent member out without a trace.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  void end() { out_.push_back('}'); }

  void str(std::string_view key, std::string_view v);
  void str(std::string_view key, const std::string& v) { str(key, std::string_view(v)); }
  void str(std::string_view key, const char* v) { str(key, std::string_view(v)); }
  void str(std::string_view key, const std::optional<std::string>& v) {
    if (v) str(key, std::string_view(*v));
  }
  void u64(std::string_view key, std::uint64_t v);
  void u64(std::string_view key, const std::optional<std::uint64_t>& v) {
    if (v) u64(key, *v);
  }
  void boolean(std::string_view key, bool v);
  // A float rounded to two decimals (halves away from zero) in 64-bit arithmetic; 0.0 when not finite.
  void f32_two_decimals(std::string_view key, const std::optional<float>& v);
  // Starts a member whose value the caller appends to out() itself.
  std::string& member(std::string_view key);
  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

// Writes `[`, the elements with their commas, `]`: for (auto& x : xs) { a.next(); write(x); }.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::string& out) : out_(out) { out_.push_back('['); }
  std::string& next() {
    if (!first_) out_.push_back(',');
    first_ = false;
    return out_;
  }
  void end() { out_.push_back(']'); }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace veknative::base
