// A bare Qt raster window of the main window's size: the floor the program is measured against.
// Without arguments it quits after its first frame (first_frame.sh). `--stay` keeps it open and
// still (idle_cpu.sh); `--spin N` keeps it open and repaints N squares of 14 px, each in a colour
// that turns with the time, 30 times a second, as the program's spinners are repainted: the cost
// of presenting that many small rectangles at that rate, with nothing else drawn.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

namespace {

QRect square(int i) { return {40, 260 + 26 * i, 14, 14}; }

class BareWindow : public QRasterWindow {
 public:
  BareWindow(bool stay, int spinners) : stay_(stay), spinners_(spinners) {
    if (spinners_ > 0) {
      timer_.setTimerType(Qt::PreciseTimer);
      QObject::connect(&timer_, &QTimer::timeout, [this] {
        for (int i = 0; i < spinners_; ++i) update(square(i));
      });
      timer_.start(33);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!drawn_) p.fillRect(QRect(0, 0, width(), height()), QColor(250, 250, 250));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    for (int i = 0; i < spinners_; ++i) p.fillRect(square(i), QColor::fromHsv(int(ms / 4 % 360), 160, 200));
    if (!drawn_) {
      drawn_ = true;
      if (!stay_ && spinners_ == 0) QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }
  }

 private:
  bool stay_;
  int spinners_;
  bool drawn_ = false;
  QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  bool stay = false;
  int spinners = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stay") == 0) stay = true;
    if (std::strcmp(argv[i], "--spin") == 0 && i + 1 < argc) spinners = std::max(0, std::atoi(argv[++i]));
  }
  BareWindow w(stay, spinners);
  w.resize(1440, 900);
  w.show();
  return QGuiApplication::exec();
}
