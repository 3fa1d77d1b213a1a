// Typed reads of one JSON object's members for the module's strict records: exact kinds, whole
// non-negative numbers within their width, null only where a value may be absent. The first fault
// is kept as the error, naming the key and the record.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace veknative::collab {

class FieldReader {
 public:
  using json = nlohmann::json;

  // `required`: a missing key is an error (else the caller's value, its default, stays).
  FieldReader(const json& value, std::string_view record, bool required = false)
      : value_(value), record_(record), required_(required) {}

  Status object() {
    if (value_.is_object()) return {};
    fail(fmt::format("invalid type: {}, expected struct {}", value_.type_name(), record_));
    return status();
  }

  const json* find(const char* key) const {
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }

  bool boolean(const char* key, bool& out) {
    return read(key, [&](const json& v) {
      if (!v.is_boolean()) return kind(key, v, "a boolean");
      out = v.get<bool>();
      return true;
    });
  }

  template <class T>
  bool unsigned_int(const char* key, T& out) {
    return read(key, [&](const json& v) {
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<T>::max())
        return kind(key, v, fmt::format("an unsigned integer of {} bits", sizeof(T) * 8));
      out = static_cast<T>(v.get<std::uint64_t>());
      return true;
    });
  }

  bool text(const char* key, std::string& out) {
    return read(key, [&](const json& v) {
      if (!v.is_string()) return kind(key, v, "a string");
      out = v.get<std::string>();
      return true;
    });
  }

  bool optional_text(const char* key, std::optional<std::string>& out) {
    return read(key, [&](const json& v) {
      if (v.is_null()) {
        out.reset();
        return true;
      }
      if (!v.is_string()) return kind(key, v, "a string or null");
      out = v.get<std::string>();
      return true;
    }, /*optional_key=*/true);
  }

  // A text that must be one of a closed set, converted by `from`.
  template <class T, class F>
  bool choice(const char* key, T& out, F from, std::string_view expected) {
    return read(key, [&](const json& v) {
      if (!v.is_string()) return kind(key, v, fmt::format("one of {}", expected));
      auto c = from(v.get_ref<const std::string&>());
      if (!c) return fail(fmt::format("unknown variant `{}`, expected one of {} at `{}` in struct {}",
                                      v.get_ref<const std::string&>(), expected, key, record_));
      out = *c;
      return true;
    });
  }

  // Any other check of a member: `body(value)` returns false after calling fail().
  template <class F>
  bool member(const char* key, F body, bool optional_key = false) {
    return read(key, body, optional_key);
  }

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool kind(const char* key, const json& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {} at `{}` in struct {}", describe(v), expected, key, record_));
  }

  bool ok() const { return error_.empty(); }
  Status status() const {
    if (error_.empty()) return {};
    return err(error_);
  }

 private:
  static std::string describe(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::int64_t>());
    if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::uint64_t>());
    if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
    return v.type_name();
  }

  template <class F>
  bool read(const char* key, F&& body, bool optional_key = false) {
    if (!error_.empty()) return false;
    const json* v = find(key);
    if (!v) {
      if (required_ && !optional_key) return fail(fmt::format("missing field `{}` in struct {}", key, record_));
      return true;
    }
    return body(*v);
  }

  const json& value_;
  std::string record_;
  bool required_;
  std::string error_;
};

}  // namespace veknative::collab
