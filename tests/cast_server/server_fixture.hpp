// A cast server's state on a cast folder of the test's own, seeded with one of each credential:
// the owner's token, a paired device, a live session with its LAN ticket and a grant guest.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cast/annotation.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "cast_server/routes.hpp"
#include "cast/cast_test_support.hpp"
#include "offscreen_gui.hpp"
#include "windowed/cast_pages.hpp"

namespace vektest {

// A 1 x 1 PNG.
inline std::string tiny_png() {
  static const unsigned char k[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(k), sizeof k);
}
inline const std::string kTinyPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";

struct ServerFixture {
  CastRoot root;
  veknative::cast_server::CastServerState state;
  std::string owner = "0123456789abcdef0123456789abcdef";
  std::string device_token, device_id, ticket, guest_token;
  std::string session = "s1";
  std::string grant_display = "tv1/main";

  ServerFixture() {
    namespace cast = veknative::cast;
    offscreen_gui("cast_server_tests");
    (void)cast::make_cast_folders(root.cast());
    state = veknative::cast_server::state_for_folder(root.cast());
    state.token = owner;
    state.own_display = "thispc/main";
    state.renderer = veknative::windowed::cast_page_renderer();
    // A paired device.
    auto qr = cast::login_device_qr(state.devices, "TV", "android");
    auto device = cast::approve_device_login(state.devices, qr->user_code);
    device_token = device->token;
    device_id = device->id;
    // A picture deck and its live session on the grant's display, with a LAN ticket.
    cast::Deck deck;
    deck.id = session;
    deck.title = "t";
    cast::Slide slide;
    slide.index = 1;
    slide.file = "pages/1.png";
    deck.pages.push_back(slide);
    (void)cast::write_deck(root.cast(), session, deck, {{"pages/1.png", tiny_png()}});
    auto s = cast::new_cast_session(session, {"owner", "电脑"}, {grant_display},
                                    cast::SessionDeck{session, "t", cast::DeckKind::Image, 1});
    ticket = cast::random_hex32();
    s.lan_ticket = ticket;
    s.lan_base = "http://192.0.2.1:1";
    (void)cast::insert_session(state.sessions, s, {grant_display});
    (void)cast::adopt_session(state.sessions, session);
    // A grant and its guest.
    auto grant = cast::open_grant(state.grants, grant_display, 30, 2);
    guest_token = cast::claim_grant(state.grants, grant->code, "Ann", std::nullopt)->guest_token;
  }

  veknative::net::Response call(std::string method, std::string target, std::string body = {},
                                std::optional<std::string> authorization = std::nullopt,
                                std::string peer = "127.0.0.1") {
    veknative::net::Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.body = std::move(body);
    r.peer_address = std::move(peer);
    if (authorization) r.headers.emplace_back("Authorization", *authorization);
    if (r.method == "POST") r.headers.emplace_back("Content-Type", "application/json");
    if (!r.body.empty()) r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
    return veknative::cast_server::route_cast_request_now(std::move(r), state);
  }
  veknative::net::Response as(const std::string& token, std::string method, std::string target, std::string body = {}) {
    return call(std::move(method), std::move(target), std::move(body), "Bearer " + token);
  }
  static nlohmann::json json(const veknative::net::Response& r) { return nlohmann::json::parse(r.body); }
};

}  // namespace vektest
