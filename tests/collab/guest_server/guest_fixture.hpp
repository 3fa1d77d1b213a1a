// The guest routes over a room access of the tests' own: two spaces with one editor link each,
// a clock the test moves, and helpers for the link entry, the unlock and API calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "collab/guest_server/guest_routes.hpp"
#include "fake_room_access.hpp"
#include "collab/support.hpp"

namespace guesttest {

using namespace veknative::collab;
using veknative::net::Request;
using veknative::net::Response;
using json = nlohmann::json;

constexpr std::uint64_t kGuestNow = 1'800'000'000'000ULL;

class GuestRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add_space("room1", "tok-A", "A<b>&\"c\"'", /*write=*/true, /*iterations=*/1000);
    add_space("room2", "tok-B", "Other", false, 1000);
    routes = std::make_unique<GuestRoutes>(access, GuestSeams{[this] { return now.load(); }});
  }

  void add_space(std::string id, std::string token, std::string title, bool write, std::uint32_t iterations) {
    Space s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.write = write;
    s.max_guests = 3;
    s.verifier = hash_passcode("K7M2QX9P");
    s.verifier.iterations = iterations;
    s.verifier.hash = passcode_pbkdf2("K7M2QX9P", s.verifier.salt.data(), s.verifier.salt.size(), iterations);
    const std::string digest = token_hash(token);
    s.links.push_back(SpaceLink{.token = std::move(token), .token_hash = digest, .created_ms = kGuestNow,
                                .expires_ms = kGuestNow + 3'600'000, .max_guests = 2, .revoked = false, .editor = true});
    access.spaces[s.id] = std::move(s);
  }

  Response get(std::string target, veknative::net::HeaderList headers = {}) {
    Request r;
    r.method = "GET";
    r.target = std::move(target);
    r.headers = std::move(headers);
    r.peer_address = "127.0.0.1";
    return routes->handle(r);
  }

  Response unlock(std::string slug, std::string pre, json body, std::string peer = "127.0.0.1") {
    Request r;
    r.method = "POST";
    r.target = "/c/" + slug + "/api/unlock";
    r.headers = {{"X-Collab", "1"}, {"Content-Type", "application/json"}, {"Cookie", "vekn_collab_pre=" + pre}};
    r.body = body.dump();
    r.peer_address = std::move(peer);
    return routes->handle(r);
  }

  // The cookie value a reply sets.
  static std::string cookie_of(const Response& r) {
    auto v = std::string(r.header("Set-Cookie").value_or(""));
    return v.substr(v.find('=') + 1, v.find(';') - v.find('=') - 1);
  }

  std::string enter(std::string slug = "room1", std::string token = "tok-A") {
    auto r = get("/c/" + slug + "/?t=" + token);
    EXPECT_EQ(r.status, 302) << r.body;
    return cookie_of(r);
  }

  static std::string code_of(const Response& r) {
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("code") ? j["code"].get<std::string>() : "";
  }

  // Enters room1 by its link and unlocks it: the Cookie header of the guest's session.
  std::string join(std::string name = "Ann", std::string slug = "room1", std::string token = "tok-A") {
    auto ok = unlock(slug, enter(slug, token), {{"passcode", "K7M2QX9P"}, {"name", name}});
    EXPECT_EQ(ok.status, 200) << ok.body;
    return "vekn_collab=" + cookie_of(ok);
  }

  // An API call of room1: POST ones carry X-Collab and a JSON body.
  Response api(std::string method, std::string endpoint, const std::string& cookie, json body = nullptr,
               veknative::net::HeaderList extra = {}, std::string slug = "room1") {
    Request r;
    r.method = std::move(method);
    r.target = "/c/" + slug + "/api/" + endpoint;
    r.headers = {{"Cookie", cookie}};
    if (r.method == "POST") {
      r.headers.emplace_back("X-Collab", "1");
      r.headers.emplace_back("Content-Type", "application/json");
      r.body = body.is_null() ? "{}" : body.dump();
    }
    for (auto& h : extra) r.headers.push_back(std::move(h));
    r.peer_address = "127.0.0.1";
    return routes->handle(r);
  }

  static std::string message_of(const Response& r) {
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("message") ? j["message"].get<std::string>() : "";
  }

  collabtest::ConfigRoot root;
  std::atomic<std::uint64_t> now{kGuestNow};
  collabtest::FakeRoomAccess access;
  std::unique_ptr<GuestRoutes> routes;
};

}  // namespace guesttest
