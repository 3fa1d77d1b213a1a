// The names of the vector icons, for files that only pass an icon's kind on: the drawing is in
// ui/icons.hpp.
#pragma once

#include <cstdint>

namespace veknative::ui {

enum class IconKind : std::uint8_t {
  Search,
  Folder,
  FolderTree,
  Sun,
  Moon,
  SidebarLeft,
  SidebarRight,
  More,
  Pencil,
  Undo,
  Plus,
  Minus,
  ArrowUp,
  Stop,
  Shield,
  Pin,
  CornerBrackets,
  Trash,
  Pause,
  Play,
  Copy,
  CornerBracketsInset,
  Sliders,
  ChevronDown,
  ChevronUp,
  ChevronRight,
  ChevronLeft,
  Download,
  Cloud,
  Monitor,
  Camera,
  Archive,
  Branch,
  Grid,
  Cube,
  Clock,
  Sparkle,
  People,
  Checklist,
  CircleArrow,
  Terminal,
  Microphone,
  Info,
  Code,
  Image,
  Phone,
  File,
  Close,
  Bolt,
  Refresh,
  Gauge,
  Check,
  Dot,
  WindowMinimize,
  WindowMaximize,
  WindowRestore,
  WindowClose,
  Grip,
};
inline constexpr int kIconCount = 58;
const char* icon_name(IconKind kind);

}  // namespace veknative::ui
