// Opens a real window, lets it draw, resizes it, closes it and checks a clean exit.
#include <QBuffer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QExposeEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScreen>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdio>
#include <optional>

#include "toolkit/runtime/runtime.hpp"
#include "toolkit/runtime/event.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "test_paths.hpp"

using namespace veknative::toolkit;

namespace {
struct App {
  using Message = std::variant<int, NativeHandle, WindowMode>;
  mutable int views = 0;
  std::vector<Size> sizes;
  bool closed = false, opened = false;
  NativeHandle handle;
  std::optional<WindowMode> mode;
  bool pressed = false;
  Task update(const Message& m) {
    if (std::holds_alternative<int>(m)) pressed = true;
    if (auto* h = std::get_if<NativeHandle>(&m)) handle = *h;
    if (auto* w = std::get_if<WindowMode>(&m)) mode = *w;
    return {};
  }
  Element view() const {
    ++views;
    // A list over the window's plain background: a wheel step moves the pixels it shows.
    Flex rows = column().spacing(2).width(fill());
    for (int i = 0; i < 30; ++i) {
      BoxStyle s;
      s.background = i % 2 ? Color::rgb8(0xE4, 0xEA, 0xF4) : Color::rgb8(0xF8, 0xE8, 0xD8);
      rows.push(container(text("row " + std::to_string(i) + " of the list").size(14)).padding(Padding(4)).width(fill()).style(s));
    }
    return Element(container(column({text("Window check").size(24), button(text(pressed ? "Pressed" : "OK")).on_press(Message(1)),
                                     scrollable(rows).id("list").width(fixed(300)).height(fixed(160))})
                                 .spacing(8))
                       .center());
  }
  Subscription subscription() const {
    return Subscription::listen([this](const Event& e, Status, int) -> std::optional<Msg> {
      auto* self = const_cast<App*>(this);
      if (auto* r = std::get_if<ev::WindowResized>(&e)) self->sizes.push_back(r->size);
      if (std::holds_alternative<ev::CloseRequested>(e)) self->closed = true;
      if (std::holds_alternative<ev::WindowOpened>(e)) self->opened = true;
      return std::nullopt;
    });
  }
};
}  // namespace

// The OpenGL painter and the raster painter draw the same frame (within antialiasing noise).
int check_gl_parity() {
  QOpenGLContext ctx;
  QOffscreenSurface surface;
  if (!ctx.create()) return 0;  // no GL here: nothing to compare
  surface.setFormat(ctx.format());
  surface.create();
  if (!ctx.makeCurrent(&surface)) return 0;
  App app;
  Runtime rt(program_of(app));
  rt.resize({320, 200}, 1);
  rt.start();
  QImage raster = rt.render().convertToFormat(QImage::Format_RGB32);
  QOpenGLFramebufferObjectFormat fmt;
  fmt.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
  QOpenGLFramebufferObject fbo(320, 200, fmt);
  fbo.bind();
  {
    QOpenGLPaintDevice dev(320, 200);
    QPainter p(&dev);
    rt.paint(p);
  }
  QImage gl = fbo.toImage().convertToFormat(QImage::Format_RGB32);
  fbo.release();
  // Glyph and edge antialiasing differ slightly; shapes, colours and positions must not.
  int strong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      QRgb a = raster.pixel(x, y), b = gl.pixel(x, y);
      int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      if (d > 96) ++strong;
    }
  double share = double(strong) / (320.0 * 200.0);
  std::printf("gl parity: %.3f%% of pixels differ strongly\n", share * 100);
  QString dir = QString::fromStdString(vektest::test_binary_dir()) + QStringLiteral("/artefacts/toolkit/");
  QDir().mkpath(dir);
  raster.save(dir + "window_check_raster.png");
  gl.save(dir + "window_check_gl.png");
  return share < 0.02 ? 0 : 1;
}

// What the window shows is the frame a new runtime draws whole for the same state (`pressed`)
// after `events`; the picture is kept as `file` among the artefacts.
bool shows_whole_frame(QWindow& w, bool pressed, const std::vector<Event>& events, const char* what, const char* file) {
  if (std::abs(w.devicePixelRatio() - 1) > 0.01) return true;  // the comparison below is at scale 1
  QImage shown = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  App copy;
  copy.pressed = pressed;
  Runtime whole(program_of(copy));
  whole.resize({float(w.width()), float(w.height())}, 1);
  whole.start();
  for (const Event& e : events) whole.dispatch(e);
  QImage expected = whole.render().convertToFormat(QImage::Format_RGB32);
  if (shown.size() != expected.size()) {
    std::printf("%s: the window shows %dx%d, the frame is %dx%d\n", what, shown.width(), shown.height(),
                expected.width(), expected.height());
    return false;
  }
  int strong = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
      if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 48) ++strong;
    }
  std::printf("%s: %d pixels differ strongly\n", what, strong);
  QString dir = QString::fromStdString(vektest::test_binary_dir()) + QStringLiteral("/artefacts/toolkit/");
  shown.save(dir + QString::fromUtf8(file));
  return strong == 0;
}

