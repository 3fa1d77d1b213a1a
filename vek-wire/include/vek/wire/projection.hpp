// Projections of a session's wire events: one-line trace lines and the transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vek/wire/content.hpp"
#include "vek/wire/rare.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/shared_text.hpp"

namespace vek::wire {

// One human-readable line per session event.
struct TraceLine {
  std::optional<double> elapsed;  // filled by the session model, absent here
  std::string kind;
  std::string text;
  std::optional<std::uint32_t> turn;
  std::optional<std::uint32_t> step;
  std::uint64_t seq = 0;
  double time = 0;
  friend bool operator==(const TraceLine&, const TraceLine&) = default;
};

// What a trace line tells beside its kind and text: for lines kept by the thousand beside their
// events, which hold those.
struct TraceFields {
  std::optional<std::uint32_t> turn;
  std::optional<std::uint32_t> step;
  std::uint64_t seq = 0;
  double time = 0;
  friend bool operator==(const TraceFields&, const TraceFields&) = default;
};

struct ToolOutput {
  SharedText text;
  bool is_error = false;
  friend bool operator==(const ToolOutput&, const ToolOutput&) = default;
};

// A value held behind a pointer of its own, so that a variant whose one alternative is rare and
// large keeps the common ones small: a copy copies the value, a comparison compares it. A box
// moved from holds nothing and is only assigned to or destroyed.
template <class T>
class Boxed {
 public:
  Boxed() : held_(std::make_unique<T>()) {}
  Boxed(T value) : held_(std::make_unique<T>(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  Boxed(const Boxed& other) : held_(std::make_unique<T>(*other.held_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) held_ = std::make_unique<T>(*other.held_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& operator*() { return *held_; }
  const T& operator*() const { return *held_; }
  T* operator->() { return held_.get(); }
  const T* operator->() const { return held_.get(); }
  friend bool operator==(const Boxed& a, const Boxed& b) { return *a.held_ == *b.held_; }

 private:
  std::unique_ptr<T> held_;
};

// One transcript item: a closed set of four kinds. The long texts share the store of the event
// they were read from (one text part is not copied; several are joined into a text of their own).
struct TranscriptEntry {
  // What few messages have (pictures, a reply's reasoning) is Rare: a pointer while empty.
  struct User {
    SharedText text;
    Rare<std::vector<ImagePart>> images;
    std::uint64_t seq = 0;
    friend bool operator==(const User&, const User&) = default;
  };
  struct Assistant {
    // A reply's reasoning and pictures, which few replies have, behind one pointer.
    struct Extras {
      SharedText reasoning;
      std::vector<ImagePart> images;
      bool empty() const { return reasoning.empty() && images.empty(); }
      friend bool operator==(const Extras&, const Extras&) = default;
    };
    SharedText text;
    Rare<Extras> extras;
    std::uint64_t seq = 0;
    // One with all of its parts (the extras made only where it has some).
    static Assistant of(SharedText text, SharedText reasoning, std::vector<ImagePart> images, std::uint64_t seq) {
      Assistant out{std::move(text), {}, seq};
      out.set_reasoning(std::move(reasoning));
      out.set_images(std::move(images));
      return out;
    }
    const SharedText& reasoning() const { return extras->reasoning; }
    const std::vector<ImagePart>& images() const { return extras->images; }
    // (Extras left empty hold nothing.)
    void set_reasoning(SharedText reasoning) {
      Extras e = extras.get();
      e.reasoning = std::move(reasoning);
      extras = std::move(e);
    }
    void set_images(std::vector<ImagePart> images) {
      Extras e = extras.get();
      e.images = std::move(images);
      extras = std::move(e);
    }
    friend bool operator==(const Assistant&, const Assistant&) = default;
  };
  struct Tool {
    std::string call_id;
    std::string name;
    SharedText arguments;
    std::optional<ToolOutput> output;
    std::uint64_t seq = 0;
    friend bool operator==(const Tool&, const Tool&) = default;
  };
  struct Notice {
    std::string text;
    std::uint64_t seq = 0;
    friend bool operator==(const Notice&, const Notice&) = default;
  };
  // A tool call is the largest kind by far and most items are messages: it is kept in a box.
  using Kind = std::variant<User, Assistant, Boxed<Tool>, Notice>;

  Kind value;

  // An item of one kind, the kind made in place (a tool call into its box): no item is moved from
  // a temporary to be built.
  template <class K>
  requires(!std::is_same_v<std::remove_cvref_t<K>, TranscriptEntry>) TranscriptEntry(K&& kind)
      : value(std::forward<K>(kind)) {}  // NOLINT(google-explicit-constructor)

  // The tool call this item is; null for the other kinds.
  const Tool* tool() const {
    const auto* boxed = std::get_if<Boxed<Tool>>(&value);
    return boxed ? &**boxed : nullptr;
  }
  Tool* tool() {
    auto* boxed = std::get_if<Boxed<Tool>>(&value);
    return boxed ? &**boxed : nullptr;
  }
  // `f` called with the item's kind (User, Assistant, Tool or Notice, a tool call out of its box).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(
        [&f](const auto& e) -> decltype(auto) {
          if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Boxed<Tool>>)
            return f(*e);
          else
            return f(e);
        },
        value);
  }

  std::uint64_t seq() const {
    return visit([](const auto& e) { return e.seq; });
  }
  friend bool operator==(const TranscriptEntry&, const TranscriptEntry&) = default;
};

// Every item but a tool call is kept in place; growing past this costs every item of every
// transcript.
static_assert(sizeof(TranscriptEntry) <= 56, "a transcript item is kept by the hundred thousand");

// Tool call id → position of its Tool entry in the entry list.
using ToolIndex = std::unordered_map<std::string, std::size_t>;

struct TranscriptProjection {
  std::vector<TranscriptEntry> entries;
  ToolIndex tool_index;
};

// White space runs become one blank, ends are trimmed; more than `limit` characters are cut to
// `limit` followed by "…".
std::string clip_trace_text(std::string_view text, std::size_t limit);

// The trace line of one event. Never fails.
TraceLine project_trace_record(const SessionWireEvent& event);
// The same without its text (left empty), for lines kept by the thousand of which a few are read:
// trace_text gives the text of the lines read.
TraceLine project_trace_fields(const SessionWireEvent& event);
// The same line's turn, step, seq and time alone.
TraceFields trace_fields(const SessionWireEvent& event);
// The text of an event's trace line.
std::string trace_text(const SessionWireEvent& event);

// Folds one event into the transcript; events that yield nothing change nothing.
void project_session_event(const SessionWireEvent& event, std::vector<TranscriptEntry>& entries, ToolIndex& tool_index);

// The call a "tool/result" event's data fills in: its message's "toolCallId", else the message's
// "source"."callId"; null when it names none.
std::optional<std::string_view> tool_result_call_id(const FlatValue& data);

// The transcript of a whole list of events, from an empty start.
TranscriptProjection project_session_events(const std::vector<SessionWireEvent>& events);

// A JSON number held as a double, converted to a count: negative → 0, too large → the maximum,
// fractions cut toward zero.
std::uint32_t saturating_u32(double v);
std::uint64_t saturating_u64(double v);

}  // namespace vek::wire
