// Device sign-in by QR code: a device opens a sign-in and polls with its device code, the user
// approves the six-digit user code, and the device gets a record with a bearer token. All in
// "devices.json". The file stays small: names and platforms are cut, a sign-in that ended leaves
// it a while after its end, and no more than a bounded number of sign-ins wait at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

enum class LoginState { Pending, Approved, Denied, Expired };
inline constexpr std::uint64_t kLoginLifetimeSecs = 120;
// How long an ended sign-in (approved, denied, expired) stays for its device's polls.
inline constexpr std::uint64_t kEndedLoginKeepSecs = 600;
// Sign-ins in the file at once; when full, the oldest that no longer waits (ended or approved)
// goes first, and a new one is refused while this many still wait for approval.
inline constexpr std::size_t kMaxLogins = 128;
// Names and platforms are kept to this many characters.
inline constexpr std::size_t kDeviceTextChars = 64;

struct PairedDevice {
  std::string id;
  std::string name;
  std::string platform;
  std::string token;
  std::uint64_t approved_at = 0;
  friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

struct PendingLogin {
  std::string device_code;
  std::string user_code;
  std::string name;
  std::string platform;
  LoginState state = LoginState::Pending;
  std::uint8_t attempts = 0;
  std::uint64_t created_at = 0;
  std::uint64_t expires_at = 0;
  std::optional<PairedDevice> device;
  friend bool operator==(const PendingLogin&, const PendingLogin&) = default;
};

struct LoginFile {
  std::uint32_t version = 1;
  std::vector<PendingLogin> pending;
  std::vector<PairedDevice> devices;
};

struct OpenQrBody {
  std::string name;
  std::string platform;
};
struct ApproveBody {
  std::string user_code;
};
struct OpenQrReply {
  std::string device_code;
  std::string user_code;
  std::string qr_payload;
  std::uint64_t expires_in = kLoginLifetimeSecs;
};
struct LoginPoll {
  LoginState state;
  std::optional<PairedDevice> device;
};

Result<LoginFile, std::string> read_login_file(std::string_view text);
Result<OpenQrBody, std::string> read_open_qr_body(std::string_view text);
Result<ApproveBody, std::string> read_approve_body(std::string_view text);
nlohmann::json write_login_qr(const OpenQrReply& r);
nlohmann::json write_paired_device(const PairedDevice& d);
nlohmann::ordered_json login_file_record(const LoginFile& f);

Result<LoginFile, Error> load_login_file(const std::filesystem::path& path);
Result<void, Error> save_login_file(const std::filesystem::path& path, const LoginFile& file);
// Errors: "too many sign-ins" while kMaxLogins wait, or a file error. `replaced`: the device code
// of a waiting sign-in this one takes the place of; it ends (as expired) in the same write.
Result<OpenQrReply, Error> login_device_qr(const std::filesystem::path& path, std::string name, std::string platform,
                                           const std::optional<std::string>& replaced = std::nullopt);
// The device codes of the sign-ins still waiting for their approval.
Result<std::vector<std::string>, Error> waiting_sign_ins(const std::filesystem::path& path);
// None: no sign-in has that device code.
Result<std::optional<LoginPoll>, Error> poll_device_login(const std::filesystem::path& path,
                                                          std::string_view device_code);
// Approves the live sign-in with that user code (one that has not expired; codes are unique
// among them). Errors: "unknown code", "code expired" (only ended sign-ins had it), "too many
// attempts", or a file error.
Result<PairedDevice, Error> approve_device_login(const std::filesystem::path& path, std::string_view user_code);
// Looked up in an index of the file's tokens, read again only when the file was replaced.
Result<std::optional<PairedDevice>, Error> device_by_token(const std::filesystem::path& path, std::string_view token);
Result<std::vector<PairedDevice>, Error> paired_devices(const std::filesystem::path& path);

}  // namespace veknative::cast
