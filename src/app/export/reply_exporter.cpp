#include "app/export/reply_exporter.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "ui/reply_card.hpp"
#include "ui/text_keys/export.hpp"
#include "ui/reply_html.hpp"

namespace veknative::app {

namespace {

class CardReplyExporter final : public ReplyExporter {
 public:
  std::variant<PngCard, NoticeText> render_card_png(const ReplyCard& card) override {
    ui::ReplyCardInput input = ui::reply_card_input(float(card.font_size), card.light ? 1 : 0);
    input.label = card.title;
    input.topic = card.prompt;
    input.markdown = card.markdown;
    input.content_width = card.width;
    auto drawn = ui::render_card_png(std::move(input));
    if (auto* failure = std::get_if<ui::CardFailure>(&drawn)) {
      if (!failure->too_tall) return NoticeText(std::move(failure->fault));
      return NoticeText(ui::text_key::ReplyTooTallExport, {{"px", failure->height_text()}});
    }
    auto& image = std::get<ui::RenderedImage>(drawn);
    return PngCard{std::move(image.png), image.width, image.height, std::move(image.rgba)};
  }

  std::variant<std::string, std::string> export_reply_html(const ReplyCard& card) override {
    return std::variant<std::string, std::string>(
        std::in_place_index<0>,
        ui::export_reply_html(card.markdown, ui::palette_for(card.light), card.title, card.prompt, card.language));
  }

  std::optional<std::string> copy_card_to_clipboard(const PngCard& card) override {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui || !QGuiApplication::clipboard()) return std::string("no clipboard");
    const std::size_t expected = std::size_t(card.width) * card.height * 4;
    if (card.width == 0 || card.height == 0 || card.rgba.size() != expected)
      return std::string("the card has no pixels");
    const QImage pixels(card.rgba.data(), int(card.width), int(card.height), qsizetype(card.width) * 4,
                        QImage::Format_RGBA8888);
    QGuiApplication::clipboard()->setImage(pixels.copy());
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<ReplyExporter> make_reply_exporter() { return std::make_shared<CardReplyExporter>(); }

}  // namespace veknative::app
