#include "app/core/context.hpp"

#include "base/closed_variant_members.hpp"

template class veknative::base::ClosedVariant<veknative::app::EffectKinds>;

namespace veknative::app {

void EffectSink::host(protocol::HostCommand command) { effects_.emplace_back(std::move(command)); }
void EffectSink::task(toolkit::Task task) { effects_.emplace_back(std::move(task)); }
void EffectSink::status(NoticeText text) { effects_.emplace_back(effect::Status{std::move(text), std::nullopt}); }
void EffectSink::status(ui::UiTextKey key, const ui::FillPairs& args) { status(NoticeText(key, args)); }
void EffectSink::notice(StatusNotice shown) {
  NoticeText text = shown.text;
  effects_.emplace_back(effect::Status{std::move(text), std::move(shown)});
}
void EffectSink::notice(StatusNotice shown, NoticeText status_line) {
  effects_.emplace_back(effect::Status{std::move(status_line), std::move(shown)});
}
void EffectSink::close_popovers() { effects_.emplace_back(effect::ClosePopovers{}); }
void EffectSink::files_changed() { effects_.emplace_back(effect::FilesChanged{}); }
void EffectSink::complete(std::string purpose, protocol::cmd::Complete request) {
  effects_.emplace_back(effect::Completion{std::move(purpose), std::move(request)});
}
void EffectSink::copy_text(std::string text, NoticeText confirmation) {
  effects_.emplace_back(effect::CopyText{std::move(text), std::move(confirmation)});
}
void EffectSink::post(Message message) { effects_.emplace_back(effect::Post{std::move(message)}); }
void EffectSink::write_file(std::string path, std::string bytes, effect::FileWriteKind how,
                            std::function<Message(std::optional<std::string> error)> answer) {
  effects_.emplace_back(effect::WriteFile{std::move(path), std::move(bytes), how, std::move(answer)});
}
void EffectSink::write_store(std::string store, std::function<std::optional<std::string>()> write,
                             std::function<Message(std::optional<std::string> error)> answer) {
  effects_.emplace_back(effect::StoreWrite{std::move(store), std::move(write), std::move(answer)});
}

std::vector<Effect> EffectSink::take() { return std::exchange(effects_, {}); }

std::vector<protocol::HostCommand> EffectSink::host_commands() const {
  std::vector<protocol::HostCommand> out;
  for (const auto& e : effects_)
    if (const auto* c = std::get_if<protocol::HostCommand>(&e)) out.push_back(*c);
  return out;
}

const NoticeText* EffectSink::last_status() const {
  for (auto e = effects_.rbegin(); e != effects_.rend(); ++e)
    if (const auto* s = std::get_if<effect::Status>(&*e)) return &s->text;
  return nullptr;
}

std::vector<Message> EffectSink::posted() const {
  std::vector<Message> out;
  for (const auto& e : effects_)
    if (const auto* p = std::get_if<effect::Post>(&e)) out.push_back(p->message);
  return out;
}

}  // namespace veknative::app
