#include "collab/owner/room_peer.hpp"

#include <pthread.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/fixed_texts.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "model/tool_text.hpp"
#include "terminal/terminal_frames.hpp"
#include "vek/wire/collab_tag.hpp"
#include "vek/wire/records/session_items.hpp"

namespace veknative::collab {

using json = nlohmann::json;

// ---- the shared state and the broadcast ----

namespace {

class Subscription final : public RoomSubscription {
 public:
  explicit Subscription(std::function<void()> waker) : waker_(std::move(waker)) {}
  std::vector<RoomEvent> take(std::size_t* missed) override {
    std::lock_guard lock(mutex_);
    if (missed) *missed = missed_;
    missed_ = 0;
    std::vector<RoomEvent> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.clear();
    return out;
  }
  bool closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void push(const RoomEvent& e) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (events_.size() >= kRoomEventCapacity) {
        events_.pop_front();
        ++missed_;
      }
      events_.push_back(e);
    }
    if (waker_) waker_();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    if (waker_) waker_();
  }

 private:
  std::function<void()> waker_;
  mutable std::mutex mutex_;
  std::deque<RoomEvent> events_;
  std::size_t missed_ = 0;
  bool closed_ = false;
};

struct Waiter {
  PromptAccepted done;
};

}  // namespace

struct RoomShared {
  std::string session_id;
  RedactionRules labels;
  std::atomic<bool> stop{false};

  mutable std::mutex state_mutex;
  RoomSnapshot state;
  // The mirror of the room session's terminal, under state_mutex.
  struct TerminalMirror {
    std::string id;
    terminal::TerminalViewState view;
  };
  std::optional<TerminalMirror> terminal;

  std::mutex subs_mutex;
  std::vector<std::weak_ptr<Subscription>> subs;

  std::mutex waiters_mutex;
  std::map<std::string, PromptAccepted> waiters;

  std::mutex worktree_mutex;
  std::function<void(RoomPeer::WorktreeOutcome)> worktree_wait;

  std::mutex question_mutex;
  std::optional<PendingQuestion> question;
  std::mutex replies_mutex;
  std::vector<RoomReply> replies;
  std::function<void()> reply_waker;  // under replies_mutex

  std::mutex tier_mutex;
  std::optional<bool> write;

  void broadcast(const RoomEvent& e) {
    std::vector<std::shared_ptr<Subscription>> live;
    {
      std::lock_guard lock(subs_mutex);
      std::erase_if(subs, [&](const std::weak_ptr<Subscription>& w) {
        auto s = w.lock();
        if (!s) return true;
        live.push_back(std::move(s));
        return false;
      });
    }
    for (const auto& s : live) s->push(e);
  }
  void close_all() {
    std::vector<std::shared_ptr<Subscription>> live;
    {
      std::lock_guard lock(subs_mutex);
      for (auto& w : subs)
        if (auto s = w.lock()) live.push_back(std::move(s));
      subs.clear();
    }
    for (const auto& s : live) s->close();
  }
  void fail_waiters() {
    std::map<std::string, PromptAccepted> gone;
    {
      std::lock_guard lock(waiters_mutex);
      gone.swap(waiters);
    }
    for (auto& [id, w] : gone)
      if (w) w(false);
  }
};

