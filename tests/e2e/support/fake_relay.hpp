// The fake relay (tests/fakes/fake_relay.py) as a walk starts it beside its fake Host.
#pragma once

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/relay/messages.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/view_root.hpp"
#include "fake_server.hpp"
#include "test_paths.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::e2e {

// The fake relay child and the URL it answers on.
struct FakeRelay {
  std::optional<vektest::FakeServerProcess> process;
  std::string url;
};

// Starts the fake relay, recording every request into `record`, with the fake's further `options`
// (such as "--public-host", "<name>"), and points the program at it (VEK_RELAY_URL): empty, or
// what went wrong.
inline std::string start_fake_relay(const std::filesystem::path& record, FakeRelay& out,
                                    const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{vektest::test_source_dir() + "/fakes/fake_relay.py", "--record", record.string()};
  args.insert(args.end(), options.begin(), options.end());
  try {
    out.process.emplace(vektest::system_python(), std::move(args), vektest::FakeServerProcess::Ending::CloseInput);
  } catch (const std::exception& e) {
    return e.what();
  }
  out.url = "http://127.0.0.1:" + std::to_string(out.process->port());
  ::setenv("VEK_RELAY_URL", out.url.c_str(), 1);
  return {};
}

// The mobile access panel's sign-in as the fake relay takes it: an account, its password and the
// captcha's answer entered, then sent.
inline toolkit::Task sign_in_to_fake_relay() {
  auto send = [](app::Message m) { return toolkit::Task::done(app::root::M(std::move(m))); };
  return toolkit::Task::batch({send(app::msg::PhoneAuthAccountChanged(std::string("ada"))),
                               send(app::msg::PhoneAuthPasswordChanged(std::string("pw-Typed-5150"))),
                               send(app::msg::PhoneAuthCaptchaChanged(std::string("vek42"))),
                               send(app::msg::PhoneAuthSubmit())});
}

}  // namespace veknative::e2e
