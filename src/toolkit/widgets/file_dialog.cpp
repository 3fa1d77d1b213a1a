#include "toolkit/widgets/file_dialog.hpp"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

#include "toolkit/widgets/file_dialog_words.hpp"
#include "toolkit/runtime/runtime_impl.hpp"

namespace veknative::toolkit {

namespace detail {

QString file_dialog_program() { return QCoreApplication::applicationDirPath() + "/veknative-file-dialog"; }

QStringList file_dialog_arguments(Task::DialogKind kind, const FileDialogOptions& options, std::uintptr_t parent) {
  namespace words = file_dialog_words;
  const char* name = words::kOpenFile;
  switch (kind) {
    case Task::DialogKind::OpenFile: name = words::kOpenFile; break;
    case Task::DialogKind::OpenFiles: name = words::kOpenFiles; break;
    case Task::DialogKind::Folder: name = words::kFolder; break;
    case Task::DialogKind::Save: name = words::kSave; break;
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
  const QString program = detail::file_dialog_program();
  // One answer: the chosen paths (none when cancelled), or why no dialog came up.
  const auto failed = [this, a, f = d.f, on_error = d.on_error, program](const QString& why) {
    qWarning("the file dialog %s: %s", qPrintable(program), qPrintable(why));
    deliver(a->apply(on_error ? on_error(why.toStdString()) : f({})));
  };
  QObject::connect(process, &QProcess::finished, receiver.get(),
                   [this, a, f = d.f, failed, process](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if (status != QProcess::NormalExit) return failed(QStringLiteral("it stopped unexpectedly"));
                     if (code == 0) return deliver(a->apply(f(detail::chosen_paths(process->readAllStandardOutput()))));
                     if (code == file_dialog_words::kCancelled) return deliver(a->apply(f({})));
                     failed(QStringLiteral("it ended with code %1").arg(code));
                   });
  QObject::connect(process, &QProcess::errorOccurred, receiver.get(), [failed, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;  // a started dialog answers through `finished`
    process->deleteLater();
    failed(QStringLiteral("cannot start it: %1").arg(process->errorString()));
  });
  process->start(program, detail::file_dialog_arguments(d.kind, d.options, parent));
}

}  // namespace veknative::toolkit