// What the window shows after a frame drawn over the last one is the frame a new runtime draws
// whole for the same state and pointer (and wheel notches over the list at `wheel_at`).
bool check_painted_over(QWindow& w, QPointF pointer, std::optional<QPointF> wheel_at = std::nullopt, int notches = 0) {
  std::vector<Event> events{ev::CursorMoved{{float(pointer.x()), float(pointer.y())}}};
  if (wheel_at) {
    events.push_back(ev::CursorMoved{{float(wheel_at->x()), float(wheel_at->y())}});
    for (int i = 0; i < notches; ++i) events.push_back(ev::WheelScrolled{true, 0, -1});
  }
  return wheel_at ? shows_whole_frame(w, true, events, "painted over after the wheel", "window_check_scrolled.png")
                  : shows_whole_frame(w, true, events, "painted over", "window_check_painted_over.png");
}

// A picture of stripes, as PNG bytes: the window's icon.
QImage icon_picture() {
  QImage img(40, 24, QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgba(x * 6, y * 10, (x + y) % 2 ? 200 : 40, 255));
  return img;
}
std::vector<std::uint8_t> png_of(const QImage& img) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

// The window system was given the icon's pixels: the window's _NET_WM_ICON holds the picture
// (width, height, then ARGB pixels), read back on a connection of this check's own.
bool check_icon(QWindow& w, const QImage& want) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return false;
  const char name[] = "_NET_WM_ICON";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
  bool ok = false;
  if (atom) {
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w.winId()), atom->atom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
    if (prop) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(prop));
      const int n = xcb_get_property_value_length(prop) / 4;
      ok = n >= 2 && int(v[0]) == want.width() && int(v[1]) == want.height() && n >= 2 + want.width() * want.height();
      for (int y = 0; ok && y < want.height(); ++y)
        for (int x = 0; ok && x < want.width(); ++x) ok = v[2 + y * want.width() + x] == want.pixel(x, y);
      std::printf("icon: %d values, %ux%u\n", n, n >= 2 ? v[0] : 0, n >= 2 ? v[1] : 0);
      std::free(prop);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return ok;
}

// The window's frame trace ("ui-frame: …" on the standard error), counted as it comes and passed on.
struct FrameTrace {
  int shown = -1, read = -1;
  int frames = 0;
  std::vector<std::string> lines;  // the frames' lines, in order
  std::string partial;
  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    shown = ::dup(2);
    read = fds[0];
    ::fcntl(read, F_SETFL, O_NONBLOCK);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    ::setenv("VEK_UI_FRAME_TRACE", "1", 1);
    return shown >= 0;
  }
  int count() {
    char buf[4096];
    for (ssize_t n; (n = ::read(read, buf, sizeof buf)) > 0;) {
      (void)!::write(shown, buf, std::size_t(n));
      partial.append(buf, std::size_t(n));
    }
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
      if (partial.compare(0, 9, "ui-frame:") == 0) {
        ++frames;
        lines.push_back(partial.substr(0, end));
      }
    return frames;
  }
};

