#include "cast/store_watch.hpp"

#include <algorithm>
#include <chrono>
#include <list>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "cast/store_file.hpp"
#include "net/service_thread.hpp"
#include "platform/folder_watch.hpp"

namespace veknative::cast {

namespace asio = boost::asio;
namespace fs = std::filesystem;

struct StoreWatch::Impl {
  Impl(platform::FolderWatch w, std::vector<std::string> n)
      : folder(std::move(w)),
        names(std::move(n)),
        channel(base::make_channel<StoreChange>()),
        changes(std::make_shared<base::Receiver<StoreChange>>(std::move(channel.second))),
        folder_fd(thread.context(), folder.fd()),
        timer(thread.context()) {}

  ~Impl() {
    thread.stop();
    // The folder watch closes its own descriptor; the process descriptors are the stream's.
    folder_fd.release();
  }

  void wait_folder() {
    folder_fd.async_wait(asio::posix::descriptor_base::wait_read, [this](boost::system::error_code ec) {
      if (ec) return;
      std::vector<std::string> changed;
      for (auto& [name, gone] : folder.take_changed()) {
        // An overflowed queue (no name) may have hidden any store's change.
        if (name.empty()) {
          for (const auto& n : names) changed.push_back(n);
          continue;
        }
        if (std::find(names.begin(), names.end(), name) != names.end()) changed.push_back(std::move(name));
      }
      // A rename and the folder's other news come together: each store once per read.
      std::vector<std::string> once;
      for (auto& name : changed)
        if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(std::move(name));
      for (auto& name : once) tx.send(StoreChange{StoreChange::Kind::Store, std::move(name), 0});
      wait_folder();
    });
  }

  net::ServiceThread thread{"cast-watch"};
  platform::FolderWatch folder;
  std::vector<std::string> names;
  std::pair<base::Sender<StoreChange>, base::Receiver<StoreChange>> channel;
  std::shared_ptr<base::Receiver<StoreChange>> changes;
  base::Sender<StoreChange>& tx = channel.first;
  asio::posix::stream_descriptor folder_fd;
  std::list<asio::posix::stream_descriptor> processes;  // touched on the thread only
  asio::steady_timer timer;                             // touched on the thread only
};

StoreWatch::StoreWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StoreWatch::~StoreWatch() {
  if (impl_) impl_->tx.close();
}

Result<std::unique_ptr<StoreWatch>, Error> StoreWatch::start(const fs::path& folder, std::vector<std::string> names) {
  VEK_TRY(make_cast_folders(folder));
  auto watch = platform::FolderWatch::open(folder);
  if (!watch) return err(Error(fmt::format("watch {}: {}", folder.string(), os_error(watch.error()).full_text())));
  auto impl = std::make_unique<Impl>(std::move(*watch), std::move(names));
  Impl* raw = impl.get();
  raw->thread.post([raw] { raw->wait_folder(); });
  return std::unique_ptr<StoreWatch>(new StoreWatch(std::move(impl)));
}

const std::shared_ptr<base::Receiver<StoreChange>>& StoreWatch::changes() const { return impl_->changes; }

bool StoreWatch::watch_process_end(pid_t pid) {
  auto fd = platform::process_end_fd(pid);
  if (!fd) return false;
  Impl* raw = impl_.get();
  raw->thread.post([raw, pid, fd = *fd] {
    auto& d = raw->processes.emplace_back(raw->thread.context(), fd);
    auto at = std::prev(raw->processes.end());
    d.async_wait(asio::posix::descriptor_base::wait_read, [raw, pid, at](boost::system::error_code ec) {
      if (ec) return;
      raw->processes.erase(at);
      raw->tx.send(StoreChange{StoreChange::Kind::ProcessEnded, {}, pid});
    });
  });
  return true;
}

void StoreWatch::wake_at(std::optional<std::uint64_t> unix_secs) {
  // Counted on the stores' own clock; a little past the second's start, so that a reader of that
  // clock is in it.
  std::optional<std::chrono::milliseconds> after;
  if (unix_secs) {
    const std::uint64_t now = now_secs();
    after = std::chrono::seconds(*unix_secs > now ? *unix_secs - now : 0) + std::chrono::milliseconds(20);
  }
  Impl* raw = impl_.get();
  raw->thread.post([raw, after] {
    raw->timer.cancel();
    if (!after) return;
    raw->timer.expires_after(*after);
    raw->timer.async_wait([raw](boost::system::error_code ec) {
      if (!ec) raw->tx.send(StoreChange{StoreChange::Kind::Due, {}, 0});
    });
  });
}

}  // namespace veknative::cast
