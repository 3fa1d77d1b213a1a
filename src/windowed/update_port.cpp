#include "windowed/update_port.hpp"

#include <unistd.h>

#include "base/log.hpp"
#include "platform/open_url.hpp"
#include "self_update/helper.hpp"
#include "self_update/service.hpp"

namespace veknative::windowed {

namespace {

app::ReleaseMode app_mode(self_update::ReleaseMode mode) {
  switch (mode) {
    case self_update::ReleaseMode::Notify: return app::ReleaseMode::Notify;
    case self_update::ReleaseMode::Voluntary: return app::ReleaseMode::Voluntary;
    case self_update::ReleaseMode::Force: return app::ReleaseMode::Force;
  }
  return app::ReleaseMode::Unknown;
}

app::UpdateRelease app_release(const self_update::ManifestRelease& r) {
  app::UpdateRelease out;
  out.version = r.version;
  out.version_id = r.version_id;
  out.download_url = r.download_url;
  out.changelog = r.changelog;
  out.size = r.size;
  out.mode = app_mode(r.mode);
  out.verifiable = r.sha256.has_value();  // the reader keeps only well-formed digests
  return out;
}

// The App's settings over the environment's: the command line's values win, then the overrides
// the program entry recorded, then VEK_UPDATE_* and the defaults.
self_update::UpdateSettings service_settings(const app::UpdaterSettings& s) {
  const self_update::StoredOverrides o = self_update::update_overrides();
  self_update::UpdateOptions options;
  options.server = s.update_server.empty() ? std::nullopt : std::optional<std::string>(s.update_server);
  options.channel = s.update_channel;
  options.source = s.update_source ? s.update_source : o.source;
  options.manifest = s.update_manifest ? s.update_manifest : o.manifest;
  return self_update::update_settings_from(options);
}

class SystemUpdater : public app::Updater {
 public:
  bool automatic_check() const override {
    return self_update::update_settings_for_gui(std::nullopt, std::nullopt).auto_check;
  }
  std::string default_update_server() const override {
    return self_update::update_settings_for_gui(std::nullopt, std::nullopt).server;
  }
  std::string current_version() const override { return std::string(self_update::kClientVersion); }

  void check(const app::UpdaterSettings& settings, CheckDone done) override {
    const self_update::UpdateSettings s = service_settings(settings);
    if (self_update::update_server_unset(s))
      return done(err(app::UpdateError{"no update server is configured for this build", true}));
    service_.check(s, [done = std::move(done)](self_update::CheckResult result) {
      if (!result) return done(err(app::UpdateError{result.error().text()}));
      app::UpdateCheck check;
      check.check_interval_secs = result.value().check_interval_secs;
      if (result.value().release) check.release = app_release(*result.value().release);
      done(std::move(check));
    });
  }

  void download(const app::UpdaterSettings& settings, const app::UpdateRelease& release, ProgressSink progress,
                DownloadDone done) override {
    const self_update::UpdateSettings s = service_settings(settings);
    self_update::InstallerDownload request;
    request.download_url = release.download_url;
    request.version = release.version;
    request.platform = s.platform;
    request.ca_file = s.ca_file;
    service_.download(
        std::move(request),
        [progress = std::move(progress)](const self_update::InstallerProgress& p) {
          progress(app::UpdateProgress{p.written, p.total});
        },
        [done = std::move(done)](self_update::UpdateService::DownloadResult result) {
          if (!result) return done(err(std::move(result).error()));
          done(std::move(result).value());
        });
  }

  bool not_the_release(const std::string& error) const override {
    return self_update::installer_not_the_release(error);
  }

  void track(const app::UpdaterSettings& settings, app::UpdateUsage event, const std::string& version_id) override {
    service_.track(service_settings(settings),
                   event == app::UpdateUsage::Download ? self_update::UpdateUsageEvent::Download
                                                       : self_update::UpdateUsageEvent::Install,
                   version_id);
  }

  Status launch_helper(const std::filesystem::path& installer, std::uint32_t wait_pid,
                       const std::optional<std::filesystem::path>& executable) override {
    auto launched = VEK_TRY(self_update::launch_update_helper(installer, wait_pid, executable));
    base::logger("VEKNative::windowed")->info("update helper started: {}", launched.script.string());
    return {};
  }
  Status reveal(const std::filesystem::path& path) override { return self_update::reveal_in_file_manager(path); }
  Status open_url(const std::string& url) override { return platform::open_url(url); }
  std::optional<std::filesystem::path> executable() const override { return self_update::current_executable(); }
  std::uint32_t process_id() const override { return static_cast<std::uint32_t>(::getpid()); }
  void request_stop() override { service_.request_stop(); }

 private:
  self_update::UpdateService service_;
};

}  // namespace

std::shared_ptr<app::Updater> make_system_updater() { return std::make_shared<SystemUpdater>(); }

}  // namespace veknative::windowed
