// The App record's construction and its initial state.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/url/parse.hpp>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "app/app.hpp"
#include "app/slices.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/host_link.hpp"
#include "app/relay/links.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/texts.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/relay/update.hpp"
#include "app/cast/actions.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/core/store_write.hpp"
#include "app/core/tasks.hpp"
#include "app/handlers.hpp"
#include "ui/text_keys/window.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/queue_jobs.hpp"
#include "app/core/messages.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/tickets/messages.hpp"
#include "app/phone_preview/update.hpp"
#include "phone_preview/exchange_watch.hpp"
#include "phone_preview/exchange.hpp"
#include "base/locale.hpp"
#include "base/log.hpp"
#include "cloud/bridge_plugins.hpp"
#include "cloud/form.hpp"
#include "tickets/reader.hpp"
#include "base/utf8.hpp"
#include "ui/palette_fwd.hpp"
#include "host/process.hpp"

namespace veknative::app {

bool host_link_open(const std::optional<HostLink>& link) {
  return link && link->commands && link->commands.receiver_alive();
}

void send_host_command(const std::optional<HostLink>& link, protocol::HostCommand command) {
  if (!link || !link->commands) return;
  link->commands.send(std::move(command));  // dropped when the client has stopped
}

namespace {

bool valid_locale_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 35) return false;
  bool letter = false;
  for (unsigned char c : tag) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!alpha && !digit && c != '-' && c != '_') return false;
    letter = letter || alpha;
  }
  return letter;
}

std::string path_text(const std::filesystem::path& p) { return p.string(); }

}  // namespace

bool is_loopback_url(std::string_view url) {
  const std::string text(url);  // the parsed view refers to this text
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return false;
  switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4: return parsed->host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6: return parsed->host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: {
      std::string host = parsed->host();
      for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return host == "localhost" || host == "127.0.0.1" || host == "::1";
    }
    default: return false;
  }
}

Result<std::size_t, std::string> load_translation_catalogs(TranslationRegistry& registry,
                                                           const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::size_t{0};
  fs::directory_iterator outer(folder, ec);
  if (ec) return err(path_text(folder) + ": " + ec.message());
  std::size_t count = 0;
  for (auto it = outer; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return err(path_text(folder) + ": " + ec.message());
    const auto& entry = *it;
    std::error_code e2;
    if (!entry.is_directory(e2)) continue;
    std::string ns = entry.path().filename().string();
    if (!base::utf8_valid(ns)) continue;
    fs::directory_iterator inner(entry.path(), e2);
    if (e2) return err(path_text(entry.path()) + ": " + e2.message());
    for (auto jt = inner; jt != fs::directory_iterator(); jt.increment(e2)) {
      if (e2) return err(path_text(entry.path()) + ": " + e2.message());
      const auto& file = jt->path();
      if (file.extension() != ".json") continue;
      std::ifstream in(file, std::ios::binary);
      if (!in) return err(path_text(file) + ": " + std::error_code(errno, std::generic_category()).message());
      std::stringstream buffer;
      buffer << in.rdbuf();
      std::string text = buffer.str();
      if (!base::utf8_valid(text)) return err(path_text(file) + ": stream did not contain valid UTF-8");
      auto doc = tickets::read_catalog_file(text);
      if (!doc) return err(path_text(file) + ": " + doc.error());
      if (doc->name_space && *doc->name_space != ns)
        return err(path_text(file) + ": namespace " + *doc->name_space + " does not match directory " + ns);
      std::string tag = doc->locale;
      if (tag.empty()) tag = file.stem().string();
      tag = std::string(base::trim_ascii(tag));
      if (!valid_locale_tag(tag)) return err(path_text(file) + ": " + tag + " is not a BCP 47-style locale tag");
      for (auto& c : tag)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      std::map<std::string, std::string> strings = std::move(doc->strings);
      registry.catalogs[ns][tag] = std::move(strings);
      ++count;
    }
  }
  if (count > 0) ++registry.revision;
  return count;
}

