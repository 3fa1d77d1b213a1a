// A second process for the cast store tests: `cast_store_worker <store> <cast folder> <count>
// <tag>` makes <count> read-change-writes of one store, each adding one entry named after <tag>,
// (in devices.json: a sign-in opened and approved, one more paired device; in config.json: counting
// one up; in a deck's state.json: a receiver's page turn; "turns": a page turn of the one session
// "shared", its revision one up; "grant-for"
// opens grants for the display <tag> itself; "adopt": a receiver adopting the session <tag>;
// "casting": only reads, and fails unless the session <tag> is casting) and exits 0 when every one
// succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cast/annotation.hpp"
#include "cast/config.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"

using namespace veknative::cast;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: cast_store_worker <store> <cast folder> <count> <tag>\n");
    return 2;
  }
  std::string store = argv[1];
  std::filesystem::path dir = argv[2];
  int count = std::atoi(argv[3]);
  std::string tag = argv[4];
  for (int i = 0; i < count; ++i) {
    std::string name = tag + "-" + std::to_string(i);
    bool ok = false;
    std::string why;
    if (store == "turns") {
      // Every worker turns the one session "shared", made by the first to come.
      auto sessions = session_store_in(dir);
      (void)record_session(sessions, new_cast_session("shared", SessionPeer{"owner", "o"}, {}, SessionDeck{"shared", "", DeckKind::Image, 9}));
      auto r = apply_control_request(sessions, "shared", ControlPage{static_cast<std::uint32_t>(i % 9 + 1)}, std::nullopt);
      ok = r.ok() && r->result == ControlResult::Applied;
      if (!ok) why = r.ok() ? "not applied" : r.error().full_text();
    } else if (store == "adopt") {
      auto r = adopt_session(session_store_in(dir), tag);
      ok = r.ok() && r->state == SessionState::Casting;
      if (!ok) why = r.ok() ? "not casting" : r.error().full_text();
    } else if (store == "casting") {
      auto r = get_session(session_store_in(dir), tag);
      ok = r.ok() && *r && (*r)->state == SessionState::Casting;
      if (!ok) why = r.ok() ? (*r ? std::string(session_state_word((*r)->state)) : "missing") : r.error().full_text();
    } else if (store == "sessions") {
      auto s = new_cast_session(name, SessionPeer{"owner", "o"}, {}, SessionDeck{name, "", DeckKind::Image, 1});
      auto r = record_session(session_store_in(dir), s);
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else if (store == "displays") {
      DisplayInfo d;
      d.id = name + "/main";
      auto r = register_display(dir / "displays.json", d);
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else if (store == "grants") {
      auto r = open_grant(dir / "grants.json", name + "/main", 15, 1);
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else if (store == "grant-for") {
      auto r = open_grant(dir / "grants.json", tag, 15, 1);
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else if (store == "devices") {
      // A sign-in opened and approved: one more paired device.
      auto r = login_device_qr(dir / "devices.json", name, "test");
      ok = r.ok();
      if (!ok) why = r.error().full_text();
      if (ok) {
        auto d = approve_device_login(dir / "devices.json", r->user_code);
        ok = d.ok();
        if (!ok) why = d.error().full_text();
      }
    } else if (store == "annotations") {
      Stroke s = new_local_stroke(tag, static_cast<std::uint32_t>(i / 100 + 1), StrokeTool::Pen);
      s.id = name;
      s.points = {{0.5, 0.5}};
      auto r = add_stroke(dir / "annotations.json", s);
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else if (store == "config") {
      // config.json holds no list: each change counts one up in `publicBase`.
      auto r = change_cast_config_at(dir / "config.json", [](CastConfig& c) {
        c.public_base = std::to_string(std::stoi(c.public_base.value_or("0")) + 1);
      });
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else if (store == "state") {
      // A receiver window turning the page of deck "d1" without having seen the other's turns.
      auto r = write_receiver_cast_state(dir, "d1", CastState{1, static_cast<std::uint32_t>(i % 7 + 1), 0, false, 0});
      ok = r.ok();
      if (!ok) why = r.error().full_text();
    } else {
      std::fprintf(stderr, "unknown store %s\n", store.c_str());
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
      return 1;
    }
  }
  return 0;
}