namespace {

RoomEvent notice(std::string text) {
  RoomEvent e;
  e.kind = RoomEvent::Kind::Notice;
  e.text = std::move(text);
  return e;
}

RoomEvent status(bool busy, std::vector<RoomQueueItem> queue) {
  RoomEvent e;
  e.kind = RoomEvent::Kind::Status;
  e.busy = busy;
  e.queue = std::move(queue);
  return e;
}

// The peer loop: one event at a time, asleep between them, until the stop flag is set or the
// channel closes (the room's end closes it from this side).
void run_room_peer(RoomShared& s, protocol::Receiver<protocol::HostEvent>& events) {
  RoomProjection projection(s.labels);
  bool busy = false;
  const auto set_busy = [&](bool b) {
    std::vector<RoomQueueItem> queue;
    {
      std::lock_guard lock(s.state_mutex);
      s.state.busy = b;
      queue = s.state.queue;
    }
    s.broadcast(status(b, std::move(queue)));
    busy = b;
  };
  const auto set_queue = [&](std::vector<RoomQueueItem> queue) {
    {
      std::lock_guard lock(s.state_mutex);
      s.state.queue = queue;
    }
    s.broadcast(status(busy, std::move(queue)));
  };
  // What the channel holds is taken at once: a run of stream chunks waiting behind a frame is
  // folded into one delta, so that a reply the guests are fed late is redacted and sent once for
  // the run rather than once a chunk.
  std::deque<protocol::HostEvent> pending;
  const auto chunk_of_room = [&](const protocol::HostEvent& e) -> const json* {
    const auto* f = std::get_if<protocol::ev::AssistantFrame>(&e);
    if (!f || f->session_id != s.session_id || !f->frame.is_object()) return nullptr;
    auto type = f->frame.find("type");
    return type != f->frame.end() && type->is_string() && type->get_ref<const std::string&>() == "chunk" ? &f->frame
                                                                                                         : nullptr;
  };
  while (!s.stop.load()) {
    if (pending.empty()) {
      auto first = events.recv();
      if (!first) return;
      pending.push_back(std::move(*first));
      while (pending.size() < kRoomEventCapacity)
        if (auto more = events.try_recv())
          pending.push_back(std::move(*more));
        else
          break;
    }
    auto next = std::make_optional(std::move(pending.front()));
    pending.pop_front();
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          namespace ev = protocol::ev;
          if constexpr (std::is_same_v<T, ev::Disconnected>) {
            base::logger("VEKNative::collab::peer")
                ->debug("collab: peer disconnected reason={}", base::log_escape(e.reason));
            s.broadcast(notice(std::string(fixed_texts::kRoomConnectionRetrying)));
          } else if constexpr (std::is_same_v<T, ev::Error>) {
            if (e.context == "collab/worktree") {
              std::function<void(RoomPeer::WorktreeOutcome)> w;
              {
                std::lock_guard lock(s.worktree_mutex);
                w.swap(s.worktree_wait);
              }
              if (w) w(err(e.message));
            } else {
              s.broadcast(notice(projection.redact(e.message)));
            }
          } else if constexpr (std::is_same_v<T, ev::CollabWorktreeEntered>) {
            if (e.session_id != s.session_id) return;
            std::function<void(RoomPeer::WorktreeOutcome)> w;
            {
              std::lock_guard lock(s.worktree_mutex);
              w.swap(s.worktree_wait);
            }
            if (w) w(e.path);
          } else if constexpr (std::is_same_v<T, ev::Snapshot>) {
            if (e.snapshot.session_id != s.session_id) return;
            auto items = projection.items_from_snapshot(e.snapshot.records);
            const auto last = projection.last_seq();
            {
              std::lock_guard lock(s.state_mutex);
              s.state.items = items;
              s.state.last_seq = last;
            }
            RoomEvent out;
            out.kind = RoomEvent::Kind::Snapshot;
            out.items = std::move(items);
            out.last_seq = last;
            s.broadcast(out);
          } else if constexpr (std::is_same_v<T, ev::Event>) {
            if (e.session_id != s.session_id) return;
            const auto changed = projection.items_for_event(e.event);
            const auto last = projection.last_seq();
            if (!changed.empty()) {
              std::lock_guard lock(s.state_mutex);
              auto& items = s.state.items;
              for (const auto& c : changed) {
                auto it = std::find_if(items.begin(), items.end(), [&](const RoomItem& i) { return i.seq == c.seq; });
                if (it != items.end())
                  *it = c;
                else
                  items.push_back(c);
              }
              std::stable_sort(items.begin(), items.end(),
                               [](const RoomItem& a, const RoomItem& b) { return a.seq < b.seq; });
            }
            {
              std::lock_guard lock(s.state_mutex);
              s.state.last_seq = last;
            }
            for (const auto& c : changed) {
              RoomEvent out;
              out.kind = RoomEvent::Kind::Upsert;
              out.item = c;
              s.broadcast(out);
            }
            if (e.event.kind == "user/message" && !busy)
              set_busy(true);
            else if (e.event.kind == "turn/end")
              set_busy(false);
          } else if constexpr (std::is_same_v<T, ev::AssistantFrame>) {
            if (e.session_id != s.session_id) return;
            std::vector<const json*> chunks;
            std::size_t run = 0;
            while (run < pending.size())
              if (const json* c = chunk_of_room(pending[run]))
                chunks.push_back(c), ++run;
              else
                break;
            auto delta = projection.delta_for_frames(e.frame, chunks);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(run));
            if (auto text = std::move(delta)) {
              RoomEvent out;
              out.kind = RoomEvent::Kind::Delta;
              out.text = std::move(*text);
              s.broadcast(out);
            }
          } else if constexpr (std::is_same_v<T, ev::ControlBaseline>) {
            const json* inbox = nullptr;
            if (e.projections.is_object()) {
              auto own = e.projections.find(s.session_id);
              if (own != e.projections.end() && own->is_object() && own->contains("inbox"))
                inbox = &(*own)["inbox"];
              else if (e.projections.contains("inbox"))
                inbox = &e.projections["inbox"];
            }
            set_queue(inbox ? projection.queue_from_inbox(*inbox) : std::vector<RoomQueueItem>{});
          } else if constexpr (std::is_same_v<T, ev::ControlProjection>) {
            if (e.session_id != s.session_id || e.key != "inbox") return;
            set_queue(projection.queue_from_inbox(e.value));
          } else if constexpr (std::is_same_v<T, ev::FollowEnded>) {
            if (e.session_id != s.session_id) return;
            s.broadcast(notice(std::string(fixed_texts::kRoomSessionEnded)));
          } else if constexpr (std::is_same_v<T, ev::PromptAccepted>) {
            if (e.session_id != s.session_id || !e.request_id) return;
            PromptAccepted w;
            {
              std::lock_guard lock(s.waiters_mutex);
              auto it = s.waiters.find(*e.request_id);
              if (it == s.waiters.end()) return;
              w = std::move(it->second);
              s.waiters.erase(it);
            }
            if (w) w(true);
          } else if constexpr (std::is_same_v<T, ev::TerminalOpened>) {
            RoomShared::TerminalMirror mirror;
            mirror.id = e.id;
            mirror.view.title = e.title;
            mirror.view.state = "running";
            mirror.view.screen = terminal::terminal_screen_new(e.cols, e.rows);  // 0 is taken as 1
            mirror.view.cols = e.cols;
            mirror.view.rows = e.rows;
            std::lock_guard lock(s.state_mutex);
            s.terminal = std::move(mirror);
          } else if constexpr (std::is_same_v<T, ev::TerminalFrame>) {
            std::lock_guard lock(s.state_mutex);
            if (s.terminal) terminal::apply_terminal_frame_json(s.terminal->view, e.frame);
          } else if constexpr (std::is_same_v<T, ev::TerminalClosed>) {
            std::lock_guard lock(s.state_mutex);
            if (s.terminal) {
              s.terminal->view.state = "closed";
              s.terminal->view.writable = false;
            }
          }
        },
        *next);
  }
}

}  // namespace

