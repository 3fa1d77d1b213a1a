// pairing.json and machine-id with real files in a temporary XDG_CONFIG_HOME: created, repaired,
// an unreadable store left untouched with a stable fallback id, and the id the relay registers.
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "relay/pairing.hpp"
#include "support.hpp"

using namespace veknative::relay;
using namespace vektest;

namespace {

class Pairing : public ::testing::Test {
 protected:
  TempDir dir_;
  EnvGuard env_;
  fs::path store_;
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_.path / "xdg").string())
        .set("VEK_CONFIG_ROOT", (dir_.path / "unused").string())
        .set("VEK_MACHINE_ID", std::nullopt);
    store_ = pairing_store_path();
  }
  fs::path id_file() const { return store_.parent_path() / "machine-id"; }
};

bool is_uuid(const std::string& s) { return s.size() == 36 && s[8] == '-' && s[14] == '4'; }

}  // namespace

TEST_F(Pairing, MissingStoreIsCreatedAndRepairedOnLoad) {
  EXPECT_EQ(store_, dir_.path / "xdg" / "veknative" / "pairing.json");
  auto loaded = load_pairing_store(store_);
  EXPECT_TRUE(loaded.durable);
  EXPECT_TRUE(is_uuid(loaded.store.host_id));
  EXPECT_TRUE(is_uuid(loaded.store.machine_id));
  EXPECT_NE(loaded.store.host_id, loaded.store.machine_id);
  EXPECT_EQ(loaded.store.version, 1U);
  auto back = parse_pairing_store(read_text(store_));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, loaded.store);
  EXPECT_FALSE(fs::exists(dir_.path / "unused"));

  write_file(store_, R"({"hostId":" h ","hostName":"n","platform":"p","version":7,"note":1,)"
                     R"("pairedDevices":[{"deviceId":"d","name":"x","platform":"ios","secret":"plain","pairedAt":5000000000}]})");
  loaded = load_pairing_store(store_);
  EXPECT_TRUE(loaded.durable);
  EXPECT_EQ(loaded.store.host_id, " h ");
  EXPECT_TRUE(is_uuid(loaded.store.machine_id));  // repaired
  EXPECT_EQ(loaded.store.version, 7U);
  ASSERT_EQ(loaded.store.paired_devices.size(), 1U);
  EXPECT_EQ(loaded.store.paired_devices[0].secret, veknative::base::sha256_hex("plain"));
  EXPECT_EQ(loaded.store.paired_devices[0].last_seen_at, 0U);
  std::string saved = read_text(store_);
  EXPECT_EQ(mode_of(store_), 0600U);  // the devices' secrets: tightened when it is written again
  EXPECT_EQ(saved.find("note"), std::string::npos);
  EXPECT_NE(saved.find("\"machineId\": \"" + loaded.store.machine_id + "\""), std::string::npos);
}

TEST_F(Pairing, UnreadableStoresAreLeftUntouched) {
  for (std::string text : {std::string(""), std::string(R"({"hostId":"h","platform":"p"})"),
                           std::string(R"({"hostId":"h","hostId":"i","hostName":"n","platform":"p"})"),
                           std::string(R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":null})"),
                           std::string(R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[{"deviceId":"d","name":"x","platform":"","secret":"s","pairedAt":1.5}]})")}) {
    SCOPED_TRACE(text);
    write_file(store_, text);
    auto loaded = load_pairing_store(store_);
    EXPECT_FALSE(loaded.durable);
    EXPECT_EQ(read_text(store_), text);
  }
}

TEST_F(Pairing, MachineIdentityPrefersTheFileThenTheStoreAndFallsBackStably) {
  // Fresh machine: a random id in both the store and the file.
  std::string id = machine_identity(store_);
  EXPECT_TRUE(is_uuid(id));
  EXPECT_EQ(read_text(id_file()), id);
  EXPECT_EQ(load_pairing_store(store_).store.machine_id, id);
  EXPECT_EQ(machine_identity(store_), id);

  // A name of the user's in the file wins, and the file is not rewritten.
  write_file(id_file(), "  my-box \n");
  EXPECT_EQ(machine_identity(store_), "my-box");
  EXPECT_EQ(read_text(id_file()), "  my-box \n");

  // A fallback-form file id loses to the store's real id, and is replaced.
  write_file(id_file(), "machine-" + std::string(32, 'A'));
  ::chmod(id_file().c_str(), 0644);
  EXPECT_EQ(machine_identity(store_), id);
  EXPECT_EQ(read_text(id_file()), id);
  EXPECT_EQ(mode_of(id_file()), 0600U);

  // An unreadable store: the derived id, the same on every run, and the store left alone.
  fs::remove(id_file());
  write_file(store_, "{broken");
  std::string a = machine_identity(store_);
  fs::remove(id_file());
  std::string b = machine_identity(store_);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 40U);
  EXPECT_EQ(a.rfind("machine-", 0), 0U);
  EXPECT_EQ(a, derived_machine_id(pairing_host_name()));
  EXPECT_EQ(read_text(store_), "{broken");

  env_.set("VEK_MACHINE_ID", "  env-id  ");
  EXPECT_EQ(machine_id_from_env(), "env-id");
  EXPECT_EQ(relay_machine_id(), "env-id");
  env_.set("VEK_MACHINE_ID", "   ");
  EXPECT_EQ(machine_id_from_env(), std::nullopt);
}

TEST(PairingStoreRecords, AbsentKeysTakeTheirDefaultsOrRefuseTheFile) {
  const std::string dev = R"("deviceId":"d","name":"x","platform":"ios","secret":"s")";
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;  // "" when the file reads
  };
  const Case cases[] = {
      {"the three required keys", R"({"hostId":"h","hostName":"n","platform":"p"})", ""},
      {"no hostName", R"({"hostId":"h","machineId":"m","platform":"p"})", "missing field `hostName`"},
      {"no lastSeenAt", R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[{)" + dev + R"(,"pairedAt":1}]})", ""},
      {"no pairedAt", R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[{)" + dev + "}]}", "missing field `pairedAt`"},
      {"no secret", R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[{"deviceId":"d","name":"x","platform":"ios","pairedAt":1}]})",
       "missing field `secret`"},
      {"pairedAt as text", R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[{)" + dev + R"(,"pairedAt":"1"}]})", "invalid type"},
      {"negative pairedAt", R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[{)" + dev + R"(,"pairedAt":-1}]})", "invalid value"},
      {"positional through platform", R"([1,"h","m","n","p"])", ""},
      {"positional without platform", R"([1,"h","m","n"])", "invalid length 4, expected struct PairingStoreData with 6 elements"},
      {"positional device without pairedAt", R"({"hostId":"h","hostName":"n","platform":"p","pairedDevices":[["d","x","ios","s"]]})",
       "invalid length 4, expected struct PairedDeviceRecord with 6 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_pairing_store(c.text);
    if (*c.refusal == '\0') {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->version, 1U);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
  }
  auto minimal = parse_pairing_store(R"({"hostId":"h","hostName":"n","platform":"p"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->machine_id, "");
  EXPECT_TRUE(minimal->paired_devices.empty());
}
