#include "app/soak_host.hpp"

#include <algorithm>
#include <random>

namespace veknative::bench {

namespace {

using json = nlohmann::json;

double unix_ms_now() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

json text_content(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

std::string text_of(const json& content) {
  if (content.is_array())
    for (const auto& part : content)
      if (part.is_object() && part.value("type", "") == "text") return part.value("text", "");
  return {};
}

std::uint64_t seq_of(const json& record) { return record["event"]["seq"].get<std::uint64_t>(); }

}  // namespace

SoakHost::SoakHost(fakes::FakeHost& fake) : fake_(fake) {
  for (int i = 0; i < 20; ++i) {
    const bool user = i % 2 == 0;
    json data = {
        {"message", {{"role", user ? "user" : "assistant"}, {"content", text_content("Line " + std::to_string(i))}}}};
    if (user) data["source"] = {{"kind", "user"}};
    records_.push_back({{"event",
                         {{"type", user ? "user/message" : "assistant/message"},
                          {"seq", i + 1},
                          {"time", 1.7e12 + i * 1000.0},
                          {"data", std::move(data)}}}});
  }
  fake_.on_rpc("session/list",
               fakes::RpcReply::ok({{"items", json::array({{{"sessionId", kSession}, {"cwd", "/work/soak"}}})}}));
  fake_.on_rpc("session/prompt", [this](const json& args) { return prompt(args); });
  fake_.on_rpc("session/page", [this](const json& args) { return page(args); });
  fake_.on_stream("session/follow", [this](const std::string& id, const json&) { return follow(id); });
  fake_.on_stream("session/control", [this](const std::string& id, const json&) { return control(id); });
  worker_ = std::thread([this] { work(); });
}

SoakHost::~SoakHost() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SoakHost::answer_next(std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void SoakHost::set_turn(Turn turn) {
  std::lock_guard lock(mutex_);
  turn_ = turn;
}

void SoakHost::set_clock_offset(std::chrono::milliseconds offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
}

void SoakHost::hold(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
    kick_ = true;
  }
  wake_.notify_all();
}

bool SoakHost::run_queued_then_forget(int k, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  runs_allowed_ = k;
  held_ = false;
  kick_ = true;
  wake_.notify_all();
  const bool done = wake_.wait_for(lock, limit, [&] { return !running_ && (queue_.empty() || runs_allowed_ == 0); });
  // The prompts forgotten were never run: the Host did not take them after all.
  for (const auto& item : queue_) --taken_[text_of(item["content"])];
  queue_.clear();
  queue_dirty_ = true;
  runs_allowed_ = -1;
  return done;
}

bool SoakHost::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, limit, [&] { return idle() && sent_upto_ == records_.size(); });
}

bool SoakHost::streaming() const { return streaming_.load(); }

int SoakHost::taken(const std::string& text) const {
  std::lock_guard lock(mutex_);
  auto it = taken_.find(text);
  return it == taken_.end() ? 0 : it->second;
}

int SoakHost::asked(const std::string& text) const {
  std::lock_guard lock(mutex_);
  auto it = asked_.find(text);
  return it == asked_.end() ? 0 : it->second;
}

std::optional<SoakHost::Clock::time_point> SoakHost::last_cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

fakes::RpcReply SoakHost::prompt(const json& args) {
  const json request = args.is_object() && args.contains("request") ? args["request"] : json::object();
  const std::string request_id = request.value("requestId", "");
  const json content = request.contains("content") ? request["content"] : json::array();
  const std::string text = text_of(content);
  static thread_local std::mt19937 random(23);
  const auto late = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random));
  Answer answer = Answer::Take;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    ++asked_[text];
    if (answer != Answer::DropUntaken) {
      ++taken_[text];
      if (!idle()) {
        queue_.push_back({{"id", "q-" + std::to_string(next_item_++)},
                          {"content", content},
                          {"source", {{"kind", "user"}, {"rpcId", request_id}}}});
        queue_dirty_ = true;
      } else {
        start_turn(content, request_id);
      }
    }
    if (answer != Answer::Take && answer != Answer::Slow) cut_ = Clock::now() + late;
    kick_ = true;
  }
  wake_.notify_all();
  switch (answer) {
    case Answer::Take: return fakes::RpcReply::ok(json::object());
    case Answer::LoseReply: return fakes::RpcReply::drop().after(late);
    case Answer::ProxyLoses: return fakes::RpcReply::http(502, "bad gateway").after(late);
    case Answer::DropUntaken: return fakes::RpcReply::drop().after(late);
    case Answer::Slow: return fakes::RpcReply::ok(json::object()).after(std::chrono::seconds(8));
  }
  return fakes::RpcReply::ok(json::object());
}