// ---- the handle ----

RoomPeer::RoomPeer(protocol::HostClient client, std::string room_session_id, RedactionRules labels)
    : session_id_(std::move(room_session_id)), commands_(client.commands) {
  auto events = std::move(client.events);
  client_.emplace(std::move(client));
  shared_ = std::make_shared<RoomShared>();
  shared_->labels = std::move(labels);
  start(std::move(events));
}

RoomPeer::RoomPeer(protocol::Sender<protocol::HostCommand> commands, protocol::Receiver<protocol::HostEvent> events,
                   std::string room_session_id, RedactionRules labels)
    : session_id_(std::move(room_session_id)), commands_(std::move(commands)) {
  shared_ = std::make_shared<RoomShared>();
  shared_->labels = std::move(labels);
  start(std::move(events));
}

void RoomPeer::start(protocol::Receiver<protocol::HostEvent> events) {
  shared_->session_id = session_id_;
  shared_->state.room_session_id = session_id_;
  events_closer_ = events.closer();
  try {
    thread_ = std::thread([s = shared_, ev = std::move(events)]() mutable {
      pthread_setname_np(pthread_self(), "vek-collab-peer");
      run_room_peer(*s, ev);
    });
  } catch (const std::system_error& e) {
    base::logger("VEKNative::collab::peer")
        ->warn("collab: cannot start the room peer error={}", base::log_escape(e.what()));
  }
}

