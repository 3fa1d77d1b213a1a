#include "toolkit/file_dialog.hpp"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

#include "toolkit/runtime_impl.hpp"

namespace veknative::toolkit {

namespace detail {

QString file_dialog_program() { return QCoreApplication::applicationDirPath() + "/veknative-file-dialog"; }

QStringList file_dialog_arguments(Task::DialogKind kind, const FileDialogOptions& options, std::uintptr_t parent) {
  const char* name = "open-file";
  switch (kind) {
    case Task::DialogKind::OpenFile: name = "open-file"; break;
    case Task::DialogKind::OpenFiles: name = "open-files"; break;
    case Task::DialogKind::Folder: name = "folder"; break;
    case Task::DialogKind::Save: name = "save"; break;
  }
  QStringList args{"--kind", name};
  const auto add = [&](const char* key, const std::string& value) {
    if (!value.empty()) args << key << QString::fromStdString(value);
  };
  add("--title", options.title);
  add("--folder", options.start_folder);
  if (kind == Task::DialogKind::Save) add("--name", options.suggested_name);
  for (const auto& filter : options.filters) add("--filter", filter);
  if (parent != 0) args << "--parent" << QString::number(static_cast<qulonglong>(parent));
  return args;
}

std::vector<std::string> chosen_paths(const QByteArray& output) {
  std::vector<std::string> paths;
  qsizetype from = 0;
  for (qsizetype end = output.indexOf('\0'); end >= 0; end = output.indexOf('\0', from)) {
    if (end > from) paths.emplace_back(output.constData() + from, static_cast<std::size_t>(end - from));
    from = end + 1;
  }
  return paths;
}

}  // namespace detail

void Runtime::Impl::open_dialog(const std::shared_ptr<const Task::Action>& a, const act::Dialog& d) {
  auto* process = new QProcess(receiver.get());
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  std::uintptr_t parent = 0;
  if (host)
    if (const NativeHandle h = host->native_handle(); h.kind == "xcb") parent = h.id;
  const auto f = d.f;
  const QString program = detail::file_dialog_program();
  // One answer: the chosen paths, or none when the dialog was cancelled or could not be shown.
  QObject::connect(process, &QProcess::finished, receiver.get(), [this, a, f, process, program](int code, QProcess::ExitStatus status) {
    std::vector<std::string> paths;
    if (status == QProcess::NormalExit && code == 0) paths = detail::chosen_paths(process->readAllStandardOutput());
    else if (status != QProcess::NormalExit || code != 1)
      qWarning("the file dialog %s ended with %s", qPrintable(program),
               status == QProcess::NormalExit ? qPrintable(QStringLiteral("code %1").arg(code)) : "a crash");
    process->deleteLater();
    deliver(a->apply(f(std::move(paths))));
  });
  QObject::connect(process, &QProcess::errorOccurred, receiver.get(), [this, a, f, process, program](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;  // a started dialog answers through `finished`
    qWarning("cannot start the file dialog %s: %s", qPrintable(program), qPrintable(process->errorString()));
    process->deleteLater();
    deliver(a->apply(f({})));
  });
  process->start(program, detail::file_dialog_arguments(d.kind, d.options, parent));
}

}  // namespace veknative::toolkit
