// The exchange folder's watch: an inotify descriptor waited on by a service thread.
#include "phone_preview/exchange_watch.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <fmt/format.h>

#include "net/service_thread.hpp"
#include "platform/folder_watch.hpp"
#include "phone_preview/files.hpp"

namespace veknative::phone_preview {

namespace asio = boost::asio;

constexpr std::size_t kMaxWaiting = 64;

bool phone_side_change(std::string_view name, bool gone) {
  static constexpr std::array<std::string_view, 8> kNames{
      "watch.json",       "target-request.json", "control-request.json", "control.json",
      "web-request.json", "display.json",        "preview.json",         "input"};
  // The window takes the requests itself: one leaving the folder is the window's own doing.
  static constexpr std::array<std::string_view, 3> kRequests{"target-request.json", "control-request.json",
                                                             "web-request.json"};
  // An overflowed queue (no name) may have hidden any of them.
  if (name.empty()) return true;
  if (gone && std::find(kRequests.begin(), kRequests.end(), name) != kRequests.end()) return false;
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

struct ExchangeWatch::Impl {
  explicit Impl(platform::FolderWatch w)
      : folder(std::move(w)),
        channel(base::make_channel<std::string>()),
        changes(std::make_shared<base::Receiver<std::string>>(std::move(channel.second))),
        folder_fd(thread.context(), folder.fd()) {}

  ~Impl() {
    thread.stop();
    folder_fd.release();  // the folder watch closes its own descriptor
  }

  void wait_folder() {
    folder_fd.async_wait(asio::posix::descriptor_base::wait_read, [this](boost::system::error_code ec) {
      if (ec) return;
      // While the preview is off nobody takes the names: a few waiting tell as much as many.
      for (auto& [name, gone] : folder.take_changed())
        if (phone_side_change(name, gone) && changes->size() < kMaxWaiting) tx.send(std::move(name));
      wait_folder();
    });
  }

  net::ServiceThread thread{"vek-preview-x"};
  platform::FolderWatch folder;
  std::pair<base::Sender<std::string>, base::Receiver<std::string>> channel;
  std::shared_ptr<base::Receiver<std::string>> changes;
  base::Sender<std::string>& tx = channel.first;
  asio::posix::stream_descriptor folder_fd;
};

ExchangeWatch::ExchangeWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ExchangeWatch::~ExchangeWatch() {
  if (impl_) impl_->tx.close();
}

Result<std::unique_ptr<ExchangeWatch>> ExchangeWatch::start(const std::filesystem::path& dir) {
  VEK_TRY(create_exchange_dir(dir));
  auto watch = platform::FolderWatch::open(dir);
  if (!watch) return err(fmt::format("watch {}: {}", dir.string(), std::strerror(watch.error())));
  auto impl = std::make_unique<Impl>(std::move(*watch));
  Impl* raw = impl.get();
  raw->thread.post([raw] { raw->wait_folder(); });
  return std::unique_ptr<ExchangeWatch>(new ExchangeWatch(std::move(impl)));
}

const std::shared_ptr<base::Receiver<std::string>>& ExchangeWatch::changes() const { return impl_->changes; }

bool ExchangeWatch::drain() {
  bool any = false;
  while (impl_->changes->try_recv()) any = true;
  return any;
}

}  // namespace veknative::phone_preview
