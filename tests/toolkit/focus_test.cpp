// The keyboard's focus through the Qt events a window receives: fields that know it, focus by id,
// typed text that finds the default field, Tab within the topmost scope through its fields and
// buttons with a ring, Enter and Space on a focused button, and a focus that selects.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "recorder.hpp"
#include "toolkit/widgets/focus.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;
using namespace veknative::toolkit::recording;

TEST(Events, AFieldsStyleKnowsFocusAndThePointerTogether) {
  // What each field's style was last asked with.
  auto last = std::make_shared<std::map<std::string, InputStatus>>();
  Fixture f([last](const Recorder&) {
    auto record = [last](std::string id) {
      return [last, id](const Theme& t, InputStatus s) {
        (*last)[id] = s;
        return default_input_style(t, s);
      };
    };
    return Element(column({text_input("field", "")
                               .id("a")
                               .on_input([](std::string v) { return Msg(std::string("a:") + v); })
                               .width(fixed(300))
                               .style(record("a")),
                           text_input("off", "").id("b").width(fixed(300)).style(record("b"))}));
  });
  auto in = f.in();
  const auto status_after = [&](auto act, const std::string& id = "a") {
    act();
    last->clear();
    (void)f.rt->render(1);
    return last->count(id) ? last->at(id) : InputStatus::Active;
  };
  EXPECT_EQ(status_after([&] { in.move(350, 290); }), InputStatus::Active);
  EXPECT_EQ(status_after([] {}, "b"), InputStatus::Disabled);
  EXPECT_EQ(status_after([&] { in.move(20, 10); }), InputStatus::Hovered);
  EXPECT_EQ(status_after([&] { in.click(20, 10); }), InputStatus::FocusedHovered);
  EXPECT_EQ(status_after([&] { in.move(350, 290); }), InputStatus::Focused);
  EXPECT_TRUE(is_focused(InputStatus::Focused) && is_focused(InputStatus::FocusedHovered));
  EXPECT_FALSE(is_focused(InputStatus::Hovered) || is_focused(InputStatus::Active) || is_focused(InputStatus::Disabled));
}

TEST(Events, FocusById) {
  Fixture f(two_inputs);
  f.app.on = [](Recorder&, const std::string& m) -> Task {
    if (m == "focus-b") return focus("b");
    if (m == "focus-none") return focus("nothing-has-this-id");
    return {};
  };
  // Give the runtime a message to handle by a listener-free path: a finished task.
  f.rt->start(Task::done(std::string("focus-b")));
  pump_until([&] { return f.app.got.size() >= 1; });
  auto in = f.in();
  in.type("q");
  EXPECT_EQ(last_of(f.app, "b:"), "q");
  EXPECT_EQ(last_of(f.app, "a:"), "<none>");
  f.rt->start(Task::done(std::string("focus-none")));
  pump_until([&] { return f.app.got.back() == "focus-none"; });
  in.type("w");
  EXPECT_EQ(last_of(f.app, "b:"), "q");  // no input has focus now
}

// Typed text with no field focused goes to the program's default field; a field that has the
// keyboard keeps it, and Ctrl chords never move it.
TEST(Events, TypedTextFindsTheDefaultField) {
  Fixture f(two_inputs);
  f.app.default_field = "b";
  f.app.on = [](Recorder&, const std::string& m) -> Task { return m == "focus-a" ? focus("a") : Task{}; };
  auto in = f.in();
  in.key(Qt::Key_C, QStringLiteral("c"), Qt::ControlModifier);
  EXPECT_EQ(last_of(f.app, "b:"), "<none>");
  in.type("hi");
  EXPECT_EQ(last_of(f.app, "b:"), "hi");
  f.rt->start(Task::done(std::string("focus-a")));
  pump_until([&] { return f.app.got.back() == "focus-a"; });
  in.type("x");
  EXPECT_EQ(last_of(f.app, "a:"), "x");
  EXPECT_EQ(last_of(f.app, "b:"), "hi");
}