RoomPeer::~RoomPeer() {
  shared_->stop.store(true);
  events_closer_.close();
  (void)commands_.send(protocol::cmd::Shutdown{});
  if (thread_.joinable()) thread_.join();
  client_.reset();  // closes the client's queue and joins its thread
  shared_->fail_waiters();
  {
    std::function<void(WorktreeOutcome)> w;
    {
      std::lock_guard lock(shared_->worktree_mutex);
      w.swap(shared_->worktree_wait);
    }
  }
  shared_->close_all();
}

RoomSnapshot RoomPeer::snapshot() const {
  std::lock_guard lock(shared_->state_mutex);
  return shared_->state;
}

std::shared_ptr<RoomSubscription> RoomPeer::subscribe(std::function<void()> waker) {
  auto sub = std::make_shared<Subscription>(std::move(waker));
  std::lock_guard lock(shared_->subs_mutex);
  shared_->subs.push_back(sub);
  return sub;
}

bool RoomPeer::send(protocol::HostCommand command) { return commands_.send(std::move(command)); }

void RoomPeer::set_tier(bool write) {
  {
    std::lock_guard lock(shared_->tier_mutex);
    shared_->write = write;
  }
  send_permission(write);
}

void RoomPeer::send_permission(bool write) {
  (void)send(
      protocol::cmd::ExecuteCommand{session_id_, write ? "/permission workspace-write" : "/permission read-only"});
}

bool RoomPeer::submit_prompt(RoomAccess::RoomPrompt prompt, PromptAccepted accepted) {
  send_permission(prompt.write);
  bool registered = false;
  if (prompt.request_id) {
    PromptAccepted earlier;
    {
      std::lock_guard lock(shared_->waiters_mutex);
      auto& slot = shared_->waiters[*prompt.request_id];
      earlier = std::move(slot);
      slot = std::move(accepted);
    }
    if (earlier) earlier(false);
    registered = true;
  }
  protocol::cmd::SendPrompt cmd;
  cmd.session_id = session_id_;
  cmd.text = std::move(prompt.text);
  for (auto& [type, data] : prompt.images)
    cmd.images.push_back(protocol::PromptImage{type, data, std::nullopt, std::nullopt});
  cmd.request_id = prompt.request_id;
  (void)send(std::move(cmd));
  return registered;
}

void RoomPeer::forget_waiter(const std::string& request_id) {
  PromptAccepted w;
  {
    std::lock_guard lock(shared_->waiters_mutex);
    auto it = shared_->waiters.find(request_id);
    if (it == shared_->waiters.end()) return;
    w = std::move(it->second);
    shared_->waiters.erase(it);
  }
  if (w) w(false);
}

void RoomPeer::cancel_turn() { (void)send(protocol::cmd::CancelTurn{session_id_}); }

void RoomPeer::open_terminal() {
  {
    // The Host's client replaces an attached terminal when asked again; guests that look at the
    // terminal one after the other share the running one instead.
    std::lock_guard lock(shared_->state_mutex);
    if (shared_->terminal && shared_->terminal->view.state != "closed") return;
  }
  (void)send(protocol::cmd::OpenTerminal{session_id_});
}

void RoomPeer::close_terminal() { (void)send(protocol::cmd::CloseTerminal{}); }

std::optional<RoomTerminal> RoomPeer::terminal() const {
  std::lock_guard lock(shared_->state_mutex);
  if (!shared_->terminal) return std::nullopt;
  const auto& t = *shared_->terminal;
  const auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  return RoomTerminal{t.id,
                      t.view.title,
                      t.view.state,
                      u32(t.view.cols),
                      u32(t.view.rows),
                      terminal::terminal_row_texts(t.view.screen)};
}

