// Offscreen probing of a view element: draws it into a runtime of a given size and presses it at
// points, recording the App messages its widgets publish; a vertical scan gives the pressable rows
// from top to bottom.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>

#include "app/message.hpp"
#include "toolkit/runtime.hpp"

namespace veknative::app::testing {

inline QGuiApplication& probe_gui() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

class ViewProbe {
 public:
  ViewProbe(toolkit::Element element, toolkit::Size size, toolkit::Theme theme = toolkit::Theme::light())
      : element_(std::move(element)) {
    probe_gui();
    toolkit::Program p;
    p.update = [this](toolkit::Msg m) -> toolkit::Task {
      if (auto* v = m.get<Message>()) published_.push_back(*v);
      return {};
    };
    p.view = [this] { return element_; };
    p.theme = [theme] { return theme; };
    rt_ = std::make_unique<toolkit::Runtime>(std::move(p));
    rt_->resize(size, 1);
    rt_->start();
  }
  // The runtime's program points at this probe.
  ViewProbe(const ViewProbe&) = delete;
  ViewProbe& operator=(const ViewProbe&) = delete;

  // The messages of one press and release at (x, y); hover messages of the move are dropped.
  std::vector<Message> press(float x, float y) {
    send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton);
    published_.clear();
    send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
    auto out = std::move(published_);
    published_.clear();
    return out;
  }

  // The messages published while the pointer moves to (x, y).
  std::vector<Message> hover(float x, float y) {
    published_.clear();
    send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton);
    auto out = std::move(published_);
    published_.clear();
    return out;
  }

  // Presses down a vertical line at x from `top` to `bottom` every `step` px and keeps the
  // distinct messages in the order they were first published.
  std::vector<Message> scan(float x, float top, float bottom, float step = 3) {
    std::vector<Message> seen;
    for (float y = top; y < bottom; y += step) {
      for (auto& m : press(x, y)) {
        bool known = false;
        for (const auto& s : seen) known = known || s == m;
        if (!known) seen.push_back(std::move(m));
      }
    }
    return seen;
  }

  QImage render() const { return rt_->render(1); }

 private:
  void send(QEvent::Type type, float x, float y, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), b, bs, Qt::NoModifier);
    rt_->handle_qevent(&e);
    rt_->process_messages();
  }

  toolkit::Element element_;
  std::unique_ptr<toolkit::Runtime> rt_;
  std::vector<Message> published_;
};

// Saves a picture under the build folder's artefacts/<sub>/<name>.png.
inline void save_artefact(const QImage& image, const std::string& sub, const std::string& name) {
  auto dir = std::filesystem::path(VEK_TEST_BINARY_DIR) / "artefacts" / sub;
  std::filesystem::create_directories(dir);
  image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

}  // namespace veknative::app::testing
