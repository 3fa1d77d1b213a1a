// What a guest's browser sends the guest server, through its readers: the request headers (the
// X-Collab and Origin checks, cookies, client label, forwarded scheme), the link query, a JSON body
// (request id, guest name) and a room socket message, whose fields go back out as a room event
// that must read back to the same fields. The input is split at NUL bytes into the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "collab/guest_server/guest_actions.hpp"
#include "collab/guest_server/guest_events.hpp"
#include "collab/guest_server/guest_http.hpp"

namespace collab = veknative::collab;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    auto nul = in.find('\0', at);
    parts.emplace_back(in.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  parts.resize(std::max<std::size_t>(parts.size(), 4));
  veknative::net::HeaderList headers{{"Origin", parts[0]},          {"Host", parts[1]},
                                     {"Cookie", parts[1]},          {"X-Collab", parts[0]},
                                     {"x-collab-client", parts[2]}, {"x-forwarded-proto", parts[0]}};
  (void)collab::check_csrf_header(headers);
  (void)collab::check_json_content_type(headers);
  (void)collab::cookie_value(headers, "vekn_collab");
  if (auto label = collab::client_label(headers); label && label->size() > 64) std::abort();
  (void)collab::is_https_request(headers);
  if (auto t = collab::query_param(parts[2], "t"); t && !veknative::base::utf8_valid(*t)) std::abort();
  auto escaped = collab::html_escape(parts[2]);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();

  std::optional<collab::GuestApiError> error;
  nlohmann::json body = collab::parse_json_body(parts[3], error);
  if (!error) {
    auto id = collab::read_request_id(body, error);
    if (id && (id->empty() || id->size() > 64)) std::abort();
    if (body.is_object() && body.contains("name") && body["name"].is_string())
      (void)collab::valid_guest_name(body["name"].get<std::string>());
    // A quick action's parameters: rendered, or refused with a text; never past 4000 characters.
    if (body.is_object() && body.contains("params") && body["params"].is_object()) {
      std::map<std::string, std::string> params;
      for (const auto& [k, v] : body["params"].items())
        if (v.is_string()) params[k] = v.get<std::string>();
      for (const auto& entry : collab::quick_action_catalogue()) {
        auto text = collab::render_quick_action(entry, params);
        if (text && veknative::base::code_point_count(*text) > collab::kQuickActionPromptChars) std::abort();
        if (!text && text.error().text().empty()) std::abort();
      }
    }
    // A socket message's fields, written back as an event, read back the same.
    if (body.is_object() && body.contains("id") && body["id"].is_string()) {
      collab::RoomEvent q;
      q.kind = collab::RoomEvent::Kind::Question;
      q.question.id = body["id"].get<std::string>();
      if (body.contains("selected") && body["selected"].is_array())
        for (const auto& x : body["selected"])
          if (x.is_string()) q.question.options.push_back(x.get<std::string>());
      auto text = collab::room_event_text(q);
      auto back = nlohmann::json::parse(text);
      if (back["id"] != q.question.id || back["options"].size() != q.question.options.size()) std::abort();
    }
  }
  // Any bytes make a frame that parses once they are valid UTF-8.
  collab::RoomEvent delta;
  delta.kind = collab::RoomEvent::Kind::Delta;
  delta.text = veknative::base::utf8_lossy(parts[2]);
  if (nlohmann::json::parse(collab::room_event_text(delta))["text"] != delta.text) std::abort();
  return 0;
}
