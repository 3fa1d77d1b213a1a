// Systems without an X server layer: no system-wide chords; the program's window matches them.
#include "platform/global_keys.hpp"

namespace veknative::platform {

struct GlobalKeys::Impl {};

GlobalKeys::GlobalKeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlobalKeys::~GlobalKeys() = default;

std::unique_ptr<GlobalKeys> GlobalKeys::open_x11(std::optional<std::string>, std::function<void()>) { return nullptr; }
void GlobalKeys::take(std::vector<std::string>) {}
void GlobalKeys::release() {}
std::optional<GlobalKeyEvent> GlobalKeys::try_next() { return std::nullopt; }

}  // namespace veknative::platform
