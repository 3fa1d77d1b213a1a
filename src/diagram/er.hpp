// Entity-relationship diagram language: parser and layout. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagram/scene.hpp"

namespace veknative::diagram {

struct ErAttribute {
  std::string type;
  std::string name;
  std::vector<std::string> keys;
  std::optional<std::string> comment;
};

struct ErEntity {
  std::string id;
  std::vector<ErAttribute> attributes;
  std::optional<std::string> label;
};

enum class ErCardinality : uint8_t { ExactlyOne = 0, ZeroOrOne = 1, OneOrMore = 2, ZeroOrMore = 3 };

struct ErRelationship {
  std::optional<std::string> label;
  std::size_t from = 0, to = 0;
  bool non_identifying = false;
  ErCardinality from_cardinality = ErCardinality::ExactlyOne;
  ErCardinality to_cardinality = ErCardinality::ExactlyOne;
};

struct ErDiagram {
  std::vector<ErEntity> entities;
  std::vector<ErRelationship> relationships;
};

inline constexpr std::size_t kErMaxEntities = 64;
inline constexpr std::size_t kErMaxAttributes = 64;
inline constexpr std::size_t kErMaxRelationships = 256;
inline constexpr std::size_t kErMaxTextChars = 200;

std::optional<ErDiagram> parse_er_diagram(std::string_view source);
std::optional<ErCardinality> parse_cardinality(std::string_view marker);
std::string normalize_entity_id(std::string_view text);

DiagramScene layout_er(const ErDiagram& diagram, float width, float font_px, const TextMeasurer& measurer);

}  // namespace veknative::diagram
