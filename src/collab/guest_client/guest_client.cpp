// The guest client's requests: the join (link visit, one redirect, unlock, bootstrap), the
// resumption of a saved room and the room's endpoints, all through one shared HttpClient per room.
#include "collab/guest_client/guest_client.hpp"

#include <chrono>

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "base/text.hpp"
#include "net/http_client.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxReply = std::size_t{16} << 20;
constexpr std::string_view kClientKind = "veknative/pc";

net::HttpCall guest_call() {
  net::HttpCall call;
  call.total_timeout = std::chrono::seconds(20);
  call.redirects = net::Redirects::None;
  call.max_body = kMaxReply;
  return call;
}

GuestError other(std::string text) { return GuestError{GuestError::Kind::Other, {}, std::move(text), 0, false}; }
GuestError not_invite() { return GuestError{GuestError::Kind::NotInvite, {}, {}, 0, false}; }

bool header_value_ok(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c == 0x7f)) return false;
  return true;
}

bool ok_status(long status) { return status >= 200 && status <= 299; }

std::shared_ptr<const net::HttpClient> make_client(const GuestClientOptions& options) {
  net::HttpClientOptions o;
  if (options.ca_file) o.ca_file = *options.ca_file;
  return std::make_shared<const net::HttpClient>(std::move(o));
}

GuestResult<net::HttpResponse> send(const net::HttpClient& client, std::string method, std::string url,
                                    net::HeaderList headers, std::optional<std::string> body = std::nullopt) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  auto reply = client.send(request, guest_call());
  if (!reply) return err(other(reply.error().text));
  return std::move(*reply);
}

net::HeaderList room_headers(const JoinedRoom& room, bool json_body, bool client_kind = true) {
  net::HeaderList h{{"Cookie", room.cookie}, {"X-Collab", "1"}};
  if (client_kind) h.emplace_back("X-Collab-Client", std::string(kClientKind));
  if (json_body) h.emplace_back("Content-Type", "application/json");
  return h;
}

GuestResult<net::HttpResponse> room_request(const JoinedRoom& room, std::string method, std::string url,
                                            net::HeaderList headers, std::optional<std::string> body = std::nullopt) {
  if (!room.client) return err(other("the room has no client"));
  if (!header_value_ok(room.cookie)) return err(other("invalid session cookie"));
  return send(*room.client, std::move(method), std::move(url), std::move(headers), std::move(body));
}

// A GET of the room whose reply document holds the record that `read` takes.
template <class T, class Read>
GuestResult<T> room_get(const JoinedRoom& room, std::string url, Read read) {
  const net::HttpResponse reply = VEK_TRY(room_request(room, "GET", std::move(url), {{"Cookie", room.cookie}}));
  if (!ok_status(reply.status)) return err(read_room_error(static_cast<std::uint16_t>(reply.status), reply.body));
  auto record = read(reply.body);
  if (!record) return err(other(record.error()));
  return std::move(*record);
}

GuestResult<std::monostate> room_post(const JoinedRoom& room, std::string_view endpoint,
                                      std::optional<std::string> body, bool client_kind = true) {
  const net::HttpResponse reply =
      VEK_TRY(room_request(room, "POST", guest_api_url(room.link.room_base, endpoint),
                           room_headers(room, body.has_value(), client_kind), std::move(body)));
  if (!ok_status(reply.status)) return err(read_room_error(static_cast<std::uint16_t>(reply.status), reply.body));
  return std::monostate{};
}

std::string with_path_query(std::string_view room_base, std::string_view endpoint, std::string_view path) {
  std::string url = guest_api_url(room_base, endpoint);
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return url;
  boost::urls::url u(*parsed);
  u.params().set("path", path);
  return std::string(u.buffer());
}

// The bootstrap reply of a room and its reading into the joined room.
GuestResult<JoinedRoom> read_bootstrap_reply(RoomLink link, std::string cookie,
                                             std::shared_ptr<const net::HttpClient> client) {
  const std::string url = guest_api_url(link.room_base, "api/bootstrap");
  const net::HttpResponse reply = VEK_TRY(send(*client, "GET", url, {{"Cookie", cookie}}));
  if (!ok_status(reply.status)) return err(read_room_error(static_cast<std::uint16_t>(reply.status), reply.body));
  auto bootstrap = read_guest_bootstrap(reply.body);
  if (!bootstrap) return err(other(bootstrap.error()));
  return JoinedRoom{std::move(link), std::move(*bootstrap), std::move(cookie), std::move(client)};
}

}  // namespace

void capture_set_cookies(CookieJar& jar, const net::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!base::ascii_lower(name).starts_with("set-cookie") || name.size() != 10) continue;
    bool visible = true;
    for (unsigned char c : value)
      if (c != '\t' && (c < 0x20 || c > 0x7e)) visible = false;
    if (!visible) continue;
    std::string_view pair = value;
    pair = pair.substr(0, pair.find(';'));
    pair = base::trim_unicode(pair);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string cookie_name(base::trim_unicode(pair.substr(0, eq)));
    if (cookie_name.empty()) continue;
    jar[std::move(cookie_name)] = std::string(base::trim_unicode(pair.substr(eq + 1)));
  }
}

