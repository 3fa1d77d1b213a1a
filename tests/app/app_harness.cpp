#include "app_harness.hpp"

#include <variant>

#include "toolkit/runtime/task_impl.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"

namespace veknative::app::testing {

std::vector<Message> TaskRunner::run(const toolkit::Task& task) {
  std::vector<Message> out;
  auto take = [&](const toolkit::Task::Action& action, toolkit::Msg m) {
    m = action.apply(std::move(m));
    if (auto* v = m.get<Message>()) out.push_back(*v);
  };
  for (const auto& action : task.actions()) {
    std::visit(
        [&](const auto& what) {
          using A = std::decay_t<decltype(what)>;
          if constexpr (std::is_same_v<A, toolkit::act::Done>) {
            take(*action, what.msg);
          } else if constexpr (std::is_same_v<A, toolkit::act::Blocking>) {
            toolkit::Msg result;
            try {
              result = what.work();
            } catch (const std::exception& e) {
              if (what.on_error) result = what.on_error(e.what());
            } catch (...) {
              if (what.on_error) result = what.on_error("unknown exception");
            }
            if (!result.empty()) take(*action, std::move(result));
          } else if constexpr (std::is_same_v<A, toolkit::act::Perform>) {
            bool answered = false;
            what.start([&](toolkit::Msg m) {
              if (answered) return;
              answered = true;
              take(*action, std::move(m));
            });
          } else if constexpr (std::is_same_v<A, toolkit::act::Dialog>) {
            ++dialogs;
            dialog_titles.push_back(what.options.title);
            dialog_options.push_back(what.options);
            if (dialog_failure) take(*action, what.on_error ? what.on_error(*dialog_failure) : what.f({}));
            else take(*action, what.f(dialog_answer));
          } else if constexpr (std::is_same_v<A, toolkit::act::AfterFrame>) {
            take(*action, what.msg);
          } else if constexpr (std::is_same_v<A, toolkit::act::Delay>) {
            delays.push_back(what.after);
            take(*action, what.msg);
          } else if constexpr (std::is_same_v<A, toolkit::act::Operate>) {
            ++operations;
          } else if constexpr (std::is_same_v<A, toolkit::act::GetHandle>) {
            if (handle_answer) take(*action, what.f(*handle_answer));
            else ++other_actions;
          } else if constexpr (std::is_same_v<A, toolkit::act::TakeScreenshot>) {
            if (screenshot_answer) take(*action, what.f(*screenshot_answer));
            else ++other_actions;
          } else {
            ++other_actions;
          }
        },
        action->what);
  }
  return out;
}

AppInputs default_inputs() {
  AppInputs in;
  in.host_endpoint.base = "http://127.0.0.1:4820";
  return in;
}

Harness::Harness(HarnessOptions options) {
  if (options.prepare_root) options.prepare_root(root_.path());
  AppEnvironment env;
  env.config_root = root_.path();
  if (!options.preferences_from_file) env.preferences = options.preferences;
  env.queue_database = root_.path() / options.queue_folder / "queued-prompts.db";
  auto vars = options.env;
  env.env = [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.services.clock = clock;
  env.services.collab = collab;
  env.services.git = git;
  if (options.prepare_services) options.prepare_services(*this);
  if (collab_port) env.services.collab = collab_port;
  env.services.frame_log = frame_sink;
  env.services.updater = updater;
  env.services.relay = relay;
  env.services.cast = cast;
  env.services.preview = preview;
  env.services.window = window;
  const bool with_link = options.host_link;
  env.connect_host = [this, with_link](const HostEndpoint& endpoint) -> std::optional<HostLink> {
    connected_bases.push_back(endpoint.base);
    if (!with_link) return std::nullopt;
    auto [cmd_tx, cmd_rx] = protocol::make_channel<protocol::HostCommand>();
    auto [ev_tx, ev_rx] = protocol::make_channel<protocol::HostEvent>();
    commands_.emplace(std::move(cmd_rx));
    events_ = std::move(ev_tx);
    HostLink link;
    link.commands = std::move(cmd_tx);
    link.events = std::make_shared<protocol::Receiver<protocol::HostEvent>>(std::move(ev_rx));
    return link;
  };
  auto [app, task] = App::create(options.inputs, std::move(env));
  app_ = std::move(app);
  start_task = std::move(task);
  // What the start-up asked of the lanes (the pairing service's start) runs now, as the window's
  // first message carries it out, so that a scenario starts with the services running.
  run(app_->take_started_work());
}

Harness::~Harness() = default;

void Harness::inject(protocol::HostEvent event) { events_.send(std::move(event)); }

std::vector<protocol::HostCommand> Harness::take_commands() {
  std::vector<protocol::HostCommand> out;
  if (!commands_) return out;
  while (auto c = commands_->try_recv()) out.push_back(std::move(*c));
  return out;
}

std::vector<std::string> Harness::take_command_names() {
  std::vector<std::string> out;
  for (const auto& c : take_commands()) out.emplace_back(protocol::command_name(c));
  return out;
}

void Harness::stop_host_client() { commands_.reset(); }

toolkit::Task Harness::dispatch(Message message) {
  // The window's services wake it as soon as they queue something; here a tick stands for those
  // wake-ups as well: each Host event waiting is handed to the App as its own message, then the
  // shortcuts' wake, then the tick runs. What a test changed of the records by hand is followed
  // first, as a message that changed them would have been (the follows of the session model).
  std::vector<toolkit::Task> reports;
  if (message.kind() == kind::Tick) {
    reports.push_back(app_->handle_queued());
    for (auto& m : app_->take_host_events()) reports.push_back(app_->update(std::move(m)));
    if (app_->settings.shortcut_events) reports.push_back(app_->update(msg::ServicesReported()));
  }
  delivered.push_back(message);
  toolkit::Task task = app_->update(std::move(message));
  if (reports.empty()) return task;
  reports.push_back(std::move(task));
  return toolkit::Task::batch(std::move(reports));
}

void Harness::deliver(Message message) {
  std::vector<Message> queue{std::move(message)};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    auto task = dispatch(queue[i]);
    for (auto& m : runner.run(task)) queue.push_back(std::move(m));
  }
}

void Harness::run(const toolkit::Task& task) {
  for (auto& m : runner.run(task)) deliver(std::move(m));
}

void Harness::tick(int n) {
  for (int i = 0; i < n; ++i) deliver(msg::Tick());
}

protocol::HostEvent connected() { return protocol::ev::Connected{}; }

protocol::HostEvent session_list(std::vector<std::string> ids) {
  protocol::ev::SessionList list;
  for (auto& id : ids) {
    vek::wire::SessionSummary s;
    s.session_id = std::move(id);
    list.sessions.push_back(std::move(s));
  }
  return list;
}

protocol::HostEvent workspace_baseline(std::vector<std::string> workspace_ids) {
  protocol::ev::WorkspaceBaseline b;
  for (auto& id : workspace_ids) {
    vek::wire::WorkspaceView w;
    w.workspace_id = std::move(id);
    w.title = w.workspace_id;
    w.path = "/work/" + w.workspace_id;
    b.baseline.items.push_back(std::move(w));
  }
  return b;
}

void connect_with_sessions(Harness& h, std::vector<std::string> ids) {
  h.tick();
  h.inject(connected());
  h.inject(workspace_baseline({"veknative"}));
  h.inject(session_list(std::move(ids)));
  h.tick();
}

void connect_chosen(Harness& h, std::vector<std::string> workspace_ids, std::vector<protocol::HostEvent> more) {
  h.tick();
  h.app().sessions.auto_selected = true;
  h.inject(connected());
  if (!workspace_ids.empty()) h.inject(workspace_baseline(std::move(workspace_ids)));
  for (auto& e : more) h.inject(std::move(e));
  h.tick();
}

void open_first_session(Harness& h, std::optional<std::string> cwd) {
  connect_chosen(h, {"w1"});
  h.deliver(msg::SessionOpen("s1"));
  if (cwd) {
    model::SessionTranscript t;
    t.session_id = "s1";
    t.cwd = std::move(cwd);
    h.app().session_model.open_session = std::move(t);
  }
  h.take_commands();
}

std::optional<std::pair<std::chrono::milliseconds, const toolkit::Msg*>> timer_of(const App& app,
                                                                                   const toolkit::Subscription::Recipe& recipe) {
  if (const auto* t = std::get_if<toolkit::Subscription::Recipe::Timer>(&recipe.what)) return std::pair(t->period, &t->msg);
  if (const auto* a = std::get_if<toolkit::Subscription::Recipe::At>(&recipe.what))
    return std::pair(std::chrono::ceil<std::chrono::milliseconds>(a->deadline - app.services.clock->now()), &a->msg);
  return std::nullopt;
}

std::vector<std::chrono::milliseconds> timers_of(const App& app, MessageKind kind) {
  std::vector<std::chrono::milliseconds> out;
  const auto subscription = app.subscription();
  for (const auto& recipe : subscription.recipes())
    if (const auto t = timer_of(app, *recipe))
      if (const auto* m = t->second->get<Message>(); m && m->kind() == kind) out.push_back(t->first);
  return out;
}

}  // namespace veknative::app::testing