// Tab moves between the fields of the topmost focus scope (a dialog over the window), round from
// the last to the first, Shift+Tab back; a field under the dialog is never reached, and without a
// scope Tab moves nothing.
TEST(Events, TabMovesBetweenTheFieldsOfTheTopmostScope) {
  bool dialog = true;
  Fixture f([&dialog](const Recorder& r) {
    std::map<std::string, std::string> typed;
    for (const auto& m : r.got)
      if (auto colon = m.find(':'); colon != std::string::npos) typed[m.substr(0, colon)] = m.substr(colon + 1);
    auto field = [&typed](const char* id) {
      return Element(text_input(id, typed[id]).id(id).on_input([id](std::string v) { return Msg(std::string(id) + ":" + v); }).width(fixed(200)));
    };
    Element under = column({field("under")}).padding(10);
    if (!dialog) return under;
    return Element(stack({under, focus_scope(column({field("one"), text("a label"), field("two"), field("three")}).spacing(8).padding(60))}));
  });
  auto in = f.in();
  f.rt->start(Task::done(std::string("go")));
  pump_until([&] { return !f.app.got.empty(); });
  // Nothing focused: Tab enters the dialog at its first field.
  in.key(Qt::Key_Tab);
  in.type("a");
  in.key(Qt::Key_Tab);
  in.type("b");
  in.key(Qt::Key_Tab);
  in.type("c");
  in.key(Qt::Key_Tab);  // round to the first
  in.type("d");
  in.key(Qt::Key_Backtab, {}, Qt::ShiftModifier);  // back to the last
  in.type("e");
  EXPECT_EQ(last_of(f.app, "one:"), "ad");
  EXPECT_EQ(last_of(f.app, "two:"), "b");
  EXPECT_EQ(last_of(f.app, "three:"), "ce");
  EXPECT_EQ(last_of(f.app, "under:"), "<none>");

  // The field under a dialog that has the keyboard hands it to the dialog's first field.
  f.rt->start(Task::done(std::string("focus-under")));
  f.app.on = [](Recorder&, const std::string& m) -> Task { return m == "focus-under" ? focus("under") : Task{}; };
  f.rt->start(Task::done(std::string("focus-under")));
  pump_until([&] { return f.app.got.back() == "focus-under"; });
  in.type("u");
  in.key(Qt::Key_Tab);
  in.type("f");
  EXPECT_EQ(last_of(f.app, "under:"), "u");
  EXPECT_EQ(last_of(f.app, "one:"), "adf");

  // Without a dialog Tab leaves the keyboard where it is.
  dialog = false;
  f.rt->start(Task::done(std::string("focus-under")));
  pump_until([&] { return f.app.got.back() == "focus-under" && f.app.got.size() > 20; }, 500);
  in.type("v");
  in.key(Qt::Key_Tab);
  in.type("w");
  EXPECT_EQ(last_of(f.app, "under:"), "uvw");
}

// A dialog's buttons take the keyboard too: Tab moves through its fields and enabled buttons in
// order (never to the button under the dialog, never to a disabled one), a ring drawn around the
// focused button stands out against the dialog, Enter or Space presses it, and a press of the
// pointer puts the ring away (Enter then presses nothing).
TEST(Events, TabReachesTheDialogsButtonsWithAVisibleRingAndEnterPressesThem) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    Fixture f([](const Recorder& r) {
      auto pressing = [](const char* label, const char* m) {
        return Element(button(text(label)).on_press(msg(m)).width(fixed(100)).height(fixed(30)));
      };
      Element under = column({pressing("under", "under")}).padding(10);
      BoxStyle card;
      card.background = r.look.palette.background;
      Element dialog = container(column({text_input("one", "").id("one").on_input([](std::string v) { return Msg("one:" + v); }).width(fixed(200)),
                                         measured("ok", pressing("OK", "ok")),
                                         button(text("off")).width(fixed(100)).height(fixed(30)),
                                         measured("cancel", pressing("Cancel", "cancel"))})
                                     .spacing(12))
                           .padding(40)
                           .style(card);
      return Element(stack({under, focus_scope(container(dialog).padding(20))}));
    });
    f.app.look = theme;
    auto in = f.in();
    f.rt->start(Task::done(std::string("look")));
    f.app.got.clear();
    const QImage plain = f.rt->render();
    in.key(Qt::Key_Tab);  // the field
    in.type("x");
    in.key(Qt::Key_Tab);  // OK
    const QImage ringed = f.rt->render();
    in.key(Qt::Key_Return, QStringLiteral("\r"));
    in.key(Qt::Key_Tab);  // past the disabled button to Cancel
    in.key(Qt::Key_Space, QStringLiteral(" "));
    in.key(Qt::Key_Tab);  // round to the field
    in.type("y");
    in.key(Qt::Key_Backtab, {}, Qt::ShiftModifier);  // back to Cancel
    in.key(Qt::Key_Enter, QStringLiteral("\r"));
    EXPECT_EQ(f.app.got, (std::vector<std::string>{"one:x", "ok", "cancel", "one:y", "cancel"})) << theme.name;

    // The ring: the pixels that changed lie just around OK, and they stand out against the card.
    const auto ok = f.rt->measurements().find("ok");
    ASSERT_TRUE(ok);
    int changed = 0, outside = 0;
    float best = 0;
    auto lum = [](QColor c) {
      auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x) {
        if (plain.pixel(x, y) == ringed.pixel(x, y)) continue;
        ++changed;
        const bool near = x >= ok->x - 5 && x <= ok->x + ok->width + 5 && y >= ok->y - 5 && y <= ok->y + ok->height + 5;
        const bool on_button = x > ok->x && x < ok->x + ok->width - 1 && y > ok->y && y < ok->y + ok->height - 1;
        if (!near || on_button) ++outside;
        const double a = lum(plain.pixelColor(x, y)), b = lum(ringed.pixelColor(x, y));
        best = std::max(best, float((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05)));
      }
    EXPECT_GT(changed, 200) << "no ring around the focused button (" << theme.name << ")";
    EXPECT_EQ(outside, 0) << theme.name;
    EXPECT_GE(best, 3.f) << "the ring does not stand out against the dialog (" << theme.name << ")";
    if (theme.is_dark()) save_png(ringed, "focus_ring_dark");
    else save_png(ringed, "focus_ring_light");

    // The pointer takes over: a press away from the buttons puts the ring away.
    in.click(5, 290);
    EXPECT_EQ(f.rt->render(), plain) << theme.name;
    f.app.got.clear();
    in.key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(f.app.got.empty()) << theme.name;
  }
}

