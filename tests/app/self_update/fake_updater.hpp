// An updater port that answers at once from what the test set and records what it was asked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/services.hpp"

namespace veknative::app::testing {

class FakeUpdater : public Updater {
 public:
  bool automatic = true;
  Result<UpdateCheck, UpdateError> answer = UpdateCheck{};
  std::vector<UpdateProgress> progress_reports;               // sent by every download
  std::optional<Result<std::filesystem::path>> download_answer;  // none: the download never ends
  Status helper_answer;
  Status reveal_answer;
  Status browser_answer;
  // The download refusal the port reads as "not the release's file"; empty: none.
  std::string not_the_release_error;

  int checks = 0;
  std::vector<UpdateRelease> downloads;
  std::vector<std::pair<UpdateUsage, std::string>> tracked;
  std::vector<std::pair<std::filesystem::path, std::uint32_t>> helpers;  // installer, pid
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> opened;

  bool automatic_check() const override { return automatic; }
  std::string current_version() const override { return "0.2.54"; }
  void check(const UpdaterSettings&, CheckDone done) override {
    ++checks;
    done(answer);
  }
  void download(const UpdaterSettings&, const UpdateRelease& release, ProgressSink progress, DownloadDone done) override {
    downloads.push_back(release);
    for (const auto& p : progress_reports) progress(p);
    if (download_answer) done(*download_answer);
  }
  bool not_the_release(const std::string& error) const override {
    return !not_the_release_error.empty() && error == not_the_release_error;
  }
  void track(const UpdaterSettings&, UpdateUsage event, const std::string& version_id) override {
    tracked.emplace_back(event, version_id);
  }
  Status launch_helper(const std::filesystem::path& installer, std::uint32_t pid,
                       const std::optional<std::filesystem::path>&) override {
    helpers.emplace_back(installer, pid);
    return helper_answer;
  }
  Status reveal(const std::filesystem::path& path) override {
    revealed.push_back(path);
    return reveal_answer;
  }
  Status open_url(const std::string& url) override {
    opened.push_back(url);
    return browser_answer;
  }
  std::uint32_t process_id() const override { return 4242; }
};

}  // namespace veknative::app::testing
