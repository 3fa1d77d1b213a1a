#include "platform/keep_awake.hpp"

#include "base/log.hpp"
#include "platform/display_power.hpp"

namespace veknative::platform {

namespace {

class NoOpInhibitor final : public SleepInhibitor {
 public:
  explicit NoOpInhibitor(std::string reason) : reason_(std::move(reason)) {}
  std::string api() const override { return "none"; }
  std::optional<std::string> set(bool hold) override {
    if (hold && !logged_) {
      logged_ = true;
      base::logger("VEKNative::platform")->info("keep-awake holds nothing: {}", reason_);
    }
    return std::nullopt;
  }
  std::string held_detail() const override { return "nothing held: " + reason_; }

 private:
  std::string reason_;
  bool logged_ = false;
};

// Releases a request held through `inhibitor`; a display request of the same thread stays.
void release_held(SleepInhibitor& inhibitor) {
  power_request_flags().system_required_requested = false;
  (void)inhibitor.set(false);
}

}  // namespace

std::unique_ptr<SleepInhibitor> no_op_inhibitor(std::string reason) {
  return std::make_unique<NoOpInhibitor>(std::move(reason));
}

std::optional<KeepAwakeReport> keep_awake_set(KeepAwakeState& state, SleepInhibitor& inhibitor, bool wanted,
                                              SteadyTime now) {
  KeepAwakeReport report;
  report.api = inhibitor.api();
  if (state.active) {
    if (auto why = inhibitor.lost()) {
      state.retry_after = now + kKeepAwakeRetryPause;
      state.active = false;
      report.detail = *why;
      report.failed = true;
      return report;
    }
  }
  if (wanted == state.active) return std::nullopt;
  if (wanted && state.retry_after && now < *state.retry_after) return std::nullopt;
  // The wish stays set after a failure, so that the next call of either feature passes it again.
  power_request_flags().system_required_requested = wanted;
  if (auto error = inhibitor.set(wanted)) {
    state.retry_after = now + kKeepAwakeRetryPause;
    state.active = false;
    report.detail = *error;
    report.active = false;
    report.failed = true;
    return report;
  }
  state.retry_after.reset();
  state.active = wanted;
  report.detail = wanted ? inhibitor.held_detail() : inhibitor.released_detail();
  report.active = wanted;
  return report;
}

KeepAwakeGuard::KeepAwakeGuard(std::unique_ptr<SleepInhibitor> inhibitor) : inhibitor_(std::move(inhibitor)) {}

KeepAwakeGuard::~KeepAwakeGuard() {
  if (state_.active && inhibitor_) release_held(*inhibitor_);
}

KeepAwakeGuard::KeepAwakeGuard(KeepAwakeGuard&& other) noexcept
    : inhibitor_(std::move(other.inhibitor_)), state_(other.state_), last_report_(std::move(other.last_report_)) {
  other.state_ = {};
}

KeepAwakeGuard& KeepAwakeGuard::operator=(KeepAwakeGuard&& other) noexcept {
  if (this != &other) {
    if (state_.active && inhibitor_) release_held(*inhibitor_);
    inhibitor_ = std::move(other.inhibitor_);
    state_ = other.state_;
    last_report_ = std::move(other.last_report_);
    other.state_ = {};
  }
  return *this;
}

void KeepAwakeGuard::set_inhibitor(std::unique_ptr<SleepInhibitor> inhibitor) {
  if (state_.active && inhibitor_) release_held(*inhibitor_);
  state_ = {};
  inhibitor_ = std::move(inhibitor);
}

SleepInhibitor& KeepAwakeGuard::inhibitor() {
  if (!inhibitor_) inhibitor_ = system_sleep_inhibitor();
  return *inhibitor_;
}

std::optional<KeepAwakeReport> KeepAwakeGuard::apply(bool wanted, SteadyTime now) {
  // Releasing a request that was never made needs no inhibitor. A held one is looked at on every
  // call, so that a request lost on the way is reported.
  if (!wanted && !state_.active) return std::nullopt;
  auto report = keep_awake_set(state_, inhibitor(), wanted, now);
  if (report) last_report_ = *report;
  return report;
}

}  // namespace veknative::platform