// A button inside mapped parts of the view (a screen whose messages its parent wraps, a block of
// a reply) sends on Enter, keypad Enter and Space exactly what its click sends: the message as
// every map above it wrapped it, never the bare one the view under the maps made.
TEST(Events, EnterOnAFocusedButtonSendsWhatItsClickSendsThroughTheMapsAboveIt) {
  const auto wrap = [](std::string outer) {
    return [outer](Msg m) -> Msg {
      const std::string* s = m.get<std::string>();
      return Msg(outer + "(" + (s ? *s : std::string("?")) + ")");
    };
  };
  Fixture f([&wrap](const Recorder&) {
    auto pressing = [](const char* id, const char* m) {
      return measured(id, Element(button(text(id)).on_press(msg(m)).width(fixed(100)).height(fixed(30))));
    };
    Element inner = Element(column({pressing("copy", "copy"), pressing("open", "open")}).spacing(12)).map(wrap("block"));
    Element screen = Element(column({pressing("plain", "plain"), inner}).spacing(12)).map(wrap("screen"));
    return Element(focus_scope(container(column({screen, pressing("outside", "outside")}).spacing(12)).padding(30)));
  });
  auto in = f.in();
  f.rt->start(Task::done(std::string("go")));
  pump_until([&] { return !f.app.got.empty(); });
  struct Stop {
    const char* id;
    const char* sent;
  };
  const Stop stops[] = {{"plain", "screen(plain)"},
                        {"copy", "screen(block(copy))"},
                        {"open", "screen(block(open))"},
                        {"outside", "outside"}};
  // What a click on each sends.
  std::vector<std::string> clicked;
  for (const Stop& stop : stops) {
    const auto at = f.rt->measurements().find(stop.id);
    ASSERT_TRUE(at) << stop.id;
    f.app.got.clear();
    in.click(at->x + at->width / 2, at->y + at->height / 2);
    ASSERT_EQ(f.app.got.size(), 1u) << stop.id;
    EXPECT_EQ(f.app.got[0], stop.sent) << "a click on " << stop.id;
  }
  in.click(2, 2);  // away from every button
  // Each stop by Tab, then each of the keys that press a focused button.
  const std::pair<Qt::Key, QString> keys[] = {{Qt::Key_Return, QStringLiteral("\r")},
                                              {Qt::Key_Enter, QStringLiteral("\r")},
                                              {Qt::Key_Space, QStringLiteral(" ")}};
  for (const auto& [key, text] : keys) {
    for (const Stop& stop : stops) {
      in.key(Qt::Key_Tab);
      f.app.got.clear();
      in.key(key, text);
      EXPECT_EQ(f.app.got, std::vector<std::string>{stop.sent}) << "key " << key << " on " << stop.id;
    }
    in.click(2, 2);
  }
}

