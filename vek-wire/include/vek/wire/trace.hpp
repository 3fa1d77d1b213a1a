// Trace context of one connection run: W3C traceparent ids and the client's name.
#pragma once

#include <string>
#include <string_view>

namespace vek::wire {

inline constexpr std::string_view kDefaultTraceClient = "veknative";

struct TraceContext {
  std::string trace_id;                           // 32 lower-case hexadecimal digits
  std::string span_id;                            // 16 lower-case hexadecimal digits
  std::string_view client = kDefaultTraceClient;  // static text
};

// A random UUID v4 written as 32 lower-case hex digits (13th digit "4", 17th one of 8, 9, a, b).
std::string new_trace_id();

// The first 16 digits of a further random UUID v4 (13th digit "4").
std::string new_span_id();

// "00-{trace_id}-{span_id}-01"; the ids are inserted as given, unchecked. Never fails.
std::string traceparent_value(std::string_view trace_id, std::string_view span_id);

// A fresh context with new ids; `client` must be static text.
TraceContext new_trace_context(std::string_view client = kDefaultTraceClient);

}  // namespace vek::wire
