// The recording app of the toolkit's input tests: its view a function of the messages it got
// (text messages, recorded in order), run in a runtime at a size and driven by the Qt events a
// window receives; two text fields whose messages say which field and what it holds.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit::recording {


// An app whose view is a function of a counter of messages; messages are recorded.
struct Recorder {
  using Message = std::string;
  std::vector<std::string> got;
  std::function<Element(const Recorder&)> make;
  std::function<Task(Recorder&, const std::string&)> on;
  Task update(const std::string& m) {
    got.push_back(m);
    return on ? on(*this, m) : Task{};
  }
  Element view() const { return make(*this); }
  std::optional<std::string> default_field;  // the field typed text goes to when none has the keyboard
  std::optional<std::string> default_focus() const { return default_field; }
  Theme look = Theme::light();
  Theme theme() const { return look; }
};

struct Fixture {
  Recorder app;
  std::unique_ptr<Runtime> rt;
  std::string clipboard = "pasted";
  explicit Fixture(std::function<Element(const Recorder&)> make, Size size = {400, 300}) {
    test_app();
    app.make = std::move(make);
    rt = std::make_unique<Runtime>(program_of(app));
    rt->set_clipboard_override([this] { return clipboard; }, [this](std::string s) { clipboard = std::move(s); });
    rt->resize(size, 1);
    rt->start();
  }
  Input in() { return Input{*rt}; }
};

inline Msg msg(const char* s) { return std::string(s); }

inline Element two_inputs(const Recorder& r) {
  std::string a, b;
  for (const auto& m : r.got) {
    if (m.rfind("a:", 0) == 0) a = m.substr(2);
    if (m.rfind("b:", 0) == 0) b = m.substr(2);
  }
  return Element(column({text_input("first", a)
                             .id("a")
                             .on_input([](std::string v) { return Msg(std::string("a:") + v); })
                             .on_submit(msg("submit"))
                             .width(fixed(300)),
                         text_input("second", b)
                             .id("b")
                             .on_input([](std::string v) { return Msg(std::string("b:") + v); })
                             .width(fixed(300))})
                     .spacing(10)
                     .padding(10));
}
inline std::string last_of(const Recorder& r, const char* prefix) {
  for (auto it = r.got.rbegin(); it != r.got.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return it->substr(std::strlen(prefix));
  return "<none>";
}

}  // namespace veknative::toolkit::recording