// A field opened with its old text (a rename) selects it: what is typed replaces it, while a
// plain focus puts the caret after it.
TEST(Events, FocusSelectAllReplacesTheText) {
  Fixture f(two_inputs);
  f.app.on = [](Recorder&, const std::string& m) -> Task {
    if (m == "focus-a") return focus("a");
    if (m == "select-b") return focus_select_all("b");
    if (m == "focus-b") return focus("b");
    return {};
  };
  auto in = f.in();
  f.rt->start(Task::done(std::string("focus-b")));
  pump_until([&] { return !f.app.got.empty() && f.app.got.back() == "focus-b"; });
  in.type("Old title");
  f.rt->start(Task::done(std::string("focus-a")));
  pump_until([&] { return f.app.got.back() == "focus-a"; });
  f.rt->start(Task::done(std::string("select-b")));
  pump_until([&] { return f.app.got.back() == "select-b"; });
  in.type("New");
  EXPECT_EQ(last_of(f.app, "b:"), "New");
  f.rt->start(Task::done(std::string("focus-a")));
  pump_until([&] { return f.app.got.back() == "focus-a"; });
  f.rt->start(Task::done(std::string("focus-b")));
  pump_until([&] { return f.app.got.back() == "focus-b"; });
  in.type("!");
  EXPECT_EQ(last_of(f.app, "b:"), "New!");
}

// A new file's or a renamed file's name opens with its stem selected: what is typed replaces the
// name and keeps the extension (a range past the text stops at its end).
TEST(Events, FocusSelectReplacesThePartSelected) {
  Fixture f(two_inputs);
  f.app.on = [](Recorder&, const std::string& m) -> Task {
    if (m == "focus-a") return focus("a");
    if (m == "focus-b") return focus("b");
    if (m == "stem-b") return focus_select("b", 0, 8);
    if (m == "past-b") return focus_select("b", 2, 99);
    return {};
  };
  auto in = f.in();
  auto run = [&](const std::string& m) {
    f.rt->start(Task::done(m));
    pump_until([&] { return !f.app.got.empty() && f.app.got.back() == m; });
  };
  run("focus-b");
  in.type("untitled.md");
  run("focus-a");
  run("stem-b");
  in.type("notes");
  EXPECT_EQ(last_of(f.app, "b:"), "notes.md");
  run("focus-a");
  run("past-b");
  in.type("x");
  EXPECT_EQ(last_of(f.app, "b:"), "nox");
}

// A name field that opens on a name, is typed into, closes with Enter and opens again on another
// name (as a file tree's New file and Rename prompt does): each opening selects what it was asked
// for, in the new name, wherever the last typing left the caret. Typing over "README" gives
// "GUIDE.md", not "GUIDEE.md"; select-all selects the whole of the longer name.
TEST(Events, ASelectionInAFieldThatOpensAgainCoversTheNewText) {
  struct Prompt {
    std::optional<std::string> name;
  };
  auto prompt = std::make_shared<Prompt>();
  Fixture f([prompt](const Recorder&) {
    if (!prompt->name) return Element(column({text("no prompt")}));
    return Element(column({text_input("name", *prompt->name)
                               .id("name")
                               .on_input([](std::string v) { return Msg(std::string("name:") + v); })
                               .on_submit(msg("enter"))
                               .width(fixed(300))}));
  });
  f.app.on = [prompt](Recorder&, const std::string& m) -> Task {
    if (m.rfind("name:", 0) == 0) prompt->name = m.substr(5);
    if (m == "enter") prompt->name.reset();
    auto open = [&](std::string name, std::optional<int> stem) {
      prompt->name = std::move(name);
      return stem ? focus_select("name", 0, *stem) : focus_select_all("name");
    };
    if (m == "new") return open("untitled.md", 8);
    if (m == "rename-readme") return open("README.md", 6);
    if (m == "rename-all") return open("CHANGELOG.md", std::nullopt);
    if (m == "rename-short") return open("a.md", 1);
    return {};
  };
  auto in = f.in();
  auto run = [&](const std::string& m) {
    f.rt->start(Task::done(m));
    pump_until([&] { return !f.app.got.empty() && f.app.got.back() == m; });
  };
  struct Step {
    const char* open;
    const char* typed;
    const char* then;
  };
  for (const Step& s : {Step{"new", "notes", "notes.md"}, Step{"rename-readme", "GUIDE", "GUIDE.md"},
                        Step{"rename-all", "x", "x"}, Step{"rename-short", "long-name", "long-name.md"},
                        Step{"rename-readme", "G", "G.md"}}) {
    SCOPED_TRACE(s.open);
    run(s.open);
    in.type(s.typed);
    EXPECT_EQ(last_of(f.app, "name:"), s.then);
    in.key(Qt::Key_Return);
    EXPECT_FALSE(prompt->name) << "Enter did not close the prompt";
  }
}