std::optional<std::string> localized_meta_text(const TranslationRegistry& registry, std::string_view name_space,
                                               std::string_view key) {
  auto ns = registry.catalogs.find(std::string(name_space));
  if (ns == registry.catalogs.end()) return std::nullopt;
  auto in_locale = [&](const char* locale) -> std::optional<std::string> {
    auto l = ns->second.find(locale);
    if (l == ns->second.end()) return std::nullopt;
    auto k = l->second.find(std::string(key));
    if (k == l->second.end()) return std::nullopt;
    return k->second;
  };
  if (registry.chinese)
    if (auto chinese = in_locale("zh")) return chinese;
  return in_locale("en");
}

#define VEK_FEATURE_HANDLERS(list)
struct FeatureRecords {
#define VEK_FEATURE_RECORD(Record, member) Record member;
#include "app/registry/features.def"
#undef VEK_FEATURE_RECORD
};

App::App()
    : records_(std::make_unique<FeatureRecords>())
#define VEK_FEATURE_RECORD(Record, member) , member(records_->member)
#include "app/registry/features.def"
#undef VEK_FEATURE_RECORD
{
}
#undef VEK_FEATURE_HANDLERS

App::~App() {
  // Each service's destructor below joins its threads; asked first, they end side by side.
  request_stop_services();
}

void App::request_stop_services() {
  // Requests only, none waits; the Host client's queue is closed last, after what the others
  // handed it.
  if (services.updater) services.updater->request_stop();
  if (services.collab) services.collab->request_stop();
  if (host_link && host_link->client) host_link->client->request_stop();
}