int main(int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  if (check_gl_parity() != 0) return 2;
  FrameTrace trace;
  if (!trace.start()) return 4;
  int frames_before_paint = 0;
  bool repaint_drew = true;
  App app;
  int step = 0;
  QPointF press_at, wheel_at;
  bool painted_over_ok = false, scrolled_ok = false, icon_ok = false, first_ok = false;
  const QImage icon = icon_picture();
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto windows = QGuiApplication::topLevelWindows();
    if (windows.isEmpty()) return;
    QWindow* w = windows.front();
    if (!w->isExposed() || trace.count() == 0) return;
    ++step;
    // The first frame, drawn on the buffer made while the window laid out its view, is all there.
    if (step == 1) first_ok = shows_whole_frame(*w, false, {}, "first frame", "window_check_first.png");
    if (step == 2) w->resize(700, 500);
    if (step == 3) {
      // A press changes the button's words: the window draws that part over its last frame.
      App copy;
      Runtime probe(program_of(copy));
      probe.resize({700, 500}, 1);
      probe.start();
      const Node& root = probe.layout();
      const Node& col = root.children[0];
      const Node& ok = col.children[1];
      press_at = QPointF(root.pos.x + col.pos.x + ok.pos.x + ok.size.width / 2, root.pos.y + col.pos.y + ok.pos.y + ok.size.height / 2);
      const Node& list = col.children[2];
      wheel_at = QPointF(root.pos.x + col.pos.x + list.pos.x + list.size.width / 2, root.pos.y + col.pos.y + list.pos.y + list.size.height / 2);
      for (QEvent::Type t : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, press_at, press_at, t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
      }
    }
    // The window system asks for the whole window again with nothing changed: the frame the
    // window holds is sent again as it is, not drawn once more.
    if (step == 4) {
      frames_before_paint = trace.count();
      QPaintEvent paint(QRect(QPoint(0, 0), w->size()));
      QCoreApplication::sendEvent(w, &paint);
      QExposeEvent expose(QRegion(QRect(QPoint(0, 0), w->size())));
      QCoreApplication::sendEvent(w, &expose);
    }
    if (step == 5) repaint_drew = trace.count() != frames_before_paint;
    if (step == 5) painted_over_ok = check_painted_over(*w, press_at);
    if (step == 5) icon_ok = check_icon(*w, icon);
    // Two notches of the wheel over the list, a frame apart: the second frame moves the pixels
    // the first one drew, and the display must be sent those too.
    if (step == 6 || step == 7) {
      QWheelEvent e(wheel_at, w->mapToGlobal(wheel_at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(w, &e);
    }
    if (step == 9) scrolled_ok = check_painted_over(*w, press_at, wheel_at, 2);
    if (step == 10) w->close();
  });
  driver.start(100);
  QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
  Settings s;
  s.title = "window check";
  s.size = {640, 480};
  s.min_size = {320, 240};
  s.icon = ImageHandle::from_bytes(png_of(icon));
  Task boot = Task::batch({Task::native_handle([](NativeHandle h) { return Msg(App::Message(h)); }),
                           Task::window_mode([](WindowMode m) { return Msg(App::Message(m)); })});
  std::string err = run(s, program_of(app), std::move(boot));
  const bool first_ahead = !trace.lines.empty() && trace.lines[0].find(", buffer made ahead") != std::string::npos;

  // A window whose size changes before its first frame (made fullscreen by the program's first
  // task, before it is shown) draws that frame whole on a buffer of its new size.
  const std::size_t frames_before_fullscreen = std::size_t(trace.count());
  App fullscreen_app;
  bool fullscreen_ok = false;
  QTimer fullscreen_driver;
  QObject::connect(&fullscreen_driver, &QTimer::timeout, [&] {
    auto windows = QGuiApplication::topLevelWindows();
    if (windows.isEmpty()) return;
    QWindow* w = windows.front();
    if (!w->isExposed() || std::size_t(trace.count()) == frames_before_fullscreen) return;
    fullscreen_ok = w->size() == w->screen()->size() &&
                    shows_whole_frame(*w, false, {}, "fullscreen before the first frame", "window_check_fullscreen.png");
    w->close();
  });
  fullscreen_driver.start(100);
  Settings fs = s;
  fs.icon = {};
  const std::string fullscreen_err =
      run(fs, program_of(fullscreen_app), Task::window(WindowAction{.kind = WindowAction::Kind::SetMode, .mode = WindowMode::Fullscreen}));
  fullscreen_driver.stop();
  const bool fullscreen_not_ahead = trace.lines.size() > frames_before_fullscreen &&
                                    trace.lines[frames_before_fullscreen].find(", buffer made ahead") == std::string::npos;
  bool resized = std::any_of(app.sizes.begin(), app.sizes.end(), [](Size z) { return z.width == 700 && z.height == 500; });
  std::printf("error='%s' views=%d resized=%d closed=%d opened=%d handle=%s:%llu windowed=%d\n", err.c_str(),
              app.views, int(resized), int(app.closed), int(app.opened), app.handle.kind.c_str(),
              (unsigned long long)app.handle.id, int(app.mode == WindowMode::Windowed));
  std::printf("painted over=%d scrolled=%d icon=%d frames=%d repaint drew=%d\n", int(painted_over_ok), int(scrolled_ok),
              int(icon_ok), trace.count(), int(repaint_drew));
  std::printf("first frame whole=%d on the buffer made ahead=%d; fullscreen first frame whole=%d on a new buffer=%d error='%s'\n",
              int(first_ok), int(first_ahead), int(fullscreen_ok), int(fullscreen_not_ahead), fullscreen_err.c_str());
  bool ok = first_ok && first_ahead && fullscreen_ok && fullscreen_not_ahead && fullscreen_err.empty() && painted_over_ok && scrolled_ok && icon_ok && !repaint_drew && trace.frames > 3 && err.empty() && app.views >= 1 && resized && app.closed && app.opened && !app.handle.kind.empty() &&
            app.handle.id != 0 && app.mode == WindowMode::Windowed;
  return ok ? 0 : 1;
}
