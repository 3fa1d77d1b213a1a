// The update service: one thread that runs the checks, installer downloads and usage reports of
// the window, in the order asked, and answers each through its callable on that thread. The
// thread starts with the first job: the first check comes seconds after the window is up, and a
// window that never checks has no thread for it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "self_update/check.hpp"
#include "self_update/download.hpp"
#include "self_update/policy.hpp"

namespace veknative::self_update {

class UpdateService {
 public:
  using DownloadResult = Result<std::filesystem::path, std::string>;
  // Starts no thread yet: the first check, download or report does, and throws
  // std::system_error when it cannot start.
  UpdateService();
  // Abandons a running check or download (a partial file is removed), drops the jobs not yet
  // started and joins the thread.
  ~UpdateService();
  // The same without the join: the running job is told to give up and the thread to end; the
  // destructor joins it. Jobs asked for after it are dropped, as are those not yet started.
  void request_stop();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  void check(UpdateSettings settings, std::function<void(CheckResult)> done);
  void download(InstallerDownload request, std::function<void(const InstallerProgress&)> progress,
                std::function<void(DownloadResult)> done);
  void track(UpdateSettings settings, UpdateUsageEvent event, std::string version_id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::self_update