bool RoomPeer::offer_question(const std::string& event_id, const std::string& client_id, const json& request) {
  const json* questions = nullptr;
  if (request.is_object()) {
    auto q = request.find("questions");
    if (q != request.end() && q->is_array()) questions = &*q;
  }
  if (!questions || questions->empty()) return false;
  PendingQuestion pending{event_id, client_id, {}};
  std::vector<RoomQuestion> open;
  std::size_t index = 0;
  for (const auto& raw : *questions) {
    auto q = vek::wire::read_question(raw);
    const std::string item_id = fmt::format("{}#{}", event_id, index++);
    // A question guests could not read or answer (no text, no option with a label) stays the owner's.
    const std::string_view title = q ? base::trim_unicode(q->question) : std::string_view();
    if (title.empty() || q->options.empty()) continue;
    PendingQuestion::Item item{item_id, q->id, {}, {}, std::nullopt};
    RoomQuestion rq{item_id, redact_for_guests(shared_->labels, title), {}, q->multi_select};
    // Guests read the options redacted and answer with what they read; the session gets the
    // option as the agent wrote it.
    for (const auto& o : q->options) {
      item.options.push_back(o.label);
      item.shown.push_back(redact_for_guests(shared_->labels, o.label));
      rq.options.push_back(item.shown.back());
    }
    pending.items.push_back(std::move(item));
    open.push_back(std::move(rq));
  }
  if (pending.items.empty()) return false;
  {
    std::lock_guard lock(shared_->question_mutex);
    shared_->question = std::move(pending);
  }
  {
    std::lock_guard lock(shared_->state_mutex);
    shared_->state.questions = open;
  }
  for (const auto& q : open) {
    RoomEvent e;
    e.kind = RoomEvent::Kind::Question;
    e.question = q;
    shared_->broadcast(e);
  }
  return true;
}

std::optional<std::string> RoomPeer::answer_question(std::string_view item_id, std::vector<std::string> selected) {
  const auto hash = item_id.find('#');
  if (hash == std::string_view::npos) return std::string("unknown question");
  std::unique_lock qlock(shared_->question_mutex);
  auto& pending = shared_->question;
  if (!pending) return std::string("the question has already been answered");
  if (item_id.substr(0, hash) != pending->event_id) return std::string("unknown question");
  auto it = std::find_if(pending->items.begin(), pending->items.end(),
                         [&](const PendingQuestion::Item& i) { return i.item_id == item_id; });
  if (it == pending->items.end()) return std::string("unknown question");
  if (selected.empty()) return std::string("pick one of the offered answers");
  std::vector<std::string> chosen;
  for (const auto& s : selected) {
    const auto at = std::find(it->shown.begin(), it->shown.end(), s);
    if (at == it->shown.end()) return std::string("pick one of the offered answers");
    chosen.push_back(it->options[static_cast<std::size_t>(at - it->shown.begin())]);
  }
  it->answers = std::move(chosen);
  const bool complete = std::all_of(pending->items.begin(), pending->items.end(),
                                    [](const PendingQuestion::Item& i) { return i.answers.has_value(); });
  const auto answered = [&](const std::string& id) {
    RoomEvent e;
    e.kind = RoomEvent::Kind::QuestionAnswered;
    e.question.id = id;
    shared_->broadcast(e);
  };
  std::function<void()> wake;
  if (complete) {
    PendingQuestion done = std::move(*pending);
    pending.reset();
    json answers = json::array();
    for (const auto& i : done.items) answers.push_back({{"id", i.question_id}, {"selected", *i.answers}});
    {
      std::lock_guard lock(shared_->replies_mutex);
      shared_->replies.push_back(RoomReply{done.client_id, done.event_id,
                                           json{{"kind", "result"}, {"value", {{"answers", std::move(answers)}}}}});
      wake = shared_->reply_waker;
    }
    {
      std::lock_guard lock(shared_->state_mutex);
      shared_->state.questions.clear();
    }
    for (const auto& i : done.items) answered(i.item_id);
  } else {
    {
      std::lock_guard lock(shared_->state_mutex);
      std::erase_if(shared_->state.questions, [&](const RoomQuestion& q) { return q.id == item_id; });
    }
    answered(std::string(item_id));
  }
  qlock.unlock();
  if (wake) wake();
  return std::nullopt;
}

std::vector<RoomReply> RoomPeer::take_replies() {
  std::lock_guard lock(shared_->replies_mutex);
  return std::exchange(shared_->replies, {});
}

void RoomPeer::set_reply_waker(std::function<void()> waker) {
  std::lock_guard lock(shared_->replies_mutex);
  shared_->reply_waker = std::move(waker);
}

void RoomPeer::expect_worktree(std::function<void(WorktreeOutcome)> reply) {
  std::lock_guard lock(shared_->worktree_mutex);
  shared_->worktree_wait = std::move(reply);
}

void RoomPeer::clear_worktree_wait() {
  std::function<void(WorktreeOutcome)> gone;
  std::lock_guard lock(shared_->worktree_mutex);
  gone.swap(shared_->worktree_wait);
}

}  // namespace veknative::collab
