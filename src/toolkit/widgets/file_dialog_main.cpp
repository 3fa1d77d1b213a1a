// veknative-file-dialog: the native file dialog in a process of its own. The window runs on
// QtGui alone; the widget library a QFileDialog needs (and its application object, styles and
// palettes: some 2.6 MB resident) is then mapped only while a dialog is open, in this process.
//
//   veknative-file-dialog --kind open-file|open-files|folder|save [--title T] [--folder DIR]
//                         [--name FILE] [--filter "Images (*.png *.jpg)"]... [--parent XID]
//
// Writes each chosen path followed by a NUL byte to standard output and exits 0; exits 1 when
// the dialog was cancelled, 2 on arguments it does not know. `--parent` is the window the dialog
// belongs to (kept above it by the window manager).
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QWindow>

#include "toolkit/widgets/file_dialog_words.hpp"

int main(int argc, char** argv) {
  namespace words = veknative::toolkit::file_dialog_words;
  // The arguments are read here and Qt sees none of them: it would take "--title" for its own.
  QString kind, title, folder, name;
  QStringList filters;
  WId parent = 0;
  for (int i = 1; i < argc; ++i) {
    const char* key = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "veknative-file-dialog: %s needs a value\n", key);
      return words::kBadArguments;
    }
    const QString value = QString::fromUtf8(argv[++i]);
    const auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
    if (is("--kind"))
      kind = value;
    else if (is("--title"))
      title = value;
    else if (is("--folder"))
      folder = value;
    else if (is("--name"))
      name = value;
    else if (is("--filter"))
      filters << value;
    else if (is("--parent"))
      parent = static_cast<WId>(value.toULongLong());
    else {
      std::fprintf(stderr, "veknative-file-dialog: unknown argument %s\n", key);
      return words::kBadArguments;
    }
  }
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  QFileDialog dialog(nullptr, title, folder);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (kind == words::kOpenFile) {
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else if (kind == words::kOpenFiles) {
    dialog.setFileMode(QFileDialog::ExistingFiles);
  } else if (kind == words::kFolder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else if (kind == words::kSave) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!name.isEmpty()) dialog.selectFile(name);
  } else {
    std::fprintf(stderr, "veknative-file-dialog: --kind is one of open-file, open-files, folder, save\n");
    return words::kBadArguments;
  }
  if (parent != 0) {
    dialog.winId();  // the dialog's own window, so that it can name its parent
    if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(QWindow::fromWinId(parent));
  }
  if (dialog.exec() != QDialog::Accepted) return words::kCancelled;
  for (const QString& path : dialog.selectedFiles()) {
    const QByteArray bytes = path.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\0', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
