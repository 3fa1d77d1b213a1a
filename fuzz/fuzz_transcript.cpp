// A session's records of any shape (they come from the Host): the input is read as JSON; an array
// is split into a snapshot, live events and an older page, and the transcript is built from them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/transcript.hpp"
#include "vek/wire/records/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veknative;
  nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return 0;
  std::vector<vek::wire::SessionWireEvent> events;
  for (const auto& item : value) {
    auto read = vek::wire::read_session_wire_event(item);
    if (read.ok()) events.push_back(read.value());
  }
  const std::size_t third = events.size() / 3;
  protocol::SessionSnapshot snap;
  snap.session_id = "s";
  snap.header = nlohmann::json::object();
  snap.projections = nlohmann::json::object();
  snap.records.assign(events.begin() + third, events.begin() + 2 * third);
  model::SessionTranscript t = model::transcript_from_snapshot(std::move(snap));
  for (std::size_t i = 2 * third; i < events.size(); ++i) model::transcript_push_event(t, events[i]);
  model::transcript_merge_older_page(t, {events.begin(), events.begin() + third}, false);
  model::transcript_rebuild_items(t);
  model::transcript_rebuild_rows(t);
  return 0;
}
