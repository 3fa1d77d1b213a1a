#include "vek/wire/trace.hpp"

#include "vek/sys/uuid.hpp"

namespace vek::wire {

std::string new_trace_id() { return sys::uuid_simple(sys::new_uuid_v4()); }

std::string new_span_id() { return sys::uuid_simple(sys::new_uuid_v4()).substr(0, 16); }

std::string traceparent_value(std::string_view trace_id, std::string_view span_id) {
  std::string out;
  out.reserve(6 + trace_id.size() + span_id.size());
  out.append("00-");
  out.append(trace_id);
  out.push_back('-');
  out.append(span_id);
  out.append("-01");
  return out;
}

TraceContext new_trace_context(std::string_view client) { return TraceContext{new_trace_id(), new_span_id(), client}; }

}  // namespace vek::wire
