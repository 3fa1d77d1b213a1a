#include "windowed/cast_pages.hpp"

#include <cmath>

#include "ui/reply_card.hpp"

namespace veknative::windowed {

namespace {
ui::ReplyCardInput cast_page_input(std::string_view markdown, std::string_view title) {
  ui::ReplyCardInput in = ui::page_card_input();
  in.label = std::string(title);
  in.markdown = std::string(markdown);
  return in;
}
}  // namespace

cast::PageRenderer cast_page_renderer() {
  cast::PageRenderer r;
  r.measure = [](std::string_view markdown, std::string_view title) -> double {
    float h = ui::measure_markdown_height(cast_page_input(markdown, title));
    return std::isfinite(h) ? h : INFINITY;
  };
  r.render = [](std::string_view markdown, std::string_view title) -> Result<std::string, std::string> {
    auto drawn = ui::render_page_png(cast_page_input(markdown, title));
    if (auto* error = std::get_if<std::string>(&drawn)) return vek::wire::err(*error);
    return std::move(std::get<ui::RenderedImage>(drawn).png);
  };
  return r;
}

}  // namespace veknative::windowed

#include <QGuiApplication>

#include <memory>
#include <mutex>

namespace veknative::windowed {

cast::PageRenderer headless_cast_page_renderer() {
  if (!QGuiApplication::instance()) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "veknative";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
  }
  auto inner = cast_page_renderer();
  auto turn = std::make_shared<std::mutex>();
  cast::PageRenderer r;
  r.measure = [inner, turn](std::string_view markdown, std::string_view title) {
    std::lock_guard lock(*turn);
    return inner.measure(markdown, title);
  };
  r.render = [inner, turn](std::string_view markdown, std::string_view title) {
    std::lock_guard lock(*turn);
    return inner.render(markdown, title);
  };
  return r;
}

}  // namespace veknative::windowed
