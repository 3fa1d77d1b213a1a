// A bare Qt raster window of the main window's size that quits after its first frame: the floor
// that the program's own first frame is measured against (first_frame.sh).
#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

namespace {

class BareWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), height()), QColor(250, 250, 250));
    if (!drawn_) {
      drawn_ = true;
      QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }
  }

 private:
  bool drawn_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  BareWindow w;
  w.resize(1440, 900);
  w.show();
  return QGuiApplication::exec();
}
