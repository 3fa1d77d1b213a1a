#include "self_update/service.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include "net/service_thread.hpp"

namespace veknative::self_update {

struct UpdateService::Impl {
  // Set before the thread is stopped: a running download polls it and gives up.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;  // guards the thread's start against the stop
  std::optional<net::ServiceThread> thread;

  void post(std::function<void()> job) {
    std::lock_guard lock(mutex);
    if (stopping->load()) return;
    if (!thread) thread.emplace("vek-update");
    thread->post(std::move(job));
  }
};

UpdateService::UpdateService() : impl_(std::make_unique<Impl>()) {}

UpdateService::~UpdateService() {
  request_stop();
  // No thread starts once stopping is set, so the join holds no lock: a job that asks for another
  // meanwhile has it dropped instead of waiting on the join.
  if (impl_->thread) impl_->thread->stop();
}

void UpdateService::request_stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->stopping->store(true);
  if (impl_->thread) impl_->thread->request_stop();
}

void UpdateService::check(UpdateSettings settings, std::function<void(CheckResult)> done) {
  impl_->post([settings = std::move(settings), done = std::move(done), stopping = impl_->stopping] {
    done(check_for_update(settings, unix_seconds_now(), [stopping] { return stopping->load(); }));
  });
}

void UpdateService::download(InstallerDownload request, std::function<void(const InstallerProgress&)> progress,
                             std::function<void(DownloadResult)> done) {
  request.abort = [stopping = impl_->stopping, own = std::move(request.abort)] {
    return stopping->load() || (own && own());
  };
  impl_->post([request = std::move(request), progress = std::move(progress), done = std::move(done)] {
    done(download_installer(request, progress));
  });
}

void UpdateService::track(UpdateSettings settings, UpdateUsageEvent event, std::string version_id) {
  impl_->post([settings = std::move(settings), event, version_id = std::move(version_id)] {
    track_update_event(settings, event, version_id);
  });
}

}  // namespace veknative::self_update