fakes::RpcReply SoakHost::page(const json& args) const {
  const json request = args.is_object() && args.contains("request") ? args["request"] : json::object();
  std::lock_guard lock(mutex_);
  const auto before = request.contains("beforeSeq") && request["beforeSeq"].is_number()
                          ? request["beforeSeq"].get<std::uint64_t>()
                          : std::numeric_limits<std::uint64_t>::max();
  std::vector<json> older;
  for (const auto& r : records_)
    if (seq_of(r) < before) older.push_back(r);
  const bool more = older.size() > 25;
  if (more) older.erase(older.begin(), older.end() - 25);
  return fakes::RpcReply::ok({{"records", older}, {"hasMore", more}});
}

fakes::StreamScript SoakHost::follow(const std::string& stream_id) {
  std::lock_guard lock(mutex_);
  follow_id_ = stream_id;
  sent_upto_ = records_.size();
  const auto from = records_.size() > 25 ? records_.end() - 25 : records_.begin();
  fakes::StreamScript script;
  script.items.push_back({{"type", "snapshot"},
                          {"header", {{"title", "Soak"}, {"cwd", "/work/soak"}}},
                          {"cursor", seq_of(records_.back())},
                          {"records", std::vector<json>(from, records_.end())},
                          {"hasMore", from != records_.begin()},
                          {"projections", json::object()}});
  return script;
}

fakes::StreamScript SoakHost::control(const std::string& stream_id) {
  std::lock_guard lock(mutex_);
  control_id_ = stream_id;
  queue_dirty_ = false;
  fakes::StreamScript script;
  script.items.push_back(
      {{"type", "baseline"}, {"value", {{"projections", {{kSession, {{"values", {{"inbox", inbox()}}}}}}}}}});
  return script;
}

void SoakHost::append(const char* kind, json data) {
  const double now = unix_ms_now() + static_cast<double>(offset_.count());
  records_.push_back(
      {{"event", {{"type", kind}, {"seq", seq_of(records_.back()) + 1}, {"time", now}, {"data", std::move(data)}}}});
}

void SoakHost::start_turn(const json& content, const std::string& request_id) {
  append("user/message", {{"source", {{"kind", "user"}, {"rpcId", request_id}}},
                          {"content", content},
                          {"message", {{"role", "user"}, {"content", content}}}});
  append("turn/start", json::object());
  running_ = Running{turn_.records, turn_.deltas};
  delta_index_ = 0;
}

SoakHost::json SoakHost::inbox() const { return {{"next-turn", std::vector<json>(queue_.begin(), queue_.end())}}; }

void SoakHost::work() {
  for (;;) {
    std::vector<json> out;
    std::string follow_id, control_id;
    std::optional<json> queue_item;
    std::chrono::milliseconds pace{0};
    {
      std::unique_lock lock(mutex_);
      if (stop_) return;
      // One step of the running turn: a streamed chunk, an assistant record, or its end.
      std::optional<json> delta;
      if (running_ && !held_) {
        if (running_->deltas > 0) {
          --running_->deltas;
          delta = json{{"type", "assistant-stream"}, {"frame", {{"delta", "chunk "}, {"index", delta_index_++}}}};
        } else if (running_->records > 0) {
          --running_->records;
          append("assistant/message",
                 {{"message", {{"role", "assistant"}, {"content", text_content("A step of the answer.")}}}});
        } else {
          append("turn/end", {{"reason", {{"kind", "done"}}}});
          running_.reset();
        }
      }
      streaming_ = running_ && running_->deltas > 0 && !held_;
      if (!running_ && !held_ && !queue_.empty() && runs_allowed_ != 0) {
        json item = std::move(queue_.front());
        queue_.pop_front();
        queue_dirty_ = true;
        if (runs_allowed_ > 0) --runs_allowed_;
        start_turn(item["content"], item["source"]["rpcId"].get<std::string>());
      }
      for (std::size_t i = sent_upto_; i < records_.size(); ++i)
        out.push_back({{"type", "event"}, {"event", records_[i]["event"]}});
      sent_upto_ = records_.size();
      if (delta) out.push_back(std::move(*delta));
      follow_id = follow_id_;
      if (queue_dirty_) {
        queue_item = json{{"type", "projection"}, {"sessionId", kSession}, {"key", "inbox"}, {"value", inbox()}};
        queue_dirty_ = false;
        control_id = control_id_;
      }
      if (running_ && !held_) pace = turn_.pace;
      wake_.notify_all();  // those who wait for the Host to be idle
    }
    // Sent outside the mutex: the fake's server thread takes it to build a snapshot.
    if (!out.empty() && !follow_id.empty()) (void)fake_.send_items(follow_id, std::move(out));
    if (queue_item && !control_id.empty()) (void)fake_.send_item(control_id, std::move(*queue_item));
    std::unique_lock lock(mutex_);
    if (pace.count() > 0) {
      wake_.wait_for(lock, pace, [&] { return stop_; });
    } else {
      wake_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop_ || kick_; });
      kick_ = false;
    }
  }
}

}  // namespace veknative::bench
