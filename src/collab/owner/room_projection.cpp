// The room peer's fold of its session into what guests read: transcript items, the streamed
// reply, the queue, each text redacted.
#include <algorithm>
#include <filesystem>

#include "base/fixed_texts.hpp"
#include "base/text.hpp"
#include "collab/owner/room_peer.hpp"
#include "model/tool_text.hpp"
#include "vek/wire/collab_tag.hpp"
#include "vek/wire/records/session_items.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vek::wire::TranscriptEntry;

namespace {

using fixed_texts::kPrecheckHeading;
using fixed_texts::kRequestLabel;
using fixed_texts::kRoomSetupHeading;

std::string tool_label(std::string_view name) {
  // One row a tool name (a pair built from a braced list of names would hold a list whose
  // names are gone once the table is made).
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"read", fixed_texts::kToolReadsFiles},       {"read_image", fixed_texts::kToolReadsFiles},
      {"glob", fixed_texts::kToolSearchesCode},     {"grep", fixed_texts::kToolSearchesCode},
      {"bash", fixed_texts::kToolRunsCommand},      {"pwsh", fixed_texts::kToolRunsCommand},
      {"edit", fixed_texts::kToolEditsFiles},       {"write", fixed_texts::kToolEditsFiles},
      {"multi_edit", fixed_texts::kToolEditsFiles}, {"apply_patch", fixed_texts::kToolEditsFiles},
      {"web_fetch", fixed_texts::kToolLooksUp},     {"web_search", fixed_texts::kToolLooksUp},
      {"present", fixed_texts::kToolPresentsFile},  {"todo_write", fixed_texts::kToolUpdatesTasks},
      {"skill", fixed_texts::kToolLoadsSkill},      {"question", fixed_texts::kToolAsksYou},
  };
  for (const auto& [tool, label] : table)
    if (tool == name) return std::string(label);
  return std::string(fixed_texts::kToolCall);
}

}  // namespace

std::string extract_precheck_request(std::string_view text) {
  if (text.size() < kPrecheckHeading.size() || text.substr(0, kPrecheckHeading.size()) != kPrecheckHeading)
    return std::string(text);
  const std::string_view rest = text.substr(kPrecheckHeading.size());
  const auto at = rest.rfind(kRequestLabel);
  if (at == std::string_view::npos) return std::string(text);
  return std::string(base::trim_unicode(rest.substr(at + kRequestLabel.size())));
}

std::optional<RoomQueueItem> room_queue_item_from_entry(const json& entry, const RedactionRules& labels) {
  auto msg = vek::wire::read_inbox_message(entry);
  if (!msg) return std::nullopt;
  RoomQueueItem q;
  q.id = msg->id;
  q.text = redact_for_guests(labels, extract_precheck_request(msg->text));
  q.images = static_cast<std::uint32_t>(std::min<std::uint64_t>(msg->image_count, UINT32_MAX));
  // The names of the files attached are shown to guests as well.
  for (const auto& f : msg->files) q.files.push_back(redact_for_guests(labels, f));
  if (entry.is_object()) {
    auto src = entry.find("source");
    if (src != entry.end() && src->is_object()) {
      auto rpc = src->find("rpcId");
      if (rpc != src->end() && rpc->is_string())
        if (auto tag = vek::wire::parse_collab_tag(rpc->get<std::string>()))
          q.guest = vek::wire::unescape_collab_tag_part(*tag);
    }
  }
  return q;
}

bool same_path(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const fs::path pa(a), pb(b);
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p) {
      const std::string s = c.string();
      if (s.empty() || s == ".") continue;
      if (s.find_first_not_of('/') == std::string::npos && !out.empty()) continue;
      out.push_back(s);
    }
    return out;
  };
  if (parts(pa) == parts(pb)) return true;
  std::error_code ea, eb;
  const auto ra = fs::canonical(pa, ea);
  const auto rb = fs::canonical(pb, eb);
  if (!ea && !eb) return ra == rb;
  return false;
}

// ---- the projection ----

