// What the cast routes read that fuzz_cast_routes leaves out, on a cast folder of the target's own:
//   first byte 0-99:    a request head with fuzzed headers through the head check (`check_cast_head`):
//                       a refusal is one of its statuses with a JSON error; a head let through
//                       declares no length past the body limit and no body of unknown length; the
//                       owner's bearer token (and no Host or Origin) is never refused for want of a
//                       credential, and no other credential passes on this folder, which holds none;
//   first byte 100-159: a render body through its route, with a page renderer standing in for the
//                       view kit's;
//   first byte 160-219: base64 decoded in the upload's buffer and as a copy, which must agree (and
//                       a text that decodes is the encoding of what it decodes to); then the bytes
//                       as an upload through the media route, under a fuzzed file name (bit 0 of the
//                       second byte; the name up to the first NUL byte, the file's bytes after it);
//   first byte 220-255: a file name's kind, class and stored media name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "cast/convert.hpp"
#include "cast_fuzz_state.hpp"
#include "cast_server/routes.hpp"
#include "protocol/helpers.hpp"

namespace {

namespace cs = veknative::cast_server;
namespace cast = veknative::cast;
using nlohmann::json;

// Half the page's height for every 40 bytes of markdown; a one-pixel PNG for every page.
cast::PageRenderer stand_in_renderer() {
  static const std::string kPixel = veknative::protocol::base64_decode(
                                        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/"
                                        "uCnXFQAAAABJRU5ErkJggg==")
                                        .value();
  return {[](std::string_view markdown, std::string_view) { return 40.0 + static_cast<double>(markdown.size()) * 6.4; },
          [](std::string_view, std::string_view) -> veknative::Result<std::string, std::string> { return kPixel; }};
}

const cs::CastServerState& state() {
  static const cs::CastServerState s =
      vek_fuzz::cast_state_in_own_folder([](cs::CastServerState& st) { st.renderer = stand_in_renderer(); });
  return s;
}

json reply_object(const veknative::net::Response& reply) {
  static const std::set<int> kStatus = {200, 400, 403, 404, 409, 410, 413, 415, 422, 429, 500, 503, 504};
  if (!kStatus.count(reply.status)) std::abort();
  auto value = json::parse(reply.body, nullptr, false);
  if (!value.is_object()) std::abort();
  if (reply.status != 200 && !value.contains("error")) std::abort();
  return value;
}

veknative::net::Request owner_post(std::string target, std::string body) {
  veknative::net::Request r;
  r.method = "POST";
  r.target = std::move(target);
  r.body = std::move(body);
  r.peer_address = "127.0.0.1";
  r.headers.emplace_back("Authorization", std::string("Bearer ") + vek_fuzz::kOwnerToken);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

// ---- the head check ----

constexpr std::pair<const char*, const char*> kHeads[] = {
    {"POST", "/api/cast/render"},
    {"POST", "/api/cast/media"},
    {"POST", "/api/cast/sessions"},
    {"POST", "/api/cast/grants"},
    {"POST", "/api/devices/approve"},
    {"POST", "/api/cast/displays"},
    {"POST", "/api/devices/qr"},
    {"POST", "/api/cast/grants/claim"},
    {"GET", "/api/cast/sessions"},
    {"GET", "/api/cast/health"},
    {"POST", "/api/cast/sessions/s/control"},
    {"DELETE", "/api/cast/grants/g"},
    {"POST", "/api/cast/sessions/s/annotations"},
    {"GET", "/api/devices"},
    {"PUT", "/api/cast/x"},
    {"POST", "/api/cast/sessions/s/targets"},
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const std::string* first_header(const veknative::net::HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return &v;
  return nullptr;
}

// Lines of "name:value" (one space after the colon dropped); a line without a colon is a name
// with an empty value.
void head_check(std::uint8_t route, std::uint8_t flags, std::string_view text) {
  const auto& [method, target] = kHeads[route % (sizeof kHeads / sizeof kHeads[0])];
  veknative::net::Request head;
  head.method = method;
  head.target = target;
  head.peer_address = "127.0.0.1";
  if (flags & 1) head.headers.emplace_back("Authorization", std::string("Bearer ") + vek_fuzz::kOwnerToken);
  if (flags & 2) head.headers.emplace_back("Content-Type", "application/json");
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  if (flags & 4) head.headers.emplace_back("Authorization", std::string("Bearer ") + vek_fuzz::kOwnerToken);

  const cs::HeadDecision d = cs::check_cast_head(head, state());
  const cs::Route route_of = cs::cast_route(method, target);
  const std::string* auth = first_header(head.headers, "Authorization");
  const bool owner = auth && *auth == std::string("Bearer ") + vek_fuzz::kOwnerToken;
  const bool no_host = !first_header(head.headers, "Host") && !first_header(head.headers, "Origin");
  if (d.refuse) {
    static const std::set<int> kStatus = {401, 403, 411, 413, 415};
    if (!kStatus.count(d.refuse->status)) std::abort();
    auto value = json::parse(d.refuse->body, nullptr, false);
    if (!value.is_object() || !value.contains("error")) std::abort();
    const std::string error = value.value("error", "");
    if (owner && no_host && (d.refuse->status == 401 || error == "owner_only")) std::abort();
    return;
  }
  if (cs::route_needs_token(route_of) && !owner) std::abort();  // this folder knows no other credential
  const std::string* length = first_header(head.headers, "Content-Length");
  bool declared = false;
  if (length && !length->empty() && length->find_first_not_of("0123456789") == std::string::npos) {
    declared = true;
    const std::string_view digits =
        std::string_view(*length).substr(std::min(length->find_first_not_of('0'), length->size()));
    const std::string limit = std::to_string(d.body_limit);
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) std::abort();
  }
  if (!declared && first_header(head.headers, "Transfer-Encoding")) std::abort();
}

// ---- render and media ----

void render(std::string_view body) {
  reply_object(cs::route_cast_request_now(owner_post("/api/cast/render", std::string(body)), state()));
}

void base64_both_ways(std::string_view text) {
  const auto copy = veknative::protocol::base64_decode(text);
  std::string in_place(text);
  const auto done = veknative::protocol::base64_decode_in_place(in_place);
  if (copy.ok() != done.ok()) std::abort();
  if (!copy) return;
  if (in_place != *copy) std::abort();
  if (veknative::protocol::base64_encode(*copy) != text) std::abort();  // canonical only
}

// (A PDF or an office document goes to a converter program: no parser of ours, and slow.)
void upload(std::string_view name, std::string_view bytes) {
  const cast::FileKind kind = cast::cast_file_kind(name);
  if (kind == cast::FileKind::Pdf || kind == cast::FileKind::Office) return;
  if (veknative::protocol::base64_decode(veknative::protocol::base64_encode(bytes)).value() != bytes) std::abort();
  const json body = {{"name", name}, {"data", veknative::protocol::base64_encode(bytes)}};
  std::string text;
  try {
    text = body.dump();
  } catch (const json::exception&) {
    return;  // a name that is not UTF-8 is no JSON body
  }
  reply_object(cs::route_cast_request_now(owner_post("/api/cast/media", std::move(text)), state()));
}

// ---- a file name's kind ----

void kind_by_name(std::string_view name) {
  const cast::FileKind kind = cast::cast_file_kind(name);
  const std::string ext = cast::file_extension(name);
  for (char c : ext)
    if (c >= 'A' && c <= 'Z') std::abort();
  if (ext.find('/') != std::string::npos) std::abort();
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (cast::cast_file_kind(upper) != kind) std::abort();  // extensions in any case
  if (kind != cast::FileKind::Unsupported && ext.empty()) std::abort();
  const auto cls = cast::classify_upload(name);
  switch (kind) {
    case cast::FileKind::Image:
    case cast::FileKind::Pdf:
    case cast::FileKind::Office:
      if (!std::holds_alternative<cast::NeedsPages>(cls) || std::get<cast::NeedsPages>(cls).kind != kind) std::abort();
      break;
    case cast::FileKind::Markdown:
    case cast::FileKind::Text:
      if (!std::holds_alternative<cast::TextUpload>(cls)) std::abort();
      break;
    case cast::FileKind::Audio:
    case cast::FileKind::Video: {
      if (!std::holds_alternative<cast::MediaUpload>(cls)) std::abort();
      const std::string_view mime = std::get<cast::MediaUpload>(cls).mime;
      if (!mime.starts_with(kind == cast::FileKind::Audio ? "audio/" : "video/")) std::abort();
      // The name the media is stored under: letters, digits and dashes, a dot and the extension.
      const std::string stored =
          cast::media_file_name(name, kind == cast::FileKind::Audio ? cast::DeckKind::Audio : cast::DeckKind::Video);
      const std::size_t dot = stored.rfind('.');
      if (dot == std::string::npos || dot == 0 || stored.substr(dot + 1) != ext) std::abort();
      for (std::size_t i = 0; i < dot; ++i) {
        const char c = stored[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
      }
      if (stored.front() == '-' || stored[dot - 1] == '-') std::abort();
      break;
    }
    case cast::FileKind::Unsupported:
      if (!std::holds_alternative<cast::Unsupported>(cls)) std::abort();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] < 100) {
    head_check(data[0], data[1], rest);
  } else if (data[0] < 160) {
    render(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else if (data[0] < 220) {
    base64_both_ways(rest);
    const std::size_t nul = rest.find('\0');
    if (data[1] & 1)
      upload(rest.substr(0, nul), nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));
  } else {
    kind_by_name(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  return 0;
}
