// The window shell: a raster or OpenGL window around one runtime, chosen at start-up.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QInputMethod>
#include <QOpenGLContext>
#include <QOpenGLWindow>
#include <QBackingStore>
#include <QPainter>
#include <QPixmap>
#include <QWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "toolkit/render/render_info.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text.hpp"
#include "vek/sys/huge_pages.hpp"

namespace veknative::toolkit {

namespace {

// A logout or a desktop's "end process" (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP)
// end the program as its Quit does: the event loop returns, and what the program started (a Host
// it launched, with that Host's children) is released on the way out instead of being left
// running. The handler only writes a byte; the loop reads it and quits.
int end_signal_pipe[2] = {-1, -1};

void on_end_signal(int) {
  const char byte = 1;
  if (end_signal_pipe[1] >= 0) (void)!::write(end_signal_pipe[1], &byte, 1);
}

// Installs the handlers and the loop's reader once; `quit` runs on the GUI thread.
void end_on_signals(std::function<void()> quit) {
  static QSocketNotifier* notifier = nullptr;
  static std::function<void()> quit_now;
  quit_now = std::move(quit);
  if (notifier) return;
  if (::pipe2(end_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier = new QSocketNotifier(end_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char bytes[16];
    while (::read(end_signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (quit_now) quit_now();
  });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

// The window's icon as Qt holds it: its pixels are decoded when Qt asks for them (to hand them to
// the window system, which keeps its own copy) and not kept. Held as a picture by the window, a
// 256 px icon is a quarter of a megabyte of the window at rest.
class IconOnAsk final : public QIconEngine {
 public:
  // The icon of the handle's picture, `first` (its picture decoded); a null icon when it does not
  // decode.
  static QIcon of(const ImageHandle& image, QImage first) {
    auto engine = std::make_unique<IconOnAsk>(image, std::move(first));
    if (engine->isNull()) return {};
    return QIcon(engine.release());
  }
  IconOnAsk(ImageHandle image, QImage first)
      : image_(std::move(image)), size_(first.size()), first_(std::move(first)) {}
  QIconEngine* clone() const override { return new IconOnAsk(image_, {}, size_); }
  bool isNull() override { return size_.isEmpty(); }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {size_}; }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return size_.width() <= size.width() && size_.height() <= size.height() ? size_
                                                                            : size_.scaled(size, Qt::KeepAspectRatio);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    // The picture decoded to learn the size serves the first ask.
    QImage img = first_.isNull() ? image_.decoded() : std::exchange(first_, QImage());
    if (img.isNull()) return {};
    if (img.size() != size && !size.isEmpty()) img = img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(std::move(img));
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

 private:
  IconOnAsk(ImageHandle image, QImage, QSize size) : image_(std::move(image)), size_(size) {}
  ImageHandle image_;
  QSize size_;
  QImage first_;
};

Qt::CursorShape qt_cursor(CursorShape s) {
  switch (s) {
    case CursorShape::Pointer: return Qt::PointingHandCursor;
    case CursorShape::Text: return Qt::IBeamCursor;
    case CursorShape::ResizeHorizontal: return Qt::SizeHorCursor;
    case CursorShape::ResizeVertical: return Qt::SizeVerCursor;
    case CursorShape::ResizeDiagonalDown: return Qt::SizeFDiagCursor;
    case CursorShape::ResizeDiagonalUp: return Qt::SizeBDiagCursor;
    case CursorShape::Grab: return Qt::OpenHandCursor;
    case CursorShape::Grabbing: return Qt::ClosedHandCursor;
    case CursorShape::Crosshair: return Qt::CrossCursor;
    case CursorShape::NotAllowed: return Qt::ForbiddenCursor;
    default: return Qt::ArrowCursor;
  }
}

Qt::Edges qt_edges(ResizeEdge e) {
  switch (e) {
    case ResizeEdge::North: return Qt::TopEdge;
    case ResizeEdge::South: return Qt::BottomEdge;
    case ResizeEdge::East: return Qt::RightEdge;
    case ResizeEdge::West: return Qt::LeftEdge;
    case ResizeEdge::NorthEast: return Qt::TopEdge | Qt::RightEdge;
    case ResizeEdge::NorthWest: return Qt::TopEdge | Qt::LeftEdge;
    case ResizeEdge::SouthEast: return Qt::BottomEdge | Qt::RightEdge;
    case ResizeEdge::SouthWest: return Qt::BottomEdge | Qt::LeftEdge;
  }
  return Qt::BottomEdge;
}

template <class Base>
class ShellWindow final : public Base, public WindowHost {
 public:
  explicit ShellWindow(Program program) : runtime_(std::move(program), this) {}

  Runtime& runtime() { return runtime_; }

  void request_update() override {
    sync_title();
    this->update();
  }
  void request_update_rect(const Rect& r) override {
    const int x0 = static_cast<int>(std::floor(r.x)) - 1, y0 = static_cast<int>(std::floor(r.y)) - 1;
    const int x1 = static_cast<int>(std::ceil(r.right())) + 1, y1 = static_cast<int>(std::ceil(r.bottom())) + 1;
    this->update(QRect(x0, y0, x1 - x0, y1 - y0));
  }
  void set_cursor(CursorShape s) override { this->setCursor(QCursor(qt_cursor(s))); }
  void input_method_changed() override {
    if (QGuiApplication::focusObject() != this->focusObject()) {
      // Qt re-reads focusObject() on focus changes only; nudge it when an input gains focus.
      QWindow* w = this;
      emit w->focusObjectChanged(this->focusObject());
    }
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
  }
  void exit() override {
    this->close();
    QCoreApplication::quit();
  }
  void window_action(const WindowAction& a) override {
    switch (a.kind) {
      case WindowAction::Kind::Drag: this->startSystemMove(); break;
      case WindowAction::Kind::Resize: this->startSystemResize(qt_edges(a.edge)); break;
      case WindowAction::Kind::Minimize: this->showMinimized(); break;
      case WindowAction::Kind::ToggleMaximize:
        if (this->windowStates() & Qt::WindowMaximized) {
          this->showNormal();
        } else {
          this->showMaximized();
        }
        break;
      case WindowAction::Kind::Close: this->close(); break;
      case WindowAction::Kind::SetMinSize: this->setMinimumSize(QSize(int(a.size.width), int(a.size.height))); break;
      case WindowAction::Kind::SetMode:
        if (a.mode == WindowMode::Fullscreen) {
          enter_fullscreen();
        } else {
          this->showNormal();
          // Where no window manager keeps it, the windowed size comes back from here.
          if (windowed_geometry_.isValid()) this->setGeometry(windowed_geometry_);
        }
        break;
      case WindowAction::Kind::SetIcon:
        held_icon_ = QIcon();  // the program's own icon wins over the one held from the start
        if (QIcon icon = IconOnAsk::of(a.icon, a.icon.decoded()); !icon.isNull()) this->setIcon(icon);
        break;
      case WindowAction::Kind::SetTitle: this->setTitle(to_qstring(a.title)); break;
      default: break;
    }
  }

  // Fullscreen on the monitor the window is on. The window is also given that monitor's whole
  // rectangle: a desktop without a window manager (a kiosk session, a bare X server) acts on no
  // fullscreen request, and with one the manager's own placement wins anyway.
  void enter_fullscreen() {
    if (!(this->windowStates() & Qt::WindowFullScreen)) windowed_geometry_ = this->geometry();
    if (QScreen* screen = this->screen()) this->setGeometry(screen->geometry());
    this->showFullScreen();
  }

  WindowMode mode() const override {
    return (this->windowStates() & Qt::WindowFullScreen) ? WindowMode::Fullscreen : WindowMode::Windowed;
  }
  NativeHandle native_handle() const override {
    return {from_qstring(QGuiApplication::platformName()), std::uintptr_t(this->winId()),
            float(this->devicePixelRatio())};
  }

  // The start's icon, held until the window system is given it (after the first frame).
  void hold_icon(QIcon icon) { held_icon_ = std::move(icon); }
  void give_held_icon() {
    if (!held_icon_.isNull()) this->setIcon(std::exchange(held_icon_, QIcon()));
  }

  QObject* focusObject() const override {
    if (runtime_.ime_enabled()) return runtime_.ime_object();
    return Base::focusObject();
  }

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::InputMethodQuery:
      case QEvent::InputMethod:
        if (runtime_.ime_enabled()) return QCoreApplication::sendEvent(runtime_.ime_object(), e);
        break;
      case QEvent::Close: runtime_.handle_qevent(e); return Base::event(e);
      case QEvent::Expose:
      case QEvent::ScreenChangeInternal:
        if (!this->isExposed() || e->type() == QEvent::ScreenChangeInternal) runtime_.surface_lost();
        sync_size();
        if (e->type() == QEvent::Expose && this->isExposed() && !opened_) {
          opened_ = true;
          runtime_.dispatch(ev::WindowOpened{{float(this->width()), float(this->height())}});
        }
        break;
      default:
        if (runtime_.handle_qevent(e)) {
          sync_title();
          return true;
        }
        break;
    }
    return Base::event(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    runtime_.surface_lost();
    sync_size();
    Base::resizeEvent(e);
  }
  void sync_size() { runtime_.resize({float(this->width()), float(this->height())}, float(this->devicePixelRatio())); }
  // The title is asked for after every change, like the view.
  void sync_title() {
    std::string t = runtime_.title();
    if (!t.empty() && t != title_) {
      title_ = t;
      this->setTitle(to_qstring(t));
    }
  }
  std::string title_;

  Runtime runtime_;
  QRect windowed_geometry_;
  QIcon held_icon_;
  bool opened_ = false;
};

// The raster window: a backing store that keeps the last frame, so a frame draws only what
// changed over it, and sends on to the display only the pixels it drew (the rest of the window
// there shows the last frame already). One with an alpha channel is cleared before each paint and
// is drawn whole.
class RasterShell : public QWindow {
 public:
  // Draws on the backing store; sets the device pixels drawn.
  std::function<void(QPainter&, bool, QRegion&)> paint;
  // Whether the frame drawn last is still the one the program would draw now.
  std::function<bool()> holds_current;

  RasterShell() : store_(this) { setSurfaceType(QSurface::RasterSurface); }

  void update() { update(QRect(QPoint(0, 0), size())); }
  void update(const QRect& r) {
    dirty_ += r;
    if (isExposed()) requestUpdate();
  }

  // Makes the window's buffer for its present size now, before it is shown, and has its pages
  // given beside what the window's thread does until the first paint (the first layout): a
  // window the window system then shows at that size draws its first frame on it.
  void make_buffer_ahead() {
    create();
    store_.resize(size());
    store_.beginPaint(QRegion());
    if (QPaintDevice* device = store_.paintDevice(); device && device->devType() == QInternal::Image) {
      const auto& image = static_cast<const QImage&>(*device);
      // Only asks the system for the pages, never writes them: the painter may draw all the while.
      given_ = vek::sys::PagesAhead(const_cast<uchar*>(image.constBits()), std::size_t(image.sizeInBytes()));
      given_data_ = image.constBits();
      given_scale_ = devicePixelRatio();
    }
    store_.endPaint();
  }
  // Whether the frame being drawn is drawn on the buffer made ahead.
  bool drawing_on_buffer_made_ahead() const { return drawing_ahead_; }

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::UpdateRequest:
        if (handle() && isExposed()) draw(std::exchange(dirty_, QRegion()), false);
        return true;
      case QEvent::Expose:
      case QEvent::Paint:
        // What the display showed of the window may be gone: all of it is sent again. The
        // backing store still holds the last frame drawn: while that is the frame the program
        // would draw now it is only sent again, not drawn once more.
        if (!isExposed()) return true;
        if (drawn_ && store_.size() == size() && dirty_.isEmpty() && holds_current && holds_current()) {
          store_.flush(QRect(QPoint(0, 0), size()));
          return true;
        }
        dirty_ = QRegion();  // drawn whole: what an update asked for before is drawn with it
        draw(QRect(QPoint(0, 0), size()), true);
        return true;
      default: return QWindow::event(e);
    }
  }

 private:
  // No more of the buffer's pages asked for; the helpers joined.
  void stop_giving() {
    given_ = vek::sys::PagesAhead();
    given_data_ = nullptr;
  }

  void draw(QRegion region, bool send_all) {
    // A buffer of another size or scale replaces the one made ahead: its pages are no longer
    // asked for before it goes.
    if (given_data_ && (store_.size() != size() || devicePixelRatio() != given_scale_)) stop_giving();
    if (store_.size() != size() || !drawn_) {
      // A new buffer, or the first frame on the one made ahead: drawn and sent whole.
      if (store_.size() != size()) store_.resize(size());
      region = QRect(QPoint(0, 0), size());
      send_all = true;
    }
    region &= QRect(QPoint(0, 0), size());
    if (region.isEmpty()) return;
    store_.beginPaint(region);
    QRegion drawn;
    QPaintDevice* device = store_.paintDevice();
    drawing_ahead_ = given_data_ && device && device->devType() == QInternal::Image &&
                     static_cast<const QImage&>(*device).constBits() == given_data_;
    if (device && paint) {
      QPainter p(device);
      paint(p, !format().hasAlpha(), drawn);
    }
    store_.endPaint();
    // The first frame has written every page: the helper has nothing left to give.
    stop_giving();
    drawing_ahead_ = false;
    drawn_ = true;
    if (send_all || format().hasAlpha()) {
      store_.flush(region);
      return;
    }
    store_.flush(region & logical(drawn, devicePixelRatio()));
  }
  // Device pixels in window coordinates, rounded out to whole ones.
  static QRegion logical(const QRegion& pixels, qreal scale) {
    if (scale == 1) return pixels;
    QRegion out;
    for (const QRect& r : pixels) {
      const int x0 = int(std::floor(r.left() / scale)), y0 = int(std::floor(r.top() / scale));
      const int x1 = int(std::ceil((r.right() + 1) / scale)), y1 = int(std::ceil((r.bottom() + 1) / scale));
      out += QRect(x0, y0, x1 - x0, y1 - y0);
    }
    return out;
  }

  QBackingStore store_;
  // The pages of the buffer made ahead, given until the first frame is drawn on it (declared
  // after the store: its helper is joined before the store's buffer goes).
  vek::sys::PagesAhead given_;
  const void* given_data_ = nullptr;  // the buffer whose pages are given, while they are
  qreal given_scale_ = 0;
  bool drawing_ahead_ = false;
  QRegion dirty_;
  bool drawn_ = false;  // the backing store holds a frame
};

// The OpenGL window's buffer holds nothing of the last frame: each is drawn whole.
class GlShell : public QOpenGLWindow {
 public:
  std::function<void(QPainter&, bool, QRegion&)> paint;

