// The pairing tests' fixture: the service on loopback ports with a manual clock, the pairing store
// in a temporary folder, and the scripted phone.
#pragma once

#include <atomic>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "host/test_support.hpp"
#include "pairing/pairing_service.hpp"
#include "pairing/phone.hpp"

namespace veknative::pairing {
namespace {

using nlohmann::json;
using vektest::Phone;
namespace fs = std::filesystem;

constexpr const char* kToken = "tok-7f3a";

bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pred();
}

class PairingTest : public testing::Test {
 protected:
  PairingTest() { env_.set("VEK_MACHINE_ID", std::nullopt); }
  ~PairingTest() override { service_.reset(); }

  PairingConfig config() {
    PairingConfig c;
    c.store_path = store_path();
    c.bind_address = "127.0.0.1";
    c.pairing_port = 0;
    c.discovery_port = 0;
    auto base = std::chrono::steady_clock::now();
    c.clock = [this, base] { return base + std::chrono::milliseconds(offset_ms_.load()); };
    c.unix_clock = [this] { return unix_s_.load(); };
    return c;
  }
  void start(HostTarget host = {"http://127.0.0.1:4000", kToken}, std::optional<std::uint16_t> gateway = 17880) {
    service_ = start_pairing_service(std::move(host), config());
    if (gateway) service_->set_lan_port(gateway);
    auto snap = service_->snapshot();
    ASSERT_TRUE(snap.running) << snap.last_error.value_or("");
    phone_.emplace(snap.pairing_port);
  }
  void advance(std::chrono::milliseconds d) {
    offset_ms_ += d.count();
    unix_s_ += static_cast<std::uint64_t>(d.count() / 1000);
  }
  fs::path store_path() const { return dir_.path / "veknative" / "pairing.json"; }
  std::string code() {
    auto c = service_->snapshot().code;
    EXPECT_TRUE(c);
    return c.value_or("");
  }
  static json device(const std::string& id = "p1", const std::string& name = "Phone") {
    return json{{"deviceId", id}, {"name", name}, {"platform", "android"}};
  }
  json claim(const std::string& code, const std::string& from = "127.0.0.2", json dev = device()) {
    return phone_->post("/veknative/pair/v1/claim", json{{"code", code}, {"device", dev}}, from);
  }
  json reconnect(const std::string& host_id, const std::string& device_id, const std::string& secret) {
    return phone_->post("/veknative/pair/v1/reconnect",
                        json{{"hostId", host_id}, {"deviceId", device_id}, {"secret", secret}});
  }
  static std::string code_of(const json& reply) { return reply["json"].value("code", std::string("<none>")); }

  vektest::TempDir dir_{"vek-pairing"};
  vektest::EnvGuard env_;
  std::atomic<long long> offset_ms_{0};
  std::atomic<std::uint64_t> unix_s_{1'700'000'000};
  std::shared_ptr<PairingService> service_;
  std::optional<Phone> phone_;
};

}  // namespace
}  // namespace veknative::pairing
