// What the markdown of the replies needs of the pictures they link: the fetched ones, decoded,
// and when each was asked for (a picture asked for long ago and not come is no longer loading).
#pragma once

namespace veknative::ui {
struct MarkdownContext;
}

namespace veknative::app {

class App;

void add_linked_pictures(const App& app, ui::MarkdownContext& context);

}  // namespace veknative::app