std::pair<std::unique_ptr<App>, Task> App::create(AppInputs in, AppEnvironment environment) {
  std::unique_ptr<App> app(new App());
  App& a = *app;
  a.env_ = environment.env ? environment.env : [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  a.services = std::move(environment.services);
  a.config_root = environment.config_root;
  a.transcript.diagram_cache = std::make_shared<DiagramRenderCache>();

  // The stored preferences: the file the App writes back, unless the caller hands them in.
  // A file that is there but cannot be read is kept as it is and named: in the log with its error,
  // and once on screen in a short line of the user's words, since the look it held is not the one
  // shown (the parse error means nothing to them and would crowd the line).
  std::optional<NoticeText> unread_prefs;
  if (!environment.preferences) {
    const auto file = base::preferences_file(a.config_root);
    if (auto read = base::read_preferences_file(file); !read) {
      static const auto log = base::logger("VEKNative::app");
      log->warn("preferences: cannot read {}: {}; the defaults are used and the file is kept",
                base::log_escape(file.string()), base::log_escape(read.error()));
      unread_prefs = NoticeText(ui::text_key::YourSavedSettingsPreferences);
    }
  }
  base::Preferences saved_prefs = environment.preferences
                                      ? *environment.preferences
                                      : base::load_preferences_from(base::preferences_file(a.config_root));
  // Interface language: --zh, else the one the user chose last, else the environment's locale;
  // appearance: --light, else the stored one, else dark.
  a.ui_language = in.language == ui::UiLanguage::Chinese ? ui::UiLanguage::Chinese
                                                         : base::chosen_ui_language(saved_prefs.language, a.env_);
  set_status(a, ui::text_key::Connecting);
  a.appearance = in.light ? 1 : saved_prefs.appearance.value_or(0);
  if (saved_prefs.font_size) a.prefs.font_size = base::text_size_within(*saved_prefs.font_size);
  a.prefs.look_chosen = saved_prefs.language || saved_prefs.appearance || saved_prefs.font_size;
  a.prefs.runtime_mirror = saved_prefs.runtime_mirror;

  if (unread_prefs) a.window.notice_line = std::move(unread_prefs);

  // Initial state for the known Host.
  a.host_endpoint = in.host_endpoint;

  // Casting's stored mode (the cast service starts below; the phone's services at once, or after
  // the first frame).
  a.cast.cast_service_mode = a.services.cast->load_service_mode();
  a.connect_host_ = environment.connect_host;
  a.host_link = a.connect_host_
                    ? a.connect_host_(in.host_endpoint)
                    : spawn_host_link(in.host_endpoint, a.session_model.held_transcripts, in.launched_host_pid);
  // The collaboration service on its store; without one the App keeps its null rooms.
  if (auto collab = a.services.window->start_collab_service()) a.services.collab = std::move(collab);
  if (!a.config_root.empty()) {
    a.collab_rooms.file = a.config_root / "collab-guest.json";
    auto saved = read_saved_guest_rooms(a.collab_rooms.file);
    a.collab_rooms.rooms = std::move(saved.rooms);
    a.collab_rooms.unread_rooms = std::move(saved.unread);
    a.collab_rooms.file_unreadable = saved.unreadable;
  }
  a.translations.chinese = base::is_chinese(a.ui_language);
  if (auto loaded = load_translation_catalogs(a.translations, a.config_root / "i18n"); !loaded)
    base::logger("VEKNative::app")
        ->warn("translations: cannot read {}; the catalogues after it are not loaded and the files are kept",
               base::log_escape(loaded.error()));
  auto frame_env = a.env_("VEKNATIVE_FRAME_LOG");
  if (frame_log_wanted(frame_env ? std::optional<std::string_view>(*frame_env) : std::nullopt)) {
    a.window.view_flags.frame_log_enabled = true;
    FrameLog log;
    log.window_start = a.services.clock->now();
    a.window.view_flags.frame_stats = log;
  }
  a.settings.cloud_page = cloud::new_cloud_settings_page(cloud::bridge_plugin_paths(a.config_root).cloud_config);
  cloud::cloud_form_load(a.settings.cloud_page);
  a.updates.updater_settings.update_server = a.services.updater->default_update_server();
  a.queue_store = queue_store::QueueStoreOnDemand(environment.queue_database ? *environment.queue_database
                                                                             : queue_store::queue_database_path());
  // Opened to know whether it reads; the payloads of over a week go on the store's lane.
  const bool queue_kept = a.queue_store.existing() != nullptr;
  // A queue database that is there but does not open (logged with why by the store) holds the
  // prompts an earlier run kept: nothing offers them back and nothing writes over the file, which
  // the window says once, ahead of the preferences' longer notice when both failed.
  if (a.queue_store.open_error()) {
    NoticeText unread_queue(ui::text_key::PromptsKeptQueueQueued);
    if (a.window.notice_line) unread_queue.then(" ").then(std::move(*a.window.notice_line));
    a.window.notice_line = std::move(unread_queue);
  }
  // So do collaboration settings that did not read: rooms keep to this computer until they do.
  if (a.services.collab && a.services.collab->settings_unread()) {
    NoticeText unread_collab(ui::text_key::CollaborationSettingsCollabJson);
    if (a.window.notice_line)
      a.window.notice_line->then(" ").then(std::move(unread_collab));
    else
      a.window.notice_line = std::move(unread_collab);
  }
  // And rooms shared in an earlier run whose store did not open: they stay away until it does.
  if (a.services.collab && a.services.collab->stored_rooms_unopened()) {
    NoticeText unopened(ui::text_key::RoomsSharedInEarlier);
    if (a.window.notice_line)
      a.window.notice_line->then(" ").then(std::move(unopened));
    else
      a.window.notice_line = std::move(unopened);
  }

  a.sessions.remembered_session = in.session;
  a.sessions.startup_cwd = in.cwd;
  a.files.open_at_start = in.open_files;
  a.settings.open_at_start = in.open_settings;
  a.trajectory_view = in.trajectory;
  a.virtualized_transcript = in.virtualized;
  a.sessions.auto_session = in.auto_session;
  a.terminal.open_terminal_at_start = in.open_terminal;
  a.terminal.terminal_pane = in.open_terminal;
  if (in.open_jobs) a.overlay = overlay::JobsPanel{};
  a.terminal.open_schedules_at_start = in.open_schedules;

  // Window and preferences.
  a.window_size = toolkit::Size{in.window_width, in.window_height};
  a.transcript.transcript_viewport_height = std::max(1.0f, in.window_height - 180.0f);
  auto no_grad_env = a.env_("VEK_NO_GRADIENTS");
  a.prefs.no_gradients = saved_prefs.no_gradients || (no_grad_env && *no_grad_env != "0");
  ui::set_no_gradients(a.prefs.no_gradients);  // the drawing follows the stored choice from the first frame
  a.prefs.crop_shortcut = saved_prefs.crop;
  a.prefs.fullscreen_shortcut = saved_prefs.fullscreen;
  a.prefs.composer_reasoning = saved_prefs.create_reasoning;
  if (a.prefs.composer_reasoning && a.prefs.composer_reasoning->empty()) a.prefs.composer_reasoning.reset();
  a.prefs.keep_awake_mode = static_cast<std::uint8_t>(saved_prefs.keep_awake);
  // Display power: the phone-preview exchange folder and the display policy of its settings; the
  // policy is in force from the start, but nothing is applied before the first request or change.
  if (!a.config_root.empty()) {
    a.preview.preview_dir = a.config_root / "pc-preview";
    a.preview.display_config = read_display_config(*a.preview.preview_dir / "preview.json");
    a.preview.exchange = phone_preview::open_preview_state(*a.preview.preview_dir, a.services.clock->now());
  }
  copy_display_policy(a.preview.display_power, a.preview.display_config);
  a.preview.search_path = a.env_("PATH");
  const float w = in.window_width;
  const float sidebar_max = std::clamp(w - 520.0f, 220.0f, 420.0f);
  a.prefs.sidebar_width = std::clamp(saved_prefs.sidebar_width, 220.0f, sidebar_max);
  const float right_max = std::clamp(w - a.prefs.sidebar_width - 380.0f, 280.0f, 680.0f);
  a.prefs.preview_pane_width = std::clamp(saved_prefs.right_panel_width, 280.0f, right_max);
  a.preferences_ready = true;
  a.clear_global_shortcuts();
  // The work their start asks (the pairing service's start on its lane) goes out with the first
  // message, the tickets' quiet load of the start-up task below.
  if (!in.services_after_first_frame) a.start_window_services();
  a.models.new_model_at_start = in.new_model;

  // Updater: the command line's update options over the defaults.
  if (in.update_server) a.updates.updater_settings.update_server = *in.update_server;
  a.updates.updater_settings.update_source = in.update_source;
  a.updates.updater_settings.update_manifest = in.update_manifest;
  a.updates.updater_settings.update_channel = in.update_channel;
  a.updates.updater_settings.automatic_check = a.services.updater->automatic_check();
  a.updates.updater.current_version = a.services.updater->current_version();
  // The first automatic check about 2 s after start; the tick asks for it.
  if (a.updates.updater_settings.automatic_check)
    a.updates.next_check_due = a.services.clock->now() + std::chrono::seconds(2);

  // Other copies of the program that the search path finds first.
  a.updates.earlier_copies = a.services.window->earlier_copies_on_path();
  for (const auto& copy : a.updates.earlier_copies) {
    static const auto log = base::logger("VEKNative::app");
    log->warn("another VEKNative copy starts before this one: {}", base::log_escape(copy));
  }

  // Relay sign-in form: the command line's relay options, then a stored login (which connects the
  // relay at once) or the remembered account; --relay leaves both alone.
  a.relay.connector = a.services.relay->connector();
  if (!in.host_endpoint.base.empty())
    relay_panel::links_of(a.relay).window_host =
        relay::RunningHost{in.host_endpoint, std::nullopt, std::nullopt, in.host_given};
  relay_panel::RelayFormStart relay_start;
  relay_start.relay_url = in.relay_url;
  relay_start.account = in.relay_account;
  relay_start.password = in.relay_password;
  relay_start.invite = in.invite;
  relay_start.relay_given = in.relay_given;
  relay_panel::start_account_form(a.relay, relay_start);

  // Start-up work: the preview's auto-configuration (the tick starts the first update check;
  // the preview tick runs it again 30 s after each answer).
  std::vector<Task> start;
  start.push_back(phone_preview_feature::autoconfigure_task(a.services.preview));
  // The tickets identity is asked for quietly; --pick-image opens the image dialog.
  start.push_back(Task::done(msg::TicketsQuietLoad()));
  if (in.pick_image) start.push_back(Task::done(msg::AttachImagePick()));
  if (queue_kept) start.push_back(a.file_writes.write(queue_jobs::prune_payloads_write(*a.queue_store.file())));
  a.preview.autoconfig_running = true;
  if (in.services_after_first_frame) {
    // The window's first frame comes first; a window that shows none still gets its services.
    start.push_back(Task::after_frame(msg::WindowServicesDue()));
    start.push_back(Task::delay(std::chrono::seconds(2), msg::WindowServicesDue()));
  }
  return {std::move(app), Task::batch(std::move(start))};
}

void App::start_window_services() {
  if (window_services_started) return;
  window_services_started = true;
  // The LAN gateway and LAN pairing (pairing announces the gateway's port only for a Host on a
  // loopback address), for the Host the window works with now.
  // A switch of Host before them may have started the gateway already.
  const HostEndpoint endpoint = host_endpoint.value_or(HostEndpoint{});
  if (!relay.lan_gateway)
    relay.lan_gateway =
        services.window->start_lan_gateway(relay_panel::pairing_host_of(endpoint), cast.cast_service_mode);
  std::optional<std::uint16_t> lan_port;
  if (relay.lan_gateway && is_loopback_url(endpoint.base)) lan_port = relay.lan_gateway->port();
  const auto pairing = env_("VEK_PAIRING");
  if (!relay.pairing_service && !relay.pairing_starting && !endpoint.base.empty() &&
      !(pairing && std::string(base::trim_ascii(*pairing)) == "0")) {
    // The service reads (or makes) this computer's identity and the paired phones' file as it
    // starts: on the pairing lane, answered as PairingStarted.
    relay.pairing_starting = true;
    EffectSink effects;
    using Started = std::shared_ptr<PairingService>;
    write_store_for<Started>(
        effects, relay_panel::kPairingStore,
        [window = services.window, host = relay_panel::pairing_host_of(endpoint), lan_port] {
          return window->start_pairing(host, lan_port);
        },
        [](const Started&) { return std::nullopt; },
        [](Started started) { return msg::PairingStarted(std::move(started)); }, [](std::string) { return Started(); });
    carry_out_now(*this, effects);
  }
  if (preview.exchange && preview.preview_dir) {
    // Without a settings file a running pairing service turns the preview on, as the preview's
    // tick runs only while it is on.
    // (A service still starting turns it on once it runs: PairingStarted.)
    preview.exchange->pairing_service_running = relay.pairing_service != nullptr;
    // The phone's writes wake the window; without the watch the tick polls while the preview is on.
    if (auto watch = phone_preview::ExchangeWatch::start(*preview.preview_dir))
      preview.exchange_watch = std::move(*watch);
  }
  // The cast service in its stored mode, and its first look at the stores now that it runs: what
  // they held before it started was looked at without the service's sessions.
  {
    // What the start writes (the display's registration, the control handshake) goes to the
    // cast sessions' lane; a failure there is logged.
    EffectSink effects;
    cast_feature::start_cast_service(effects, services.cast, cast.cast_service_mode);
    carry_out_now(*this, effects);
  }
  services.cast->check_receiver_window();
  cast.stores_looked_at = true;
  // The screenshot chords, taken from the whole desktop where the system allows it: the key
  // layer opens a connection of its own to the display, which the first frame need not wait for.
  if (!settings.shortcut_events) {
    settings.shortcut_events = services.window->open_system_shortcuts();
    retry_global_shortcuts(settings, prefs, preferences_ready);
  }
}

namespace handlers {
// The pairing service started on its lane: it follows the Host and LAN port a switch of Host moved
// the window onto while it started.
Task pairing_started(App& app, Message& m) {
  auto& relay = app.relay;
  relay.pairing_starting = false;
  auto& started = m.get<kind::PairingStarted>();
  if (!started || relay.pairing_service) return Task::unchanged();
  relay.pairing_service = std::move(started);
  if (app.preview.exchange) app.preview.exchange->pairing_service_running = true;
  if (auto moved = std::exchange(relay.pairing_moved, std::nullopt)) {
    relay.pairing_service->set_lan_port(moved->second);
    relay.pairing_service->set_host(moved->first);
  }
  // An identity its file could not take is told: no one asked, so the window's notice says it.
  EffectSink effects;
  if (auto unsaved = relay.pairing_service->snapshot().store_unsaved)
    effects.notice(StatusNotice{
        NoticeText(ui::text_key::PairingIdentityNotSaved).with("reason", std::move(*unsaved)), {}, std::nullopt, true});
  return app.carry_out(effects.take(), Task::none());
}

Task window_services_due(App& app, Message&) {
  // The later of the two asks (the frame's, the fallback's) finds them running: nothing changed.
  if (app.window_services_started) return Task::unchanged();
  app.start_window_services();
  return {};
}
}  // namespace handlers

void App::clear_global_shortcuts() { app::clear_global_shortcuts(settings); }

}  // namespace veknative::app
