// Prompts with their uploads, the prompt queue and stored attachments.
#include <exception>
#include <future>

#include <boost/url/parse.hpp>

#include "protocol/client_run.hpp"
#include "protocol/helpers.hpp"
#include "vek/sys/uuid.hpp"
#include "vek/wire/host_json.hpp"

namespace veknative::protocol::detail {

namespace {

constexpr std::string_view kUploadContext = "POST /api/session/uploadFileBinary";

// One upload; the receipt id or the failure, with what became of it.
Result<std::string, RpcError> upload_one(const HostHttpClient& http, std::string_view base, const std::string& cookie,
                                         const std::string& session_id, const PromptFile& file) {
  const std::string url = fmt::format("{}/api/session/uploadFileBinary?sessionId={}&name={}", base,
                                      form_urlencode(session_id), form_urlencode(file.name));
  if (auto parsed = boost::urls::parse_uri(url); !parsed)
    return err(RpcError(Error("build upload URL", {parsed.error().message()}), RpcFailure::Unreachable));
  const HeaderList headers{{"Cookie", cookie}, {"Content-Type", "application/octet-stream"}};
  auto sent = http.send("POST", url, headers, &file.data);
  if (!sent) return err(RpcError(Error(std::string(kUploadContext), {sent.error().text}), sent.error().failure));
  if (sent->status < 200 || sent->status > 299)
    return err(RpcError(Error(fmt::format("upload failed: HTTP {}", status_text(sent->status))), RpcFailure::Refused));
  json reply;
  if (vek::wire::past_host_json_value_budget(sent->body)) {
    std::string what =
        fmt::format("its reply to the upload held {}", vek::wire::host_json_budget_error(sent->body.size()));
    http.note_misbehaved(what);
    return err(RpcError(Error("decode upload response", {std::move(what)}), RpcFailure::AnswerLost));
  }
  try {
    reply = json::parse(sent->body);
  } catch (const std::exception& e) {
    return err(RpcError(Error("decode upload response", {e.what()}), RpcFailure::AnswerLost));
  }
  const json* ok = json_member(reply, "ok");
  if (ok && ok->is_boolean() && ok->get<bool>()) {
    const json* value = json_member(reply, "value");
    const json* receipt = value ? json_member(*value, "receiptId") : nullptr;
    if (receipt && receipt->is_string()) return receipt->get<std::string>();
    return err(RpcError(Error("upload response carried no receiptId"), RpcFailure::AnswerLost));
  }
  if (const json* error = json_member(reply, "error")) {
    const json* code = json_member(*error, "code");
    const json* message = json_member(*error, "message");
    return err(
        RpcError(Error(fmt::format("{}: {}", code && code->is_string() ? code->get<std::string>() : "gateway/internal",
                                   message && message->is_string() ? message->get<std::string>() : "upload rejected")),
                 RpcFailure::Refused));
  }
  return err(RpcError(Error("upload response was neither ok nor error"), RpcFailure::AnswerLost));
}

json queue_action_json(const QueueItemAction& action) {
  switch (action.kind) {
    case QueueItemAction::Kind::Remove: return json{{"kind", "remove"}};
    case QueueItemAction::Kind::Steer: return json{{"kind", "steer"}};
    case QueueItemAction::Kind::Move:
      return json{{"before", action.before ? json(*action.before) : json(nullptr)}, {"kind", "move"}};
    case QueueItemAction::Kind::Edit:
      return json{{"content", json::array({{{"text", action.text}, {"type", "text"}}})}, {"kind", "edit"}};
  }
  return json{{"kind", "remove"}};
}

}  // namespace

std::optional<std::vector<json>> Run::upload_prompt_files(const cmd::SendPrompt& c) {
  std::vector<json> parts;
  for (const auto& file : c.files) {
    VEK_TRY_OR(std::string receipt, upload_one(*transfer_http_, endpoint_.base, cookie_, c.session_id, file),
               reported(kUploadContext, c.request_id.value_or(std::string())));
    json part{{"receiptId", std::move(receipt)}, {"type", "file"}};
    if (file.caption) part["caption"] = *file.caption;
    parts.push_back(std::move(part));
  }
  return parts;
}

std::optional<RunOutcome> Run::handle(cmd::SendPrompt&& c) {
  // The id goes with the prompt and with every failure of its delivery.
  if (!c.request_id) c.request_id = vek::sys::new_uuid();
  const std::string request_id = *c.request_id;
  auto file_parts = upload_prompt_files(c);
  if (!file_parts) return std::nullopt;

  json content = json::array();
  content.push_back({{"text", c.text}, {"type", "text"}});
  for (auto& part : *file_parts) content.push_back(std::move(part));
  for (const auto& image : c.images) {
    json part{{"data", image.data_base64}, {"mediaType", image.media_type}, {"type", "image"}};
    if (image.name) part["name"] = *image.name;
    if (image.caption) part["caption"] = *image.caption;
    content.push_back(std::move(part));
  }
  const json args{{"request",
                   {{"content", std::move(content)},
                    {"mode", c.steer ? "steer" : "queue"},
                    {"requestId", request_id},
                    {"sessionId", c.session_id}}}};

  auto accepted = [&] { events_.send(ev::PromptAccepted{c.session_id, request_id}); };
  auto first = call("session/prompt", args);
  if (first) {
    accepted();
    return std::nullopt;
  }
  if (join_context(first.error()).first != "session/writer-held") {
    emit_rpc_error(events_, "session/prompt", first.error(), request_id);
    return std::nullopt;
  }
  // Another writer holds the session: a Host left behind by an earlier client. End those and try
  // once more; the reclaim runs off the loop's thread and finishes before the second attempt.
  std::size_t ended = 0;
  bool reclaimed = false;
  if (options_.reclaim_stale_hosts) {
    try {
      ended = std::async(std::launch::async, options_.reclaim_stale_hosts).get();
      reclaimed = true;
    } catch (...) {
      reclaimed = false;
    }
  }
  if (!reclaimed || ended == 0) {
    emit_rpc_error(events_, "session/prompt", first.error(), request_id);
    return std::nullopt;
  }
  auto second = call("session/prompt", args);
  if (second)
    accepted();
  else
    emit_rpc_error(events_, "session/prompt", second.error(), request_id);
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::UpdateQueue&& c) {
  VEK_TRY_OR(
      std::ignore,
      call("session/updateQueue",
           json{{"request",
                 {{"action", queue_action_json(c.action)}, {"itemId", c.item_id}, {"sessionId", c.session_id}}}}),
      reported("session/updateQueue", c.item_id));
  events_.send(ev::QueueUpdated{c.session_id, c.item_id});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadAttachment&& c) {
  const std::string attachment_id = c.attachment.attachment_id;
  VEK_TRY_OR(json r,
             call("session/attachment",
                  json{{"request", {{"attachment", attachment_ref_json(c.attachment)}, {"sessionId", c.session_id}}}}),
             reported("session/attachment"));
  std::string media_type = "application/octet-stream";
  if (const json* a = json_member(r, "attachment"))
    if (const json* m = json_member(*a, "mediaType"); m && m->is_string()) media_type = m->get<std::string>();
  const json* data = json_member(r, "data");
  auto bytes = base64_decode(data && data->is_string() ? data->get_ref<const std::string&>() : std::string_view());
  if (!bytes) {
    events_.send(
        ev::Error{"session/attachment", "client/base64", fmt::format("decode attachment image: {}", bytes.error())});
    return std::nullopt;
  }
  events_.send(ev::AttachmentLoaded{attachment_id, std::move(media_type), std::move(*bytes)});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
