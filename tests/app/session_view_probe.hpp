// Test helpers of the session view and composer tests: the offscreen GUI, an App in a chosen state,
// a probe that lays an element out in a runtime and clicks it, and the artefact pictures.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "app/app.hpp"
#include "app/message_payloads.hpp"
#include "app_harness.hpp"
#include "toolkit/runtime.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"

namespace veknative::app::testing {

inline QGuiApplication& offscreen_gui() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

inline HarnessOptions quiet_options() {
  HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};
  return o;
}

// An open, connected session "s1" with an empty transcript.
inline void open_session(App& app, std::string id = "s1") {
  app.session_model.connection = 1;
  app.session_model.selected_session_id = id;
  model::SessionTranscript t;
  t.session_id = id;
  app.session_model.open_session = std::move(t);
}

// Lays one element out at a size in a runtime of its own and records what it publishes.
class ElementProbe {
 public:
  ElementProbe(toolkit::Element element, toolkit::Size size) : element_(std::move(element)) {
    toolkit::Program program;
    program.update = [this](toolkit::Msg m) -> toolkit::Task {
      if (const auto* message = m.get<Message>()) published.push_back(*message);
      return {};
    };
    program.view = [this] { return element_; };
    runtime_ = std::make_unique<toolkit::Runtime>(std::move(program));
    runtime_->resize(size, 1);
    runtime_->start();
  }
  void click(toolkit::Point at) {
    runtime_->dispatch(toolkit::ev::CursorMoved{at});
    runtime_->dispatch(toolkit::ev::ButtonPressed{});
    runtime_->dispatch(toolkit::ev::ButtonReleased{});
    runtime_->process_messages();
  }
  const toolkit::Node& layout() const { return runtime_->layout(); }
  std::vector<Message> published;

 private:
  toolkit::Element element_;
  std::unique_ptr<toolkit::Runtime> runtime_;
};

// Draws the element and keeps the picture under the build folder's artefacts/session_view.
inline QImage save_artefact(const toolkit::Element& element, toolkit::Size size, int appearance, const std::string& name) {
  QImage image = toolkit::render_to_image(element, size, 2, ui::app_theme(appearance));
  auto dir = std::filesystem::path(VEK_TEST_BINARY_DIR) / "artefacts" / "session_view";
  std::filesystem::create_directories(dir);
  image.save(QString::fromStdString((dir / (name + ".png")).string()));
  return image;
}

}  // namespace veknative::app::testing
