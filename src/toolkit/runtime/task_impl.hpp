// Internal shape of tasks and subscriptions, shared by the builders and the runtime.
#pragma once

#include <variant>

#include "toolkit/runtime/task.hpp"
#include "toolkit/widgets/widget.hpp"

namespace veknative::toolkit {

namespace act {
struct Done {
  Msg msg;
};
struct Perform {
  std::function<void(std::function<void(Msg)>)> start;
};
struct Blocking {
  std::function<Msg()> work;
  std::function<Msg(std::string)> on_error;
};
struct Delay {
  std::chrono::milliseconds after;
  Msg msg;
};
struct AfterFrame {
  Msg msg;
};
struct Exit {};
struct Window {
  WindowAction action;
};
struct Operate {
  std::function<std::shared_ptr<Operation>()> make;
  std::function<std::optional<Msg>(const Operation&)> result;
};
struct ClipboardWriteText {
  std::string text;
};
struct ClipboardReadText {
  std::function<Msg(std::optional<std::string>)> f;
};
struct ClipboardWriteImage {
  ImageHandle image;
};
struct ClipboardReadImage {
  std::function<Msg(std::optional<ImageHandle>)> f;
};
struct ClipboardReadFiles {
  std::function<Msg(std::vector<std::string>)> f;
};
struct TakeScreenshot {
  std::function<Msg(Screenshot)> f;
};
struct GetMode {
  std::function<Msg(WindowMode)> f;
};
struct GetHandle {
  std::function<Msg(NativeHandle)> f;
};
struct Dialog {
  Task::DialogKind kind;
  FileDialogOptions options;
  std::function<Msg(std::vector<std::string>)> f;
  std::function<Msg(std::string)> on_error;  // may be empty
};
}  // namespace act

struct Task::Action {
  std::variant<act::Done, act::Perform, act::Blocking, act::Delay, act::AfterFrame, act::Exit, act::Window,
               act::Operate, act::ClipboardWriteText, act::ClipboardReadText, act::ClipboardWriteImage,
               act::ClipboardReadImage, act::ClipboardReadFiles, act::Dialog, act::TakeScreenshot, act::GetMode,
               act::GetHandle>
      what;
  MsgMapper mapper;  // applied to every message the action yields
  Msg apply(Msg m) const { return mapper ? mapper(std::move(m)) : m; }
};

struct Subscription::Recipe {
  struct Timer {
    std::chrono::milliseconds period;
    Msg msg;
  };
  struct At {
    std::chrono::steady_clock::time_point deadline;
    Msg msg;
  };
  struct Listen {
    std::function<std::optional<Msg>(const Event&, Status, int)> f;
  };
  struct Source {
    std::string id;
    std::function<void(std::function<void()>)> attach;
    std::function<std::vector<Msg>()> drain;
    std::function<void()> detach;
  };
  std::variant<Timer, At, Listen, Source> what;
  MsgMapper mapper;
};

}  // namespace veknative::toolkit