 protected:
  void paintGL() override {
    QPainter p(this);
    QRegion drawn;
    if (paint) paint(p, false, drawn);
  }
};

template <class Base>
std::string run_in(const Settings& s, Program program, Task boot) {
  // Start-up measurements: quit once the first frame, or the first frame showing the program's
  // main content, is drawn; and a line per frame drawn when traced.
  const bool exit_after_first = std::getenv(kExitAfterFirstFrameVariable) != nullptr;
  const bool exit_after_content = std::getenv(kExitAfterContentFrameVariable) != nullptr;
  const bool trace = std::getenv(kFrameTraceVariable) != nullptr;
  std::function<bool()> content_shown = exit_after_content || trace ? program.content_shown : nullptr;
  const auto started = std::chrono::steady_clock::now();
  // The icon's picture is decoded beside the first layout (the reader looks through the image
  // plugins first). Decoded here when no thread is to be had.
  std::future<QImage> icon_picture =
      std::async(std::launch::async | std::launch::deferred, [icon = s.icon] { return icon.decoded(); });
  std::function<void()> loop_ended = program.loop_ended;
  ShellWindow<Base> w(std::move(program));
  w.paint = [&w, exit_after_first, exit_after_content, content_shown = std::move(content_shown), trace, started,
             frames = std::uint64_t{0}, layouts_seen = std::uint64_t{0}, quitting = false,
             was_shown = false](QPainter& p, bool kept, QRegion& drawn) mutable {
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t steps0 = w.runtime().animation_frames_drawn();
    if (kept) {
      w.runtime().paint_over(p, &drawn);
    } else {
      w.runtime().paint(p);
    }
    ++frames;
    if (trace) {
      const auto t1 = std::chrono::steady_clock::now();
      // What the frame was: an animation step alone, or a frame of the view (and how many
      // layouts were done since the last frame, the view's rebuilds among them).
      const bool step = w.runtime().animation_frames_drawn() != steps0;
      // And whether the frame was drawn on the buffer made before the window was shown.
      bool ahead = false;
      if constexpr (std::is_same_v<Base, RasterShell>) ahead = w.drawing_on_buffer_made_ahead();
      std::fprintf(
          stderr, "ui-frame: %llu at %.1f ms, drew %.2f ms, %s, layouts %llu, kept steps %llu%s\n",
          static_cast<unsigned long long>(frames), std::chrono::duration<double, std::milli>(t1 - started).count(),
          std::chrono::duration<double, std::milli>(t1 - t0).count(), step ? "step" : "view",
          static_cast<unsigned long long>(w.runtime().layouts_done() - layouts_seen),
          static_cast<unsigned long long>(w.runtime().animation_steps_from_kept()), ahead ? ", buffer made ahead" : "");
      layouts_seen = w.runtime().layouts_done();
    }
    const bool shown = content_shown && content_shown();
    // When traced, the frames at which the main content came on screen and went from it (a
    // session chosen whose transcript has not come yet).
    if (trace && shown != was_shown)
      std::fprintf(stderr, "ui-content: %s at %.1f ms\n", shown ? "shown" : "gone",
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    was_shown = shown;
    if (!quitting && ((exit_after_first && frames == 1) || (exit_after_content && shown))) {
      quitting = true;
      QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }
    // A start-up measurement that quits here ends at its frame, without the work put after it.
    if (quitting) return;
    w.runtime().frame_presented();
    if (frames == 1) QTimer::singleShot(0, &w, [&w] { w.give_held_icon(); });
  };
  if constexpr (std::is_same_v<Base, RasterShell>) w.holds_current = [&w] { return !w.runtime().needs_redraw(); };
  if constexpr (std::is_same_v<Base, GlShell>) {
    QSurfaceFormat fmt = w.format();
    fmt.setSamples(4);
    w.setFormat(fmt);
  }
  w.setTitle(to_qstring(s.title));
  if (!s.decorations) w.setFlag(Qt::FramelessWindowHint, true);
  if (s.min_size.width > 0 || s.min_size.height > 0)
    w.setMinimumSize(QSize(int(s.min_size.width), int(s.min_size.height)));
  w.resize(std::max(1, int(s.size.width)), std::max(1, int(s.size.height)));
  if (s.position) {
    QPoint p(int(s.position->x), int(s.position->y));
    if (QScreen* screen = QGuiApplication::screenAt(p)) w.setScreen(screen);
    w.setPosition(p);
  }
  w.runtime().resize({float(w.width()), float(w.height())}, float(w.devicePixelRatio()));
  // The buffer's pages are given while the first layout is done (a window made fullscreen gets
  // the monitor's size, and its buffer, when shown).
  if constexpr (std::is_same_v<Base, RasterShell>) {
    if (!s.fullscreen) w.make_buffer_ahead();
  }
  w.runtime().start(std::move(boot));
  // Handing the window system the icon (a picture of up to 256 px, converted and copied to the
  // display) takes a millisecond or more: it follows the first frame, which does not show it, or
  // comes a second after the start for a window that draws none by then.
  w.hold_icon(IconOnAsk::of(s.icon, icon_picture.get()));
  QTimer::singleShot(1000, &w, [&w] { w.give_held_icon(); });
  end_on_signals([&w] { w.exit(); });
  if (s.fullscreen) {
    w.enter_fullscreen();
  } else {
    w.show();
  }
  QCoreApplication::exec();
  if (loop_ended) loop_ended();
  end_on_signals([] { QCoreApplication::quit(); });  // the window is gone: a later signal only ends the loop
  return {};
}

}  // namespace

std::string run(const Settings& settings, Program program, Task boot) {
  if (!QGuiApplication::instance()) return "the GUI application object is missing";
  ensure_fonts();
  QGuiApplication::setApplicationName(to_qstring(settings.app_id));
  QGuiApplication::setDesktopFileName(to_qstring(settings.app_id));
  QFont font(to_qstring(settings.default_font));
  font.setPixelSize(std::max(1, int(std::lround(settings.default_text_size))));
  if (!settings.antialiasing) font.setStyleStrategy(QFont::NoAntialias);
  QGuiApplication::setFont(font);
  if (choose_renderer_why(renderer_probe()).kind == RendererKind::Gl)
    return run_in<GlShell>(settings, std::move(program), std::move(boot));
  return run_in<RasterShell>(settings, std::move(program), std::move(boot));
}

}  // namespace veknative::toolkit
