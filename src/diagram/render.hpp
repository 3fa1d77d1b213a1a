// Diagram entry points: language check, parse, layout. No Qt; the painter is in painter.hpp.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "diagram/er.hpp"
#include "diagram/flowchart.hpp"
#include "diagram/scene.hpp"
#include "diagram/sequence.hpp"

namespace veknative::diagram {

using ParsedDiagram = std::variant<FlowchartGraph, SequenceDiagram, ErDiagram>;

// True for the code block languages "mmd" and "mermaid" (trimmed, ASCII case-insensitive).
bool is_mermaid_language(std::string_view language);

// The diagram in `source`, or nothing when it is no diagram or does not parse.
std::optional<ParsedDiagram> parse_diagram(std::string_view source);

DiagramKind diagram_kind(const ParsedDiagram& diagram);

// Lays out for the offered width and label font size; never fails.
DiagramScene layout_diagram(const ParsedDiagram& diagram, float width, float font_px, const TextMeasurer& measurer);

}  // namespace veknative::diagram
