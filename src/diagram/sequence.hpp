// Sequence diagram language: parser and layout. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "diagram/scene.hpp"

namespace veknative::diagram {

struct Participant {
  std::string id;
  std::string label;
  bool is_actor = false;
};

enum class NotePlacement : uint8_t { Over = 0, LeftOf = 1, RightOf = 2 };
enum class BlockKind : uint8_t { Loop = 0, Alt = 1, Opt = 2, Par = 3, Critical = 4, Break = 5, Rect = 6 };

struct MessageEvent {
  std::string text;
  std::size_t from = 0, to = 0;
  bool dashed = false;
};

struct NoteEvent {
  NotePlacement placement = NotePlacement::Over;
  std::size_t first = 0, last = 0;
  std::string text;
};

struct BlockSection;

struct BlockEvent {
  std::vector<BlockSection> sections;
  bool has_color = false;
  uint8_t color[3] = {0, 0, 0};
  BlockKind kind = BlockKind::Loop;
};

using SequenceEvent = std::variant<MessageEvent, NoteEvent, BlockEvent>;

struct BlockSection {
  std::string label;
  std::vector<SequenceEvent> events;
};

struct Autonumber {
  bool enabled = false;
  uint32_t start = 1;
  uint32_t step = 1;
};

struct SequenceDiagram {
  std::vector<Participant> participants;
  std::vector<SequenceEvent> events;
  Autonumber autonumber;
};

inline constexpr std::size_t kSeqMaxParticipants = 80;
inline constexpr std::size_t kSeqMaxStatements = 400;

std::optional<SequenceDiagram> parse_sequence_diagram(std::string_view source);

std::string decode_sequence_label(std::string_view text);
std::string participant_label(std::string_view text);

DiagramScene layout_sequence(const SequenceDiagram& diagram, float width, float font_px, const TextMeasurer& measurer);

}  // namespace veknative::diagram
