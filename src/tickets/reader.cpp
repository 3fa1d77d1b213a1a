#include "tickets/reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "tickets/reader_schema.hpp"

namespace veknative::tickets {

namespace {

using json = nlohmann::json;

using namespace schema;

constexpr std::size_t kMaxDepth = 127;

struct Scalar {
  enum class T : std::uint8_t { Null, Bool, Int, Uint, Float, Str } t;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string_view sv;       // Str: the text
  std::string* s = nullptr;  // Str: the text's own string when the parser gives one to take
  std::string take() const { return s ? std::move(*s) : std::string(sv); }
};

std::string found(const Scalar& v) {
  switch (v.t) {
    case Scalar::T::Null: return "null";
    case Scalar::T::Bool: return fmt::format("boolean `{}`", v.b);
    case Scalar::T::Int: return fmt::format("integer `{}`", v.i);
    case Scalar::T::Uint: return fmt::format("integer `{}`", v.u);
    case Scalar::T::Float: return fmt::format("floating point `{}`", v.d);
    case Scalar::T::Str: return fmt::format("string \"{}\"", v.sv);
  }
  return "value";
}

std::string expected(const Field& f) {
  switch (f.kind) {
    case K::Bool: return "a boolean";
    case K::I64: return "i64";
    case K::U8: return "u8";
    case K::F64: return "f64";
    case K::Text:
    case K::OptText: return "a string";
    case K::TextList:
    case K::JsonList:
    case K::RecordList: return "a sequence";
    case K::Record:
    case K::OptRecord: return fmt::format("struct {}", f.rec->name);
    case K::Name: return "a name";
    case K::TextMap: return "a map";
    case K::Json: return "any valid JSON value";
  }
  return "a value";
}

std::string names_text(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += i + 1 == names.size() ? (names.size() == 2 ? " or " : ", or ") : ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return names.size() == 1 ? out : "one of " + out;
}

int name_index(std::span<const std::string_view> names, std::string_view s) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<int>(i);
  return -1;
}

std::string fields_text(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

enum class FrameType : std::uint8_t { Obj, Arr, List, NameObj, Json, Skip, Map };

struct Frame {
  FrameType type;
  const Field* field = nullptr;  // List, NameObj: the field read
  const Rec* rec = nullptr;      // Obj, Arr
  void* target = nullptr;        // the record, list, name, map or JSON value filled
  std::uint32_t seen = 0;        // Obj: the fields given
  int pending = -1;              // Obj: the field awaiting its value (-2: an unknown key's value)
  std::size_t count = 0;         // Arr: elements read; Skip: depth; NameObj: keys read
  std::string key;               // Json object, Map: the key awaiting its value
  std::uint8_t hint = 0;         // Obj: where the search for the next key starts
};

class Reader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  Reader(const Rec& root, void* target)
      : root_field_{"", K::Record, P::Required, +[](void* o) { return o; }, &root}, root_target_(target) {
    stack_.reserve(16);
  }

  std::string error;
  bool syntax_error = false;
  std::size_t error_position = 0;

  bool null() { return scalar(Scalar{Scalar::T::Null}); }
  bool boolean(bool v) {
    Scalar s{Scalar::T::Bool};
    s.b = v;
    return scalar(s);
  }
  bool number_integer(number_integer_t v) {
    Scalar s{Scalar::T::Int};
    s.i = v;
    return scalar(s);
  }
  bool number_unsigned(number_unsigned_t v) {
    Scalar s{Scalar::T::Uint};
    s.u = v;
    return scalar(s);
  }
  bool number_float(number_float_t v, const string_t&) {
    Scalar s{Scalar::T::Float};
    s.d = v;
    return scalar(s);
  }
  bool string(string_t& v) {
    Scalar s{Scalar::T::Str};
    s.sv = v;
    s.s = &v;
    return scalar(s);
  }
  bool text(std::string_view v) {
    Scalar s{Scalar::T::Str};
    s.sv = v;
    return scalar(s);
  }
  bool binary(binary_t&) { return fail("invalid type: binary"); }

  bool start_object(std::size_t) { return begin(true, 0); }
  bool start_array(std::size_t size) { return begin(false, size); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  bool key(string_t& k) { return key_text(k, &k); }

  // `owned`, when given, is the key's own string, which the reader may take.
  bool key_text(std::string_view k, std::string* owned) {
    Frame& f = stack_.back();
    switch (f.type) {
      case FrameType::Obj: {
        // Replies mostly give the fields in the record's order: look after the last one first.
        const std::size_t n = f.rec->fields.size();
        for (std::size_t step = 0, i = f.hint; step < n; ++step, i = i + 1 == n ? 0 : i + 1) {
          const std::string_view name = f.rec->fields[i].key;
          if (name.size() != k.size() || name[0] != k[0] || name != k) continue;
          if (f.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", k));
          f.seen |= 1u << i;
          f.pending = static_cast<int>(i);
          f.hint = static_cast<std::uint8_t>(i + 1 == n ? 0 : i + 1);
          return true;
        }
        f.pending = -2;
        return true;
      }
      case FrameType::NameObj: {
        if (f.count++ > 0) return fail("invalid type: map, expected a single name");
        int idx = name_index(f.field->names, k);
        if (idx < 0) return fail(fmt::format("unknown variant `{}`, expected {}", k, names_text(f.field->names)));
        *static_cast<std::uint8_t*>(f.target) = static_cast<std::uint8_t>(idx);
        return true;
      }
      case FrameType::Json:
      case FrameType::Map:
        if (owned)
          f.key = std::move(*owned);
        else
          f.key.assign(k);
        return true;
      default: return true;  // Skip
    }
  }

  // The fast path: the generic value (a JSON field or list element) that the next value becomes,
  // if there is one, without taking the slot.
  bool next_is_generic() const {
    if (stack_.empty()) return false;
    const Frame& f = stack_.back();
    const Field* field = nullptr;
    switch (f.type) {
      case FrameType::Obj:
        if (f.pending < 0) return false;
        field = &f.rec->fields[static_cast<std::size_t>(f.pending)];
        break;
      case FrameType::Arr:
        if (f.count >= f.rec->fields.size()) return false;
        field = &f.rec->fields[f.count];
        break;
      case FrameType::List: field = f.field->elem; break;
      default: return false;
    }
    return field->kind == K::Json;
  }
  // Takes that slot for an array or object of `depth` levels, unless the levels would pass the
  // limit (then the value is walked and refused as the frames refuse it).
  JsonValue* take_generic(std::size_t depth) {
    if (stack_.size() + depth > kMaxDepth) return nullptr;
    Target t = next();
    return static_cast<JsonValue*>(t.field->at(t.owner));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    syntax_error = true;
    error_position = position;
    error = ex.what();
    return false;
  }

 private:
  Field root_field_;
  void* root_target_;
  bool root_taken_ = false;
  std::vector<Frame> stack_;

  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  // Where the next value goes: a field of a record (or an element of a list), or somewhere else.
  enum class Slot : std::uint8_t { Field, Skip, JsonMember, MapValue, NameValue, Error };
  struct Target {
    Slot slot;
    const Field* field = nullptr;
    void* owner = nullptr;
  };

  Target next() {
    if (stack_.empty()) {
      if (root_taken_) return {Slot::Error};
      root_taken_ = true;
      return {Slot::Field, &root_field_, root_target_};
    }
    Frame& f = stack_.back();
    switch (f.type) {
      case FrameType::Obj: {
        int p = f.pending;
        f.pending = -1;
        if (p == -2) return {Slot::Skip};
        return {Slot::Field, &f.rec->fields[static_cast<std::size_t>(p)], f.target};
      }
      case FrameType::Arr: {
        if (f.count >= f.rec->fields.size()) {
          fail("trailing characters");
          return {Slot::Error};
        }
        return {Slot::Field, &f.rec->fields[f.count++], f.target};
      }
      case FrameType::List: return {Slot::Field, f.field->elem, f.target};
      case FrameType::Json: return {Slot::JsonMember};
      case FrameType::Map: return {Slot::MapValue};
      case FrameType::NameObj: return {Slot::NameValue};
      case FrameType::Skip: return {Slot::Skip};
    }
    return {Slot::Error};
  }

  // The JSON value that the next value of a generic value's container becomes.
  json& json_slot() {
    Frame& f = stack_.back();
    json& parent = *static_cast<json*>(f.target);
    if (parent.is_array()) {
      parent.push_back(nullptr);
      return parent.back();
    }
    return parent[f.key];  // a repeated key keeps its last value
  }

  static json to_json(const Scalar& v) {
    switch (v.t) {
      case Scalar::T::Null: return nullptr;
      case Scalar::T::Bool: return v.b;
      case Scalar::T::Int: return v.i;
      case Scalar::T::Uint: return v.u;
      case Scalar::T::Float: return v.d;
      case Scalar::T::Str: return v.take();
    }
    return nullptr;
  }

  bool scalar(const Scalar& v) {
    Target t = next();
    switch (t.slot) {
      case Slot::Error: return fail("unexpected value");
      case Slot::Skip: return true;
      case Slot::JsonMember: json_slot() = to_json(v); return true;
      case Slot::MapValue: {
        Frame& f = stack_.back();
        if (v.t != Scalar::T::Str) return fail(fmt::format("invalid type: {}, expected a string", found(v)));
        (*static_cast<std::map<std::string, std::string>*>(f.target))[f.key] = v.take();
        return true;
      }
      case Slot::NameValue:
        if (v.t != Scalar::T::Null) return fail(fmt::format("invalid type: {}, expected unit variant", found(v)));
        return true;
      case Slot::Field: break;
    }
    const Field& f = *t.field;
    if (v.t == Scalar::T::Null) {
      bool absent_ok = f.presence == P::Optional || f.presence == P::Absent;
      if (f.kind == K::Json && !absent_ok) {
        f.at(t.owner);  // null is an ordinary value here
        return true;
      }
      if (absent_ok) return true;
      return mismatch(v, f);
    }
    switch (f.kind) {
      case K::Bool:
        if (v.t != Scalar::T::Bool) return mismatch(v, f);
        *static_cast<bool*>(f.at(t.owner)) = v.b;
        return true;
      case K::I64:
        if (v.t == Scalar::T::Int) {
          *static_cast<std::int64_t*>(f.at(t.owner)) = v.i;
          return true;
        }
        if (v.t == Scalar::T::Uint) {
          if (v.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(fmt::format("invalid value: integer `{}`, expected i64", v.u));
          *static_cast<std::int64_t*>(f.at(t.owner)) = static_cast<std::int64_t>(v.u);
          return true;
        }
        return mismatch(v, f);
      case K::U8: {
        if (v.t != Scalar::T::Int && v.t != Scalar::T::Uint) return mismatch(v, f);
        bool fits = v.t == Scalar::T::Uint ? v.u <= 255 : (v.i >= 0 && v.i <= 255);
        if (!fits) return fail(fmt::format("invalid value: {}, expected u8", found(v)));
        *static_cast<std::uint8_t*>(f.at(t.owner)) =
            static_cast<std::uint8_t>(v.t == Scalar::T::Uint ? v.u : static_cast<std::uint64_t>(v.i));
        return true;
      }
      case K::F64: {
        double d = v.t == Scalar::T::Float  ? v.d
                   : v.t == Scalar::T::Int  ? static_cast<double>(v.i)
                   : v.t == Scalar::T::Uint ? static_cast<double>(v.u)
                                            : 0;
        if (v.t != Scalar::T::Float && v.t != Scalar::T::Int && v.t != Scalar::T::Uint) return mismatch(v, f);
        *static_cast<double*>(f.at(t.owner)) = d;
        return true;
      }
      case K::Text:
        if (v.t != Scalar::T::Str) return mismatch(v, f);
        *static_cast<std::string*>(f.at(t.owner)) = v.take();
        return true;
      case K::OptText:
        if (v.t != Scalar::T::Str) return mismatch(v, f);
        static_cast<std::optional<std::string>*>(f.at(t.owner))->emplace(v.take());
        return true;
      case K::Name: {
        if (v.t != Scalar::T::Str) return fail("expected value");
        int idx = name_index(f.names, v.sv);
        if (idx < 0) return fail(fmt::format("unknown variant `{}`, expected {}", v.sv, names_text(f.names)));
        *static_cast<std::uint8_t*>(f.at(t.owner)) = static_cast<std::uint8_t>(idx);
        return true;
      }
      case K::Json: static_cast<JsonValue*>(f.at(t.owner))->reset_for_reading() = to_json(v); return true;
      default: return mismatch(v, f);
    }
  }

  bool mismatch(const Scalar& v, const Field& f) {
    return fail(fmt::format("invalid type: {}, expected {}", found(v), expected(f)));
  }

  bool push(Frame f) {
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    stack_.push_back(std::move(f));
    return true;
  }

  bool begin(bool object, std::size_t size) {
    Target t = next();
    switch (t.slot) {
      case Slot::Error: return fail("unexpected value");
      case Slot::Skip:
        if (!stack_.empty() && stack_.back().type == FrameType::Skip) {
          ++stack_.back().count;
          return true;
        }
        stack_.push_back(Frame{FrameType::Skip, nullptr, nullptr, nullptr, 0, -1, 1, {}});
        return true;
      case Slot::JsonMember: {
        json& j = json_slot();
        j = object ? json::object() : json::array();
        return push(Frame{FrameType::Json, nullptr, nullptr, &j});
      }
      case Slot::MapValue: return fail(fmt::format("invalid type: {}, expected a string", object ? "map" : "sequence"));
      case Slot::NameValue:
        return fail(fmt::format("invalid type: {}, expected unit variant", object ? "map" : "sequence"));
      case Slot::Field: break;
    }
    const Field& f = *t.field;
    switch (f.kind) {
      case K::Record:
      case K::OptRecord: return push(Frame{object ? FrameType::Obj : FrameType::Arr, &f, f.rec, f.at(t.owner)});
      case K::Name:
        if (!object) return fail("expected value");
        return push(Frame{FrameType::NameObj, &f, nullptr, f.at(t.owner)});
      case K::Json: {
        json& j = static_cast<JsonValue*>(f.at(t.owner))->reset_for_reading();
        j = object ? json::object() : json::array();
        return push(Frame{FrameType::Json, &f, nullptr, &j});
      }
      case K::TextMap:
        if (!object) break;
        return push(Frame{FrameType::Map, &f, nullptr, f.at(t.owner)});
      case K::TextList:
      case K::JsonList:
      case K::RecordList: {
        if (object) break;
        void* list = f.at(t.owner);
        // The fast parser knows the length; the library's event parser says "unknown" (-1).
        if (size != static_cast<std::size_t>(-1) && f.elem->reserve)
          f.elem->reserve(list, std::min<std::size_t>(size, 4096));
        return push(Frame{FrameType::List, &f, nullptr, list});
      }
      default: break;
    }
    return fail(fmt::format("invalid type: {}, expected {}", object ? "map" : "sequence", expected(f)));
  }

  bool end() {
    Frame& f = stack_.back();
    switch (f.type) {
      case FrameType::Skip:
        if (--f.count > 0) return true;
        break;
      case FrameType::Obj:
        for (std::size_t i = 0; i < f.rec->fields.size(); ++i)
          if (!(f.seen & (1u << i)) && f.rec->fields[i].presence == P::Required)
            return fail(fmt::format("missing field `{}`", f.rec->fields[i].key));
        break;
      case FrameType::Arr:
        for (std::size_t i = f.count; i < f.rec->fields.size(); ++i)
          if (f.rec->fields[i].presence == P::Required || f.rec->fields[i].presence == P::Optional)
            return fail(fmt::format("invalid length {}, expected struct {} with {}", f.count, f.rec->name,
                                    fields_text(f.rec->fields.size())));
        break;
      case FrameType::NameObj:
        if (f.count == 0) return fail("expected value");
        break;
      default: break;
    }
    stack_.pop_back();
    return true;
  }
};

// Walks a document the fast parser has read, giving the reader the same events in the same order
// as the JSON library's own event parser would; false when the reader refuses one.
// Levels of arrays and objects in `e`: 0 for a scalar.
std::size_t levels(simdjson::dom::element e) {
  using T = simdjson::dom::element_type;
  std::size_t deepest = 0;
  if (e.type() == T::OBJECT) {
    simdjson::dom::object object = e.get_object().value_unsafe();
    for (auto field : object) deepest = std::max(deepest, levels(field.value));
  } else if (e.type() == T::ARRAY) {
    simdjson::dom::array array = e.get_array().value_unsafe();
    for (simdjson::dom::element item : array) deepest = std::max(deepest, levels(item));
  } else {
    return 0;
  }
  return deepest + 1;
}

bool walk(Reader& reader, simdjson::dom::element e) {
  using T = simdjson::dom::element_type;
  // A generic array or object is kept as its compact text and read only when it is looked at.
  if ((e.type() == T::OBJECT || e.type() == T::ARRAY) && reader.next_is_generic()) {
    if (JsonValue* value = reader.take_generic(levels(e))) {
      *value = JsonValue::from_checked_text(simdjson::to_string(e));
      return true;
    }
  }
  switch (e.type()) {
    case T::OBJECT: {
      simdjson::dom::object object = e.get_object().value_unsafe();
      if (!reader.start_object(object.size())) return false;
      for (auto field : object)
        if (!reader.key_text(field.key, nullptr) || !walk(reader, field.value)) return false;
      return reader.end_object();
    }
    case T::ARRAY: {
      simdjson::dom::array array = e.get_array().value_unsafe();
      if (!reader.start_array(array.size())) return false;
      for (simdjson::dom::element item : array)
        if (!walk(reader, item)) return false;
      return reader.end_array();
    }
    case T::STRING: return reader.text(e.get_string().value_unsafe());
    case T::INT64: return reader.number_integer(e.get_int64().value_unsafe());
    case T::UINT64: return reader.number_unsigned(e.get_uint64().value_unsafe());
    case T::DOUBLE: return reader.number_float(e.get_double().value_unsafe(), {});
    case T::BOOL: return reader.boolean(e.get_bool().value_unsafe());
    case T::NULL_VALUE: return reader.null();
  }
  return false;
}

// Replies up to this size are parsed with one parser kept per thread; a larger one gets a parser of
// its own, so that no thread keeps the buffers of its largest reply.
constexpr std::size_t kKeptParserBytes = 64 * 1024;

// Line and column (1-based line, column of the last byte read) of a byte count into `text`.
std::string position_text(std::string_view text, std::size_t position) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < position && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Reads `text` into `out` by `rec`; the reader's message when it does not read.
std::optional<std::string> read_document(std::string_view text, const Rec& rec, void* out) {
  if (blank(text)) return "EOF while parsing a value at line 1 column 0";
  {
    // The fast parser reads nearly every reply. It accepts no document that the JSON library
    // refuses; whatever it refuses (bad syntax, but also integers past 64 bits, which the library
    // reads as floating point) goes to the library's event parser below, whose messages say where.
    thread_local simdjson::dom::parser kept;
    simdjson::dom::parser own;
    simdjson::dom::parser& parser = text.size() <= kKeptParserBytes ? kept : own;
    simdjson::dom::element root;
    if (!parser.parse(text.data(), text.size(), true).get(root)) {
      Reader reader(rec, out);
      if (walk(reader, root)) return std::nullopt;
      return reader.error.empty() ? std::string("invalid JSON") : reader.error;
    }
  }
  Reader reader(rec, out);
  bool ok = false;
  try {
    ok = json::sax_parse(text.data(), text.data() + text.size(), &reader, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (ok) return std::nullopt;
  if (reader.error.empty()) return "invalid JSON";
  if (!reader.syntax_error) return reader.error;
  std::string what = reader.error;
  // "unexpected end of input" holds "expected end of input": it is looked for first.
  if (what.find("unexpected end of input") != std::string::npos)
    what = "EOF while parsing a value";
  else if (what.find("expected end of input") != std::string::npos)
    what = "trailing characters";
  return what + position_text(text, reader.error_position);
}

template <class T>
Result<T, TicketsError> judge(std::uint16_t status, std::string_view body, const Rec& rec) {
  Envelope<T> env;
  bool readable = !read_document(body, rec, &env).has_value();
  using EK = TicketsError::Kind;
  if (status == 401) return err(TicketsError{EK::SessionExpired});
  if (status == 403)
    return err(TicketsError{EK::Forbidden, readable && env.error ? *env.error : std::string("forbidden")});
  if (status >= 500 && status <= 599)
    return err(TicketsError{EK::Unavailable, readable && env.error ? *env.error : fmt::format("HTTP {}", status)});
  if (!readable)
    return err(TicketsError{EK::BadResponse, fmt::format("HTTP {}: the reply is not valid JSON", status),
                            TicketsError::Unreadable::NotJson, status});
  if (!env.ok) return err(TicketsError{EK::Forbidden, env.error ? *env.error : std::string("request failed")});
  bool missing = !env.data;
  if constexpr (std::is_same_v<T, JsonValue>) missing = missing || env.data->is_null();
  if (missing)
    return err(TicketsError{EK::BadResponse, "the reply has no data", TicketsError::Unreadable::NoData, status});
  return std::move(*env.data);
}

template <class T>
std::optional<std::string> reading_error(const Rec& rec, std::string_view body) {
  Envelope<T> env;
  return read_document(body, rec, &env);
}

}  // namespace

Result<Me, TicketsError> read_envelope_me(std::uint16_t status, std::string_view body) {
  return judge<Me>(status, body, kEnvMe);
}
Result<TicketPage, TicketsError> read_envelope_ticket_page(std::uint16_t status, std::string_view body) {
  return judge<TicketPage>(status, body, kEnvPage);
}
Result<TicketDetail, TicketsError> read_envelope_ticket_detail(std::uint16_t status, std::string_view body) {
  return judge<TicketDetail>(status, body, kEnvDetail);
}
Result<Created, TicketsError> read_envelope_created(std::uint16_t status, std::string_view body) {
  return judge<Created>(status, body, kEnvCreated);
}
Result<Wrapped, TicketsError> read_envelope_wrapped(std::uint16_t status, std::string_view body) {
  return judge<Wrapped>(status, body, kEnvWrapped);
}
Result<ConfigSnapshot, TicketsError> read_envelope_config(std::uint16_t status, std::string_view body) {
  return judge<ConfigSnapshot>(status, body, kEnvConfig);
}
Result<SuccessRate, TicketsError> read_envelope_success_rate(std::uint16_t status, std::string_view body) {
  return judge<SuccessRate>(status, body, kEnvRate);
}
Result<JsonValue, TicketsError> read_envelope_plain(std::uint16_t status, std::string_view body) {
  return judge<JsonValue>(status, body, kEnvPlain);
}

std::optional<std::string> envelope_reading_error(Payload payload, std::string_view body) {
  switch (payload) {
    case Payload::Me: return reading_error<Me>(kEnvMe, body);
    case Payload::TicketPage: return reading_error<TicketPage>(kEnvPage, body);
    case Payload::TicketDetail: return reading_error<TicketDetail>(kEnvDetail, body);
    case Payload::Created: return reading_error<Created>(kEnvCreated, body);
    case Payload::Wrapped: return reading_error<Wrapped>(kEnvWrapped, body);
    case Payload::Config: return reading_error<ConfigSnapshot>(kEnvConfig, body);
    case Payload::SuccessRate: return reading_error<SuccessRate>(kEnvRate, body);
    case Payload::Plain: return reading_error<JsonValue>(kEnvPlain, body);
  }
  return std::nullopt;
}

Result<CatalogFile, std::string> read_catalog_file(std::string_view text) {
  CatalogFile out;
  if (auto e = read_document(text, kCatalog, &out)) return err(std::move(*e));
  return out;
}

}  // namespace veknative::tickets