RoomItem RoomProjection::item_from_entry(const TranscriptEntry& entry) const {
  RoomItem item;
  item.seq = entry.seq();
  entry.visit([&](const auto& e) {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, TranscriptEntry::User>) {
      item.role = "user";
      if (auto it = authors_.find(item.seq); it != authors_.end()) item.guest = it->second;
      if (e.text.view().starts_with(kRoomSetupHeading)) {
        item.kind = "internal";
      } else {
        item.kind = "message";
        item.text = redact(extract_precheck_request(e.text));
      }
    } else if constexpr (std::is_same_v<T, TranscriptEntry::Assistant>) {
      item.role = "assistant";
      if (base::trim_unicode(e.text) == "VEK_WORKTREE_READY") {
        item.kind = "internal";
      } else {
        item.kind = "message";
        item.text = redact(e.text);
      }
    } else if constexpr (std::is_same_v<T, TranscriptEntry::Tool>) {
      item.role = "system";
      item.kind = "tool";
      RoomItemTool t;
      t.name = e.name;
      t.label = tool_label(e.name);
      t.error = e.output && e.output->is_error;
      t.state = !e.output ? "running" : t.error ? "error" : "done";
      t.detail = redact(model::describe_tool_call(e.name, e.arguments));
      item.tool = std::move(t);
    } else {
      item.role = "system";
      item.kind = "notice";
      item.text = redact(e.text);
    }
  });
  return item;
}

void RoomProjection::note_author(const protocol::SessionWireEvent& event) {
  if (event.kind != "user/message") return;
  const vek::wire::FlatValue* source = event.data->find("source");
  const auto rpc = source ? source->string_member("rpcId") : std::nullopt;
  auto tag = rpc ? vek::wire::parse_collab_tag(*rpc) : std::nullopt;
  if (tag) authors_[vek::wire::saturating_u64(event.seq)] = vek::wire::unescape_collab_tag_part(*tag);
}

std::vector<RoomItem> RoomProjection::items_for_event(const protocol::SessionWireEvent& event) {
  note_author(event);
  vek::wire::project_session_event(event, entries_, tool_index_);
  std::vector<RoomItem> changed;
  if (derived_.size() > entries_.size()) derived_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& entry = entries_[i];
    // An entry that is as it was derives the item stored for it: only changed entries are redone.
    if (i < derived_.size() && derived_[i] == entry) continue;
    if (i < derived_.size())
      derived_[i] = entry;
    else
      derived_.push_back(entry);
    RoomItem item = item_from_entry(entry);
    auto it = items_.find(item.seq);
    if (it != items_.end() && it->second == item) continue;
    const bool visible = item.kind != "internal";
    if (visible) changed.push_back(item);
    items_[item.seq] = std::move(item);
  }
  return changed;
}

std::vector<RoomItem> RoomProjection::items_from_snapshot(const std::vector<protocol::SessionWireEvent>& events) {
  entries_.clear();
  tool_index_.clear();
  stream_.reset();
  items_.clear();
  authors_.clear();
  for (const auto& e : events) {
    note_author(e);
    vek::wire::project_session_event(e, entries_, tool_index_);
  }
  derived_ = entries_;
  for (const auto& entry : entries_) {
    RoomItem item = item_from_entry(entry);
    items_[item.seq] = std::move(item);
  }
  return visible_items();
}

std::vector<RoomItem> RoomProjection::visible_items() const {
  std::vector<RoomItem> out;
  for (const auto& [seq, item] : items_)
    if (item.kind != "internal") out.push_back(item);
  return out;
}

std::optional<std::string> RoomProjection::delta_for_frame(const json& frame) {
  vek::wire::read_stream_chunk(stream_, frame);
  if (!stream_) return std::nullopt;
  std::string text = reply_.redact(stream_->text);
  if (base::trim_unicode(text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> RoomProjection::delta_for_frames(const json& first, const std::vector<const json*>& chunks) {
  if (chunks.empty()) return delta_for_frame(first);
  // A chunk only adds to the reply: the reply at each frame of the run is the start of the last one.
  std::vector<std::size_t> lengths;
  const auto fold = [&](const json& frame) {
    vek::wire::read_stream_chunk(stream_, frame);
    if (stream_) lengths.push_back(stream_->text.size());
  };
  fold(first);
  for (const json* c : chunks) fold(*c);
  if (!stream_) return std::nullopt;
  const std::string_view whole = stream_->text;
  std::size_t tried = std::string_view::npos;
  for (auto it = lengths.rbegin(); it != lengths.rend(); ++it) {
    if (*it == tried) continue;
    // The reply at the last frame is redacted as it grows; one before it only when that is blank.
    std::string text =
        tried == std::string_view::npos ? reply_.redact(whole.substr(0, *it)) : redact(whole.substr(0, *it));
    tried = *it;
    if (!base::trim_unicode(text).empty()) return text;
  }
  return std::nullopt;
}

std::vector<RoomQueueItem> RoomProjection::queue_from_inbox(const json& inbox) const {
  std::vector<RoomQueueItem> out;
  if (!inbox.is_object()) return out;
  auto next = inbox.find("next-turn");
  if (next == inbox.end() || !next->is_array()) return out;
  for (const auto& e : *next)
    if (auto q = room_queue_item_from_entry(e, labels_)) out.push_back(std::move(*q));
  return out;
}

}  // namespace veknative::collab