std::optional<std::string> join_cookie_header(const CookieJar& jar) {
  if (jar.empty()) return std::nullopt;
  std::string out;
  for (const auto& [name, value] : jar) {
    if (!out.empty()) out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

net::HeaderList cookie_headers(const CookieJar& jar) {
  auto value = join_cookie_header(jar);
  if (!value || !header_value_ok(*value)) return {};
  return {{"Cookie", *value}};
}

GuestResult<JoinedRoom> join_room(std::string_view link_text, std::string_view passcode, std::string_view name,
                                  const GuestClientOptions& options) {
  auto link = parse_invite_link(link_text);
  if (!link) return err(not_invite());
  auto client = make_client(options);
  CookieJar jar;
  const net::HttpResponse visit = VEK_TRY(send(*client, "GET", link->link, {}));
  capture_set_cookies(jar, visit.headers);
  // A closed or revoked link says so on the visit itself: that refusal is the one to show.
  if (visit.status >= 400) return err(read_room_error(static_cast<std::uint16_t>(visit.status), visit.body));
  if (auto location = net::find_header(visit.headers, "Location")) {
    auto ref = boost::urls::parse_uri_reference(*location);
    auto base = boost::urls::parse_uri(link->room_base);
    boost::urls::url target;
    bool visible = true;
    for (unsigned char c : *location)
      if (c != '\t' && (c < 0x20 || c > 0x7e)) visible = false;
    if (visible && ref && base && boost::urls::resolve(*base, *ref, target)) {
      const net::HttpResponse hop = VEK_TRY(send(*client, "GET", std::string(target.buffer()), cookie_headers(jar)));
      capture_set_cookies(jar, hop.headers);
    }
  }
  net::HeaderList headers = cookie_headers(jar);
  headers.emplace_back("Content-Type", "application/json");
  headers.emplace_back("X-Collab", "1");
  headers.emplace_back("X-Collab-Client", std::string(kClientKind));
  const std::string body = json{{"passcode", std::string(passcode)}, {"name", std::string(name)}}.dump();
  const net::HttpResponse unlock =
      VEK_TRY(send(*client, "POST", guest_api_url(link->room_base, "api/unlock"), std::move(headers), body));
  capture_set_cookies(jar, unlock.headers);
  if (!ok_status(unlock.status)) return err(read_room_error(static_cast<std::uint16_t>(unlock.status), unlock.body));
  auto cookie = join_cookie_header(jar);
  if (!cookie) return err(other("no session cookie"));
  if (!header_value_ok(*cookie)) return err(other("invalid session cookie"));
  return read_bootstrap_reply(std::move(*link), std::move(*cookie), std::move(client));
}

GuestResult<JoinedRoom> resume_room(std::string_view room_base, std::string_view slug, std::string_view cookie,
                                    const GuestClientOptions& options) {
  auto link = saved_room_link(room_base, slug);
  if (!link) return err(not_invite());
  if (!header_value_ok(cookie)) return err(other("invalid session cookie"));
  return read_bootstrap_reply(std::move(*link), std::string(cookie), make_client(options));
}

GuestResult<GuestFileListing> load_files(const JoinedRoom& room, std::string_view path) {
  return room_get<GuestFileListing>(room, with_path_query(room.link.room_base, "api/files", path), read_guest_listing);
}

GuestResult<GuestFilePreview> load_file(const JoinedRoom& room, std::string_view path) {
  return room_get<GuestFilePreview>(room, with_path_query(room.link.room_base, "api/file", path), read_guest_preview);
}

GuestResult<GuestDiff> load_diff(const JoinedRoom& room) {
  return room_get<GuestDiff>(room, guest_api_url(room.link.room_base, "api/diff"), read_guest_diff);
}

GuestResult<std::optional<GuestTerminal>> load_terminal(const JoinedRoom& room) {
  VEK_TRY(room_post(room, "api/terminal/open", std::nullopt, /*client_kind=*/false));
  return room_get<std::optional<GuestTerminal>>(room, guest_api_url(room.link.room_base, "api/terminal"),
                                                read_guest_terminal);
}

GuestResult<std::monostate> send_prompt(const JoinedRoom& room, std::string_view text,
                                        const std::vector<GuestImage>& images, std::string_view request_id) {
  json list = json::array();
  for (const auto& image : images) {
    std::string b64(4 * ((image.bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                  reinterpret_cast<const unsigned char*>(image.bytes.data()),
                                  static_cast<int>(image.bytes.size()));
    b64.resize(static_cast<std::size_t>(n));
    list.push_back({{"mediaType", image.media_type}, {"dataBase64", std::move(b64)}});
  }
  json body{{"text", std::string(text)}, {"requestId", std::string(request_id)}, {"images", std::move(list)}};
  return room_post(room, "api/prompt", body.dump());
}

GuestResult<std::monostate> cancel_turn(const JoinedRoom& room) { return room_post(room, "api/cancel", std::nullopt); }

void leave_room(const JoinedRoom& room) { (void)room_post(room, "api/leave", std::nullopt); }

std::string new_request_id() { return vek::sys::uuid_simple(vek::sys::new_uuid_v4()); }

}  // namespace veknative::collab
