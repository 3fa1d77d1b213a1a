#include "windowed/cast_centre.hpp"

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fixed_texts.hpp"
#include "base/first_report.hpp"
#include "base/log.hpp"
#include "cast/annotation.hpp"
#include "cast/deck.hpp"
#include "cast/config.hpp"
#include "cast/deck_build.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "cast/store_watch.hpp"
#include "cast_server/control_server.hpp"
#include "cast_server/routes.hpp"
#include "cast_server/state.hpp"
#include "platform/host_name.hpp"
#include "platform/screen_lock.hpp"
#include "toolkit/render/render.hpp"
#include "windowed/cast_launch.hpp"
#include "windowed/cast_store_writes.hpp"

namespace veknative::windowed {
namespace {

namespace fs = std::filesystem;

auto log() { return base::logger("VEKNative::app"); }

bool still_runs(std::optional<base::Process>& p) { return p && p->valid() && !p->try_wait(); }

// A receiver that ended by itself, as its window's close does, rather than by a signal or a failure.
bool closed_on_screen(base::Process& p) {
  const int status = p.wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void end_process(std::optional<base::Process>& p) {
  if (!p) return;
  p->kill_tree();
  p->wait();
  p.reset();
}

// A display not heard from for this long is offline, but this computer's own.
constexpr std::uint64_t kStaleDisplaySecs = 90;

class SystemCastCentre final : public app::CastCentre {
 public:
  SystemCastCentre(fs::path dir, cast::PageRenderer renderer, ReceiverSpawner spawn, std::shared_ptr<CastRoutes> routes)
      : dir_(std::move(dir)), renderer_(std::move(renderer)), spawn_(std::move(spawn)), routes_(std::move(routes)) {}

  ~SystemCastCentre() override {
    // The end of the window: its cast ends, its receivers with it.
    if (cast_session_) end_session(*cast_session_);
    end_process(cast_receiver_);
    for (auto& p : second_screen_) {
      std::optional<base::Process> held(std::move(p));
      end_process(held);
    }
    end_process(standby_receiver_);
  }

  std::uint8_t load_service_mode() override {
    return static_cast<std::uint8_t>(cast::cast_service_from_env(cast::load_cast_config_at(dir_ / "config.json")));
  }

  app::CastStoreWork start_service(std::uint8_t mode) override {
    if (mode > 3) return {};
    watch_stores();
    const bool switched = mode != mode_;
    mode_ = mode;
    if (routes_) routes_->set_mode(mode);
    if (mode == 0) {
      app::CastStoreWork withdrawn;
      if (switched) withdrawn = stop_service();
      publish();
      return withdrawn;
    }
    if (service_) {
      publish();
      return {};
    }
    cast_server::ControlServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    // Phones on the local network reach the service through the LAN gateway's routes.
    options.lan = false;
    options.cast_folder = dir_;
    options.token = cast_server::new_control_token();
    // The consent gate asks the login manager whether the screen is locked, as `--cast-serve` does.
    options.screen_lock =
        platform::cached_screen_lock_probe(platform::login_manager_screen_lock, std::chrono::seconds(2));
    options.accept_while_locked = cast::load_cast_config_at(dir_ / "config.json").accept_while_locked;
    options.renderer = renderer_;
    auto server = cast_server::spawn_control_listener(std::move(options));
    if (!server) {
      log()->warn("cast: control server failed: {}", base::log_escape(server.error().full_text()));
      return {};
    }
    service_ = std::move(*server);
    serving_ = true;
    {
      std::lock_guard lock(owner_mutex_);
      owner_ = std::make_shared<const OwnerRoute>(OwnerRoute{service_->state(), service_->port(), service_->token()});
    }
    cast::ControlInfo info{1, service_->port(), service_->token(), static_cast<std::uint32_t>(::getpid())};
    cast_server::set_current_control_info(info);
    publish();
    return [displays = displays(), control = dir_ / "control.json", info] {
      return announce_service(displays, control, info);
    };
  }

  void publish_routes(const std::string&) override { publish(); }

  std::vector<app::DisplayInfo> load_cast_displays() override {
    // This computer's display is online while this window runs, as the cast service reports it:
    // it sends no heartbeat of its own while it shows nothing.
    const std::string local = cast::own_display_id();
    auto registry = cast::load_registry(displays());
    stale_shown_ = false;
    if (!registry) return {};
    stale_shown_ = cast::mark_stale(registry->displays, cast::now_secs(), kStaleDisplaySecs, local) > 0;
    for (auto& d : registry->displays)
      if (d.id == local) d.online = true;
    return registry->displays;
  }

  bool stale_displays_shown() override { return stale_shown_; }

  bool display_state_due() override { return display_state_due_.load(); }

  std::optional<std::string> clear_display_state() override {
    if (!display_state_due_.exchange(false)) return std::nullopt;
    auto beat = cast::heartbeat_display(displays(), cast::own_display_id(), std::nullopt);
    if (!beat) log()->debug("cast: display state not cleared: {}", base::log_escape(beat.error().full_text()));
    return failure(beat);
  }

  std::optional<std::string> mark_stale_displays() override {
    auto marked = cast::mark_stale_displays(displays(), kStaleDisplaySecs, cast::own_display_id());
    if (!marked)
      log()->warn("cast: cannot mark the displays gone offline: {}", base::log_escape(marked.error().full_text()));
    return failure(marked);
  }

  app::CastStoreWork take_drawn_page() override {
    if (!drawn_) return {};
    return [dir = dir_, drawn = *std::exchange(drawn_, std::nullopt)]() -> std::optional<std::string> {
      const auto& [id, page] = drawn;
      auto stored = cast::store_drawn_page(dir, id, page);
      if (!stored)
        log()->warn("cast: cannot keep the drawn page {} of {}: {}", page.page, base::log_escape(id),
                    base::log_escape(stored.error().full_text()));
      return failure(stored);
    };
  }

  std::optional<app::CastRemoteView> open_deck_for_app(const std::string& session_id) override {
    auto found = cast::get_session(store(), session_id);
    if (!found || !*found || !cast::session_is_live(**found, cast::now_secs())) return std::nullopt;
    const cast::CastSession& s = **found;
    app::CastRemoteView view;
    view.session_id = s.id;
    view.pages = static_cast<std::int32_t>(std::clamp<std::uint32_t>(s.deck.pages, 1, INT32_MAX));
    view.page = static_cast<std::int32_t>(std::clamp<std::uint32_t>(s.page, 1, static_cast<std::uint32_t>(view.pages)));
    view.curtain = s.blackout;
    load_page_picture(s, static_cast<std::uint32_t>(view.page));
    view.page_image = shown_.image;
    view.image_size = shown_.size;
    if (auto strokes = cast::list_strokes(dir_ / "annotations.json", s.id, static_cast<std::uint32_t>(view.page)))
      view.strokes = std::move(*strokes);
    return view;
  }

  app::CastSnapshot load_cast_snapshot() override {
    app::CastSnapshot snapshot;
    snapshot.service_available = true;
    if (service_) {
      const std::uint64_t now = cast::now_secs();
      auto file = cast::load_sessions(store());
      note_sessions_read(file);
      if (file)
        for (auto& s : file->sessions)
          if (cast::session_is_live(s, now)) snapshot.sessions.push_back(std::move(s));
      snapshot.locked_refusals = service_->state().consent->refused.load();
      snapshot.allowed_until = service_->state().consent->until.load();
    }
    snapshot.displays = load_cast_displays();
    const std::string local = cast::own_display_id();
    auto lower = [](std::string text) {
      for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return text;
    };
    std::stable_sort(snapshot.displays.begin(), snapshot.displays.end(),
                     [&](const app::DisplayInfo& a, const app::DisplayInfo& b) {
                       if ((a.id == local) != (b.id == local)) return a.id == local;
                       if (a.online != b.online) return a.online;
                       return lower(a.name) < lower(b.name);
                     });
    if (auto grants = cast::list_grants(dir_ / "grants.json")) snapshot.grants = std::move(*grants);
    if (auto logins = cast::load_login_file(dir_ / "devices.json")) {
      const std::uint64_t now = cast::now_secs();
      for (auto& l : logins->pending)
        if (l.state == cast::LoginState::Pending && l.expires_at > now)
          snapshot.sign_ins.push_back({std::move(l.name), std::move(l.platform), std::move(l.user_code), l.expires_at});
    }
    return snapshot;
  }

  std::optional<std::string> cast_session() override {
    if (!cast_session_) return std::nullopt;
    auto found = cast::get_session(store(), *cast_session_);
    // A session ended or gone elsewhere (a phone's end, its expiry) is this window's no longer.
    if (found && (!*found || !cast::session_is_live(**found, cast::now_secs()))) cast_session_.reset();
    return cast_session_;
  }

  std::optional<std::string> take_cast_session() override { return std::exchange(cast_session_, std::nullopt); }

  std::optional<std::string> end_window_cast(const std::string& session_id) override {
    auto ended = end_session(session_id);
    if (!ended) log()->info("cast: {} ended from the window", session_id);
    return ended;
  }

  std::optional<std::string> end_cast_session(const std::string& session_id) override {
    if (!serving_) return std::nullopt;
    return end_session(session_id);
  }

  std::optional<std::string> open_grant(const std::string& display_id) override {
    return failure(cast::open_grant(dir_ / "grants.json", display_id, 15, 1));
  }
  std::optional<std::string> revoke_grant(const std::string& grant_id) override {
    return failure(cast::revoke_grant(dir_ / "grants.json", grant_id));
  }

  // Through the server's own approve route, as the owner: its checks and lockout hold here too.
  std::optional<std::string> approve_sign_in(const std::string& user_code) override {
    std::shared_ptr<const OwnerRoute> owner;
    {
      std::lock_guard lock(owner_mutex_);
      owner = owner_;
    }
    if (!owner) return std::string("no cast service");
    net::Request r;
    r.method = "POST";
    r.target = "/api/devices/approve";
    r.body = nlohmann::json{{"userCode", user_code}}.dump();
    r.peer_address = "127.0.0.1";
    r.local_port = owner->port;
    r.headers = {{"Host", fmt::format("127.0.0.1:{}", owner->port)},
                 {"Authorization", "Bearer " + owner->token},
                 {"Content-Type", "application/json"},
                 {"Content-Length", std::to_string(r.body.size())}};
    auto answer = cast_server::route_cast_request_now(std::move(r), owner->state);
    if (answer.status == 200) {
      log()->info("cast: device sign-in approved from the window");
      return std::nullopt;
    }
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
      return body["error"].get<std::string>();
    return fmt::format("status {}", answer.status);
  }

  std::optional<std::string> refuse_sign_in(const std::string& user_code) override {
    const fs::path devices = dir_ / "devices.json";
    auto refused = cast::with_store_lock(devices, [&]() -> Result<void, Error> {
      auto file = VEK_TRY(cast::load_login_file(devices));
      bool changed = false;
      for (auto& l : file.pending)
        if (l.user_code == user_code && l.state == cast::LoginState::Pending) {
          l.state = cast::LoginState::Denied;
          changed = true;
        }
      if (!changed) return {};
      return cast::save_login_file(devices, file);
    });
    if (!refused)
      log()->warn("cast: cannot refuse a device sign-in: {}", base::log_escape(refused.error().full_text()));
    return failure(refused);
  }

  void allow_casts_while_locked() override {
    if (service_) cast::open_accept_window(*service_->state().consent, 15);
  }

  std::optional<std::string> open_cast_display(const std::string& display_id) override {
    dismissed_grant_.reset();
    // One receiver per display: the one already on this screen shows the grant too.
    if (standby_receiver_ || still_runs(cast_receiver_)) return std::nullopt;
    auto started = spawn_(std::nullopt, display_id, std::nullopt);
    if (!started) return started.error();
    standby_receiver_ = std::move(*started);
    watch_end(*standby_receiver_);
    log()->info("cast: receiver standby opened for {}", base::log_escape(display_id));
    return std::nullopt;
  }

  std::optional<std::string> add_remote_stroke(const std::string& session_id, std::int32_t page,
                                               std::vector<std::pair<double, double>> points) override {
    cast::Stroke stroke =
        cast::new_local_stroke(session_id, static_cast<std::uint32_t>(std::max(page, 1)), cast::StrokeTool::Pen);
    stroke.points = std::move(points);
    stroke.author = platform::system_host_name().value_or(std::string(fixed_texts::kThisComputer));
    auto added = cast::add_stroke(dir_ / "annotations.json", std::move(stroke));
    if (!added) return added.error().full_text();
    return std::nullopt;
  }

  std::optional<std::string> remove_remote_stroke(const std::string& session_id,
                                                  const std::string& stroke_id) override {
    return failure(cast::remove_strokes(dir_ / "annotations.json", session_id, stroke_id));
  }

  std::optional<std::string> clear_remote_page(const std::string& session_id, std::int32_t page) override {
    return failure(
        cast::clear_page_strokes(dir_ / "annotations.json", session_id, static_cast<std::uint32_t>(std::max(page, 1))));
  }

  app::CastModeSave save_service_mode(std::uint8_t mode) override {
    if (mode > 3) return {};
    auto saved = cast::change_cast_config_at(
        dir_ / "config.json", [mode](cast::CastConfig& c) { c.service = static_cast<cast::CastServiceMode>(mode); });
    app::CastModeSave out;
    if (!saved) {
      log()->warn("cast: cannot save service mode: {}", base::log_escape(saved.error().full_text()));
      out.error = saved.error().full_text();
    } else if (saved->damaged_kept_as) {
      out.damaged_kept_as = saved->damaged_kept_as->string();
    }
    return out;
  }

  std::optional<std::string> control_cast_session(const std::string& session_id,
                                                  const app::CastRemoteRequest& request) override {
    const cast::ControlOp op = std::visit(
        [](const auto& r) -> cast::ControlOp {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, app::RemoteGoToPage>)
            return cast::ControlPage{static_cast<std::uint32_t>(std::max(r.page, 1))};
          else if constexpr (std::is_same_v<R, app::RemoteBlank>)
            return cast::ControlBlank{r.on};
          else
            return cast::ControlEnd{};
        },
        request);
    auto done = cast::apply_control_request(store(), session_id, op, std::nullopt);
    if (!done)
      log()->warn("cast: control of {} failed: {}", base::log_escape(session_id),
                  base::log_escape(done.error().full_text()));
    return failure(done);
  }

  std::optional<app::CastMonitor> pick_cast_monitor() override {
    auto m = pick_monitor(screen_monitors());
    if (!m) return std::nullopt;
    return app::CastMonitor{m->name, m->left, m->top, static_cast<std::uint32_t>(m->width),
                            static_cast<std::uint32_t>(m->height)};
  }

  std::function<app::CastFilesWritten()> cast_files_to_display(
      const app::CastContent& content, const std::string& display_id,
      const std::optional<app::CastMonitor>& second_screen) override {
    const bool receiver_alive = still_runs(cast_receiver_);
    std::optional<std::string> in_place;
    if (receiver_alive && cast_session_) in_place = cast_session_;
    app::CastFilesWritten asked{{}, display_id, 0, receiver_alive, second_screen, std::nullopt};
    return [dir = dir_, renderer = renderer_, content, in_place, asked = std::move(asked)] {
      return write_cast_files(dir, renderer, content, in_place, asked);
    };
  }

  std::optional<app::CastFailure> show_cast(const app::CastFilesWritten& written) override {
    if (written.error || written.session_id.empty()) return std::nullopt;
    return assign_display(written);
  }

  void set_waker(std::function<void()> wake) override {
    waker_ = wake;
    if (watch_) watch_->changes()->set_waker(std::move(wake));
  }

  bool take_reports() override {
    bool any = std::exchange(unread_, false);
    if (watch_)
      while (watch_->changes()->try_recv()) any = true;
    return any;
  }

  void check_receiver_window() override {
    const std::string local = cast::own_display_id();
    auto grant = cast::active_grant_for_display(dir_ / "grants.json", local);
    const bool granted = grant && *grant;
    const std::optional<std::string> grant_id = granted ? std::optional((*grant)->id) : std::nullopt;
    // A receiver closed by the person in front of it: the grant it showed does not bring it back
    // (one that was killed or crashed is opened again).
    if (standby_receiver_ && !still_runs(standby_receiver_)) {
      if (closed_on_screen(*standby_receiver_)) dismissed_grant_ = grant_id;
      standby_receiver_.reset();
      log()->info("cast: receiver window closed; will reopen for the next cast");
    }
    if (cast_receiver_ && !still_runs(cast_receiver_)) {
      if (closed_on_screen(*cast_receiver_)) dismissed_grant_ = grant_id;
      cast_receiver_.reset();
    }
    // A cast of this window that ended (here, in its receiver, from a phone or by its time) takes
    // its mirrors with it; its receiver stays only as the display's receiver, while something is
    // left for it to show.
    (void)cast_session();
    if (!cast_session_) {
      for (auto& p : second_screen_) {
        std::optional<base::Process> held(std::move(p));
        end_process(held);
      }
      second_screen_.clear();
      if (cast_receiver_) {
        if (!standby_receiver_) standby_receiver_ = std::move(cast_receiver_);
        end_receiver(cast_receiver_);
      }
    }
    const bool grant_shows = granted && grant_id != dismissed_grant_;
    // The check runs again when the grant or the candidate session runs out with no store written.
    std::optional<std::uint64_t> next_check;
    auto check_by = [&next_check](std::optional<std::uint64_t> at) {
      if (at && (!next_check || *at < *next_check)) next_check = at;
    };
    if (granted) check_by((*grant)->expires_at);
    std::optional<std::string> candidate;
    if (service_) {
      const std::uint64_t now = cast::now_secs();
      if (auto d = cast::find_display(displays(), local); d && *d && (*d)->current_session) {
        if (auto s = cast::get_session(store(), *(*d)->current_session); s && *s && cast::session_is_live(**s, now)) {
          candidate = (*s)->id;
          check_by(cast::session_live_until(**s));
        }
      }
      if (!candidate) {
        // The first look at the sessions of the window's start: a file that does not read is named.
        auto s = cast::sessions_for_display(store(), local);
        note_sessions_read(s);
        if (s && *s && (!cast_session_ || *cast_session_ != (*s)->id)) {
          candidate = (*s)->id;
          check_by(cast::session_live_until(**s));
        }
      }
      if (candidate && cast_session_ && *candidate == *cast_session_) candidate.reset();
    }
    if (watch_) watch_->wake_at(next_check);
    standby_session_ = candidate;
    // A grant for this display shows its QR in a receiver waiting for the guests' casts. One
    // receiver per display: the one of this window's cast adopts the display's session itself.
    if ((grant_shows && !cast_session_) || candidate) {
      if (standby_receiver_ || still_runs(cast_receiver_)) return;
      auto started = spawn_(std::nullopt, local, std::nullopt);
      if (!started) {
        log()->warn("cast: cannot open receiver for {}: {}", candidate.value_or(local),
                    base::log_escape(started.error()));
        return;
      }
      standby_receiver_ = std::move(*started);
      watch_end(*standby_receiver_);
      log()->info("cast: receiver window opened for {}", candidate.value_or(local));
      return;
    }
    if (!grant_shows && !cast_session_) end_receiver(standby_receiver_);
  }

 private:
  cast::SessionStore store() const { return cast::session_store_in(dir_); }

  // Names the sessions file in the log once for each new way it fails to read: the window reads
  // it at its start and on every refresh.
  template <class Read>
  void note_sessions_read(const Read& read) {
    const std::string subject = store().path.string();
    if (read) {
      base::forget_report(subject);
      return;
    }
    if (std::string why = read.error().full_text(); base::first_report(subject, why))
      log()->warn("cast: cannot read the cast sessions: {}", base::log_escape(why));
  }

  // Ends a receiver of this computer's screen; the display no longer shows what it last reported
  // (a receiver that is killed cannot say so itself): the registry is told so on its lane
  // (`clear_display_state`).
  void end_receiver(std::optional<base::Process>& p) {
    if (!p) return;
    end_process(p);
    display_state_due_ = true;
  }

  // The stores the receiver window check reads, watched so that the window reads them only after
  // they changed. The watch (a thread and a descriptor the system takes a while to let go of) is
  // opened when the service starts, which the window does after its first frame, and looks at the
  // stores again then; a receiver started before has it opened for its end.
  void watch_stores() {
    if (watch_ || watch_failed_) return;
    auto watch = cast::StoreWatch::start(dir_, {"grants.json", "displays.json", "sessions.json",
                                                cast::session_changes_path(store()).filename().string()});
    if (!watch) {
      watch_failed_ = true;
      log()->warn("cast: cannot watch the stores; the receiver window follows them no longer: {}",
                  base::log_escape(watch.error().full_text()));
      return;
    }
    watch_ = std::move(*watch);
    if (waker_) watch_->changes()->set_waker(waker_);
  }

  // A receiver window that ends is reported, so that the check reopens or forgets it.
  void watch_end(base::Process& receiver) {
    watch_stores();
    if (watch_ && receiver.valid()) (void)watch_->watch_process_end(receiver.pid());
  }

  // The gateways' routes: both prefixes to the server in lan and both mode, none otherwise.
  void publish() {
    if (!routes_) return;
    std::vector<lan_gateway::ServiceRoute> routes;
    if ((mode_ == 1 || mode_ == 3) && service_) {
      const std::string base = fmt::format("http://127.0.0.1:{}", service_->port());
      for (const char* prefix : {"/api/cast", "/api/devices"}) {
        auto route = make_gateway_route(base, prefix, service_->token());
        if (!route) {
          log()->warn("cast: cannot publish control route {}: {}", prefix, base::log_escape(route.error()));
          routes.clear();
          break;
        }
        route->caller_key = [token = service_->token()] { return cast_server::caller_key(token); };
        routes.push_back(std::move(*route));
      }
    }
    routes_->set_routes(std::move(routes));
  }
  fs::path displays() const { return dir_ / "displays.json"; }

  // Ends a session and frees the displays it was shown on, so that they show as available again.
  // Reads and writes only the stores under `dir_`: safe from a store write's task.
  std::optional<std::string> end_session(const std::string& id) const {
    return end_session_in(store(), displays(), id);
  }

  // The server stops here; its live sessions end and its handshake is taken back in the work given.
  app::CastStoreWork stop_service() {
    std::optional<cast::SessionStore> served;
    if (service_) {
      served = service_->state().sessions;
      {
        std::lock_guard lock(owner_mutex_);
        owner_.reset();
      }
      service_.reset();
      serving_ = false;
    }
    auto info = cast_server::current_control_info();
    cast_server::clear_current_control_info();
    return [served = std::move(served), displays = displays(), control = dir_ / "control.json", info] {
      return withdraw_service(served, displays, control, info);
    };
  }

  // The cast the stores took becomes this window's: a receiver of this screen shows it.
  std::optional<app::CastFailure> assign_display(const app::CastFilesWritten& written) {
    const std::string& id = written.session_id;
    const std::string& target = written.display_id;
    cast_session_ = id;
    const std::string device = device_id();
    // A receiver of this window's cast that ran when it was asked takes the new deck itself, while
    // it still runs.
    const bool receiver_alive = written.receiver_alive && still_runs(cast_receiver_);
    if (receiver_alive) {
      log()->info("cast: republished {} page(s) into {}", written.pages, id);
      return std::nullopt;
    }
    const std::string local = cast::own_display_id();
    if (target != local) {
      log()->info("cast: {} routed to {}", id, target);
      return std::nullopt;
    }
    // A receiver already on this screen (waiting for a grant's guests, or showing a phone's cast)
    // takes the cast through the display's assignment: no second window for the same screen.
    if (still_runs(standby_receiver_)) {
      cast_receiver_ = std::move(standby_receiver_);
      standby_receiver_.reset();
      log()->info("cast: the receiver on {} takes {}", local, id);
    } else {
      auto started = spawn_(id, local, std::nullopt);
      if (!started) return app::CastFailure{true, started.error()};
      cast_receiver_ = std::move(*started);
      log()->info("cast: display started for {}", id);
    }
    if (const auto& second_screen = written.second_screen) {
      auto mirror = spawn_(id, device + "/ext", std::pair{second_screen->x, second_screen->y});
      if (mirror) {
        second_screen_.push_back(std::move(*mirror));
        log()->info("cast: mirror started on {}", device + "/ext");
      } else {
        log()->warn("cast: mirror failed: {}", base::log_escape(mirror.error()));
      }
    }
    return std::nullopt;
  }

  // The picture of the page the remote shows, read again only when the session, its revision or
  // the page changes; a document page missing its picture is drawn once, kept by `take_drawn_page`.
  struct ShownPage {
    std::string session;
    std::uint32_t page = 0;
    std::uint64_t rev = 0;
    std::optional<toolkit::ImageHandle> image;
    toolkit::Size size{static_cast<float>(cast::kPageWidth), static_cast<float>(cast::kPageHeight)};
  };
  void load_page_picture(const cast::CastSession& s, std::uint32_t page) {
    if (shown_.image && shown_.session == s.id && shown_.page == page && shown_.rev == s.rev) return;
    shown_ = ShownPage{s.id, page, s.rev, std::nullopt, {}};
    std::optional<std::string> bytes = cast::read_slide_file(dir_, s.id, page);
    if (!bytes && s.deck.kind == cast::DeckKind::Document) {
      // Drawn here to be shown at once; kept for the next reader on the sessions' lane.
      if (auto drawn = cast::draw_document_page(dir_, s.id, page, renderer_)) {
        bytes = drawn->bytes;
        if (drawn->file) drawn_.emplace(s.id, std::move(*drawn));
      }
    }
    if (bytes && !bytes->empty())
      shown_.image = toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (auto deck = cast::load_deck(dir_, s.id)) {
      for (const auto& slide : deck->pages)
        if (slide.index == page && slide.width.value_or(0) > 0 && slide.height.value_or(0) > 0)
          shown_.size = toolkit::Size{static_cast<float>(*slide.width), static_cast<float>(*slide.height)};
    }
  }

  fs::path dir_;
  ShownPage shown_;
  // The document page last drawn that the deck has no picture of yet, with its session.
  std::optional<std::pair<std::string, cast::DrawnDocumentPage>> drawn_;
  cast::PageRenderer renderer_;
  ReceiverSpawner spawn_;
  std::shared_ptr<CastRoutes> routes_;
  std::uint8_t mode_ = 0;
  std::unique_ptr<cast_server::ControlServerHandle> service_;
  // Whether `service_` runs, as the store writes' tasks read it.
  std::atomic<bool> serving_ = false;
  // What an approval of a sign-in through the server's owner route needs, shared with the lanes
  // that approve while the server runs: they keep their share when the window stops it meanwhile.
  struct OwnerRoute {
    cast_server::CastServerState state;
    std::uint16_t port = 0;
    std::string token;
  };
  std::mutex owner_mutex_;
  std::shared_ptr<const OwnerRoute> owner_;
  std::optional<std::string> cast_session_;
  std::optional<base::Process> cast_receiver_, standby_receiver_;
  std::optional<std::string> standby_session_;
  bool stale_shown_ = false;  // the last read of the displays showed some gone offline
  // A receiver of this screen was ended; set on the window's thread, taken on the displays' lane.
  std::atomic<bool> display_state_due_ = false;
  // The grant whose waiting receiver was closed on this screen: it does not open one again.
  std::optional<std::string> dismissed_grant_;
  std::vector<base::Process> second_screen_;
  bool unread_ = true;           // the stores as they were at the start are the first report
  std::function<void()> waker_;  // the window's, handed to the watch when it opens
  bool watch_failed_ = false;    // told once; the window goes on without the watch
  // Declared last, so that it goes first: its thread stops before the rest is torn down.
  std::unique_ptr<cast::StoreWatch> watch_;
};

}  // namespace

std::shared_ptr<app::CastCentre> make_cast_centre(fs::path cast_dir, cast::PageRenderer renderer, ReceiverSpawner spawn,
                                                  std::shared_ptr<CastRoutes> routes) {
  return std::make_shared<SystemCastCentre>(std::move(cast_dir), std::move(renderer), std::move(spawn),
                                            std::move(routes));
}

}  // namespace veknative::windowed
