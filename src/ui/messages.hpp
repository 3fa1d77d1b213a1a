// The interface messages that the shared widgets of this module publish. The update dispatcher
// handles them like any other message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vek/wire/shared_text.hpp"

namespace veknative::ui {

// Whether two shared texts are the same: the same bytes where they lie (a long block's text is
// held once and shared by its selection and its buttons), else equal texts.
inline bool same_text(const vek::wire::SharedText& a, const vek::wire::SharedText& b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// A press, drag step or release over a selectable block.
struct SelectionEvent {
  struct Start {
    std::uint64_t id = 0;
    std::size_t offset = 0;
    vek::wire::SharedText text;  // the block's whole text, shared
    friend bool operator==(const Start& a, const Start& b) {
      return a.id == b.id && a.offset == b.offset && same_text(a.text, b.text);
    }
  };
  struct Extend {
    std::uint64_t id = 0;
    std::size_t offset = 0;
    friend bool operator==(const Extend&, const Extend&) = default;
  };
  struct End {
    friend bool operator==(const End&, const End&) = default;
  };
  std::variant<Start, Extend, End> value;
  friend bool operator==(const SelectionEvent&, const SelectionEvent&) = default;
};

struct SelectTextMsg {  // the selection message
  SelectionEvent event;
  friend bool operator==(const SelectTextMsg&, const SelectTextMsg&) = default;
};
struct OpenLinkMsg {
  std::string url;
  friend bool operator==(const OpenLinkMsg&, const OpenLinkMsg&) = default;
};
struct CopyCodeMsg {
  vek::wire::SharedText code;
  friend bool operator==(const CopyCodeMsg& a, const CopyCodeMsg& b) { return same_text(a.code, b.code); }
};
struct OpenCodeReaderMsg {
  std::string lang;
  vek::wire::SharedText code;
  friend bool operator==(const OpenCodeReaderMsg& a, const OpenCodeReaderMsg& b) {
    return a.lang == b.lang && same_text(a.code, b.code);
  }
};
struct OpenPictureMsg {
  std::string path, caption;
  friend bool operator==(const OpenPictureMsg&, const OpenPictureMsg&) = default;
};
struct ClosePanelMsg {
  friend bool operator==(const ClosePanelMsg&, const ClosePanelMsg&) = default;
};
struct ChoosePermissionPresetMsg {
  std::string name;
  friend bool operator==(const ChoosePermissionPresetMsg&, const ChoosePermissionPresetMsg&) = default;
};
struct PictureZoomMsg {
  float zoom = 1;
  friend bool operator==(const PictureZoomMsg&, const PictureZoomMsg&) = default;
};
struct PicturePanMsg {
  float x = 0, y = 0;
  friend bool operator==(const PicturePanMsg&, const PicturePanMsg&) = default;
};
struct SketchStrokeMsg {  // the stroke in progress
  std::vector<std::pair<double, double>> points;
  friend bool operator==(const SketchStrokeMsg&, const SketchStrokeMsg&) = default;
};
struct SketchDoneMsg {  // the finished stroke
  std::vector<std::pair<double, double>> points;
  friend bool operator==(const SketchDoneMsg&, const SketchDoneMsg&) = default;
};

}  // namespace veknative::ui
