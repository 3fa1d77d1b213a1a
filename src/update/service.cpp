#include "update/service.hpp"

#include <atomic>

#include "net/service_thread.hpp"

namespace veknative::update {

struct UpdateService::Impl {
  // Set before the thread is stopped: a running download polls it and gives up.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
  net::ServiceThread thread{"vek-update"};
};

UpdateService::UpdateService() : impl_(std::make_unique<Impl>()) {}

UpdateService::~UpdateService() {
  request_stop();
  impl_->thread.stop();
}

void UpdateService::request_stop() {
  impl_->stopping->store(true);
  impl_->thread.request_stop();
}

void UpdateService::check(UpdateSettings settings, std::function<void(CheckResult)> done) {
  impl_->thread.post([settings = std::move(settings), done = std::move(done), stopping = impl_->stopping] {
    done(check_for_update(settings, unix_seconds_now(), [stopping] { return stopping->load(); }));
  });
}

void UpdateService::download(InstallerDownload request, std::function<void(const InstallerProgress&)> progress,
                             std::function<void(DownloadResult)> done) {
  request.abort = [stopping = impl_->stopping, own = std::move(request.abort)] {
    return stopping->load() || (own && own());
  };
  impl_->thread.post([request = std::move(request), progress = std::move(progress), done = std::move(done)] {
    done(download_installer(request, progress));
  });
}

void UpdateService::track(UpdateSettings settings, UpdateUsageEvent event, std::string version_id) {
  impl_->thread.post([settings = std::move(settings), event, version_id = std::move(version_id)] {
    track_update_event(settings, event, version_id);
  });
}

}  // namespace veknative::update
