// The 58 vector icons, drawn on a 24-unit grid scaled to the canvas, and the canvas programs that
// show a still or a rocking icon.
#pragma once

#include <cstdint>

#include "toolkit/core.hpp"
#include "toolkit/widgets.hpp"

class QPainter;

namespace veknative::ui {

enum class IconKind : std::uint8_t {
  Search, Folder, FolderTree, Sun, Moon, SidebarLeft, SidebarRight, More, Pencil, Undo, Plus, Minus, ArrowUp,
  Stop, Shield, Pin, CornerBrackets, Trash, Pause, Play, Copy, CornerBracketsInset, Sliders, ChevronDown,
  ChevronUp, ChevronRight, ChevronLeft, Download, Cloud, Monitor, Camera, Archive, Branch, Grid, Cube, Clock,
  Sparkle, People, Checklist, CircleArrow, Terminal, Microphone, Info, Code, Image, Phone, File, Close, Bolt,
  Refresh, Gauge, Check, Dot, WindowMinimize, WindowMaximize, WindowRestore, WindowClose, Grip,
};
inline constexpr int kIconCount = 58;
const char* icon_name(IconKind kind);

// Draws the icon into the frame (0, 0, width, height) of the painter's coordinates.
void icon_paint(QPainter& painter, toolkit::Size frame, IconKind kind, toolkit::Color color);

class IconProgram final : public toolkit::CanvasProgram {
 public:
  IconProgram(toolkit::Color color, IconKind kind) : color_(color), kind_(kind) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;

 private:
  toolkit::Color color_;
  IconKind kind_;
};

// Turned about the canvas centre by `angle` radians (clockwise on screen).
class RockingIconProgram final : public toolkit::CanvasProgram {
 public:
  RockingIconProgram(toolkit::Color color, float angle, IconKind kind) : color_(color), angle_(angle), kind_(kind) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;

 private:
  toolkit::Color color_;
  float angle_;
  IconKind kind_;
};

// A square canvas element of `size` px showing the icon.
toolkit::Element icon(IconKind kind, float size, toolkit::Color color);
// The rocking angle of the download icon for an animation phase.
float rocking_angle(float animation_phase);

}  // namespace veknative::ui
