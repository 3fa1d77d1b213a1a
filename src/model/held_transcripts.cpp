#include <algorithm>

#include "model/session_model.hpp"

namespace veknative::model {

void HeldTranscripts::note(const SessionModel& model) {
  std::vector<Held> held;
  const auto add = [&](const SessionTranscript& t) {
    if (t.events.empty()) return;
    const auto& last = t.events.back();
    held.push_back(Held{t.session_id, t.events.front().seq, last.seq, last.time, last.kind});
  };
  if (model.open_session) add(*model.open_session);
  for (const auto& t : model.kept_sessions) add(t);
  std::lock_guard lock(mutex_);
  held_ = std::move(held);
}

bool HeldTranscripts::continued_by(const protocol::SessionSnapshot& snapshot) const {
  const auto& records = snapshot.records;
  if (records.empty()) return false;
  std::lock_guard lock(mutex_);
  for (const auto& h : held_) {
    if (h.session_id != snapshot.session_id) continue;
    if (records.front().seq < h.first_seq) return false;
    return vek::wire::records_have_event(records, h.last_seq, h.last_time, h.last_kind);
  }
  return false;
}

std::optional<protocol::HeldEnd> HeldTranscripts::end_of(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& h : held_)
    if (h.session_id == session_id) return protocol::HeldEnd{h.last_seq, h.last_time, h.last_kind};
  return std::nullopt;
}

std::function<std::optional<protocol::HeldEnd>(const std::string&)> held_end_reader(
    std::shared_ptr<const HeldTranscripts> held) {
  return [held = std::move(held)](const std::string& session_id) -> std::optional<protocol::HeldEnd> {
    if (!held) return std::nullopt;
    return held->end_of(session_id);
  };
}

std::function<void(protocol::SessionSnapshot&)> snapshot_preparer(std::shared_ptr<const HeldTranscripts> held) {
  return [held = std::move(held)](protocol::SessionSnapshot& snapshot) {
    if (held && held->continued_by(snapshot)) return;
    prepare_snapshot_transcript(snapshot);
  };
}

}  // namespace veknative::model
