// The pickers, popovers and menus drawn offscreen from App state: which rows they list, which row
// is marked as chosen, what each row sends, the estimated heights and the dropdown's placement;
// pictures of each go to the artefacts for review.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/models/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "app/core/entries.hpp"
#include "app/files/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/window/view_menus.hpp"
#include "app/pickers/views.hpp"
#include "app/pickers/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/sessions/payloads.hpp"
#include "app/settings/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_input.hpp"
#include "app/window/views.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "sidebar_probe.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::app {
namespace {

using testing::ViewProbe;
namespace tk = toolkit;

model::ModelCatalogModel catalog_model(std::string id, std::string name, std::optional<std::string> description = {}) {
  model::ModelCatalogModel m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.description = std::move(description);
  return m;
}

model::ModelCatalog two_provider_catalog() {
  model::ModelCatalog c;
  c.default_ = {"anthro", "sonnet", std::string("high")};
  vek::wire::ModelProviderGroup a{"anthro", "Anthro", {catalog_model("sonnet", "Sonnet", "Balanced model"), catalog_model("haiku", "Haiku")}};
  a.models[0].reasoning = nlohmann::json{{"efforts", {{{"id", "low"}}, {{"id", "high"}, {"name", "Deep"}}, "max"}}};
  vek::wire::ModelProviderGroup o{"local", "local", {catalog_model("qwen", "Qwen 3")}};
  c.groups = {a, o};
  c.failures = {{"gh", "GitHub", "token expired: sign in again to list the models of this provider"}};
  return c;
}

// A session whose modelSelection projection names a model.
void select_model(model::SessionModel& sm, const std::string& session, const std::string& provider,
                  const std::string& model, std::optional<std::string> effort = {}) {
  nlohmann::json next{{"provider", provider}, {"model", model}};
  if (effort) next["reasoningEffort"] = *effort;
  sm.projections[session]["modelSelection"] = nlohmann::json{{"next", next}};
}

class Pickers : public ::testing::Test {
 protected:
  Pickers() {
    testing::probe_gui();
    app().ui_language = UiLanguage::English;
  }
  App& app() { return h.app(); }
  model::SessionModel& sm() { return h.app().session_model; }
  const ui::Palette& light() { return ui::palette_for(true); }
  std::vector<Message> scan(tk::Element el, tk::Size size, float x) { return ViewProbe(el, size).scan(x, 0, size.height, 2); }
  // Saves the element drawn in the four looks (English and Chinese, light and dark).
  template <class Build>
  void pictures(const std::string& name, tk::Size size, Build build) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      for (int lt : {0, 1}) {
        app().ui_language = language;
        app().appearance = static_cast<std::uint8_t>(lt);
        const auto& p = ui::palette_for(lt == 1);
        tk::Element el = tk::container(tk::container(build(p)).padding(24))
                             .width(tk::Length::fill())
                             .height(tk::Length::fill())
                             .style(ui::panel_box(p.background, p.background, 0));
        auto image = tk::render_to_image(el, size, 1, ui::app_theme(lt));
        ASSERT_FALSE(image.isNull());
        testing::save_artefact(image, "pickers", name + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (lt ? "_light" : "_dark"));
      }
    }
  }
  testing::Harness h;
};

// ---- model picker ----

TEST_F(Pickers, ModelListHeightFollowsTheCatalogue) {
  struct Case {
    std::string name;
    std::optional<model::ModelCatalog> catalog;
    float height;
  };
  model::ModelCatalog empty;
  model::ModelCatalog failing;
  failing.failures = {{"a", "A", "x"}, {"b", "B", "y"}, {"c", "C", "z"}};
  model::ModelCatalog one;
  one.groups = {{"p", "P", {catalog_model("m1", "M1", "d"), catalog_model("m2", "M2")}}};
  model::ModelCatalog twenty;
  twenty.groups = {{"p", "P", {}}};
  for (int i = 0; i < 20; ++i) twenty.groups[0].models.push_back(catalog_model("m" + std::to_string(i), "M"));
  const Case cases[] = {{"no catalogue", std::nullopt, 64}, {"no groups", empty, 104}, {"three failures", failing, 182},
                        {"two models", one, 137}, {"twenty models", twenty, 320}};
  for (const auto& c : cases) EXPECT_EQ(views::model_picker_list_height(c.catalog), c.height) << c.name;
}

TEST_F(Pickers, ModelPickerMarksTheCurrentPairByTheFirstRuleThatApplies) {
  sm().model_catalog = two_provider_catalog();
  using Pair = std::pair<std::string, std::string>;
  // No draft, no session: the catalogue's default.
  EXPECT_EQ(views::current_model_pair(app()), (Pair{"anthro", "sonnet"}));
  // An open session's own selection.
  sm().selected_session_id = "s1";
  select_model(sm(), "s1", "local", "qwen");
  EXPECT_EQ(views::current_model_pair(app()), (Pair{"local", "qwen"}));
  // A draft without a provider ignores the session's selection.
  app().sessions.new_session.emplace();
  EXPECT_EQ(views::current_model_pair(app()), (Pair{"anthro", "sonnet"}));
  app().sessions.new_session->model = vek::wire::ModelSelection{"anthro", "haiku", std::nullopt};
  EXPECT_EQ(views::current_model_pair(app()), (Pair{"anthro", "haiku"}));
}

TEST_F(Pickers, ModelPickerRowsSendTheirPairThenTheFooterOpensTheForm) {
  sm().model_catalog = two_provider_catalog();
  auto seen = scan(view_model_picker(app()), {380, 460}, 150);
  EXPECT_EQ(seen, (std::vector<Message>{msg::ModelSelect({"anthro", "sonnet", std::nullopt}),
                                        msg::ModelSelect({"anthro", "haiku", std::nullopt}),
                                        msg::ModelSelect({"local", "qwen", std::nullopt}), msg::ModelFormOpen()}));
  // Without a catalogue only the footer is pressable.
  sm().model_catalog.reset();
  EXPECT_EQ(scan(view_model_picker(app()), {380, 200}, 150), (std::vector<Message>{msg::ModelFormOpen()}));
}

// ---- efforts ----

TEST_F(Pickers, ModelEffortsComeFromTheCatalogueOrTheBuiltInFour) {
  using Opts = std::vector<views::EffortOption>;
  const Opts builtin{{"off", "Off"}, {"low", "Low"}, {"high", "High"}, {"max", "Max"}};
  EXPECT_EQ(views::model_efforts(sm(), std::nullopt), builtin);  // no catalogue
  sm().model_catalog = two_provider_catalog();
  // Plain strings are skipped; a missing name falls back to the id.
  EXPECT_EQ(views::model_efforts(sm(), std::nullopt), (Opts{{"low", "low"}, {"high", "Deep"}}));
  EXPECT_EQ(views::model_efforts(sm(), std::string("haiku")), builtin);
  EXPECT_EQ(views::model_efforts(sm(), std::string("")), builtin);  // an explicit empty id matches nothing
  // The same model id under a later provider never decides.
  sm().model_catalog->groups[1].models.push_back(catalog_model("sonnet", "Other sonnet"));
  sm().model_catalog->groups[1].models.back().reasoning = nlohmann::json{{"efforts", {{{"id", "x"}}}}};
  EXPECT_EQ(views::model_efforts(sm(), std::string("sonnet")), (Opts{{"low", "low"}, {"high", "Deep"}}));
}

TEST_F(Pickers, EffortLabelAndThinkingPickerFollowTheEffortInForce) {
  EXPECT_EQ(views::effort_label(app()), (views::EffortLabel{std::nullopt, "Default"}));
  app().ui_language = UiLanguage::Chinese;
  EXPECT_EQ(views::effort_label(app()).label, "默认");
  app().ui_language = UiLanguage::English;
  sm().selected_session_id = "s1";
  select_model(sm(), "s1", "anthro", "haiku", "medium");
  EXPECT_EQ(views::effort_label(app()), (views::EffortLabel{std::string("medium"), "Medium"}));
  select_model(sm(), "s1", "anthro", "haiku", "turbo");
  EXPECT_EQ(views::effort_label(app()).label, "turbo");
  // A pending effort is in force before the Host confirms it.
  app().models.pending_model_selection = vek::wire::ModelSelection{"anthro", "haiku", std::string("high")};
  EXPECT_EQ(views::effort_label(app()), (views::EffortLabel{std::string("high"), "High"}));
  auto seen = scan(view_thinking_picker(app()), {170, 200}, 80);
  EXPECT_EQ(seen, (std::vector<Message>{msg::ReasoningPick(std::string("off")), msg::ReasoningPick(std::string("low")),
                                        msg::ReasoningPick(std::string("high")), msg::ReasoningPick(std::string("max"))}));
  // A draft with a preset effort.
  app().sessions.new_session.emplace();
  app().sessions.new_session->staged_reasoning = "low";
  app().sessions.new_session->staged_reasoning_set = true;
  EXPECT_EQ(views::effort_in_force(app()), std::optional<std::string>("low"));
}

// ---- permission presets ----

TEST_F(Pickers, PermissionRowsAndTheCurrentMode) {
  auto values = [&] {
    std::vector<std::string> v;
    for (const auto& r : views::permission_preset_rows(app())) v.push_back(r.value + "=" + r.label);
    return v;
  };
  EXPECT_EQ(values(), (std::vector<std::string>{"workspace-write=Workspace write", "danger-full-access=Full access"}));
  sm().permission_catalog.emplace();
  EXPECT_EQ(values().size(), 2u);  // loaded but empty: still the built-in rows
  sm().permission_catalog->options = {{"read-only", "Read", std::string("Look, never touch")},
                                      {"auto", "Auto", std::nullopt},
                                      {"team-policy", "Team policy", std::nullopt}};
  sm().permission_catalog->default_preset = "auto";
  EXPECT_EQ(values(), (std::vector<std::string>{"read-only=Read Only", "auto=Auto review", "team-policy=team-policy"}));
  EXPECT_EQ(views::current_permission_mode(app()), std::nullopt);
  app().sessions.new_session.emplace();
  EXPECT_EQ(views::current_permission_mode(app()), std::optional<std::string>("auto"));
  app().sessions.new_session->permission = "read-only";
  EXPECT_EQ(views::current_permission_mode(app()), std::optional<std::string>("read-only"));
  EXPECT_EQ(scan(view_permission_presets(app(), light()), {250, 260}, 100),
            (std::vector<Message>{msg::PermissionPick("read-only"), msg::PermissionPick("auto"), msg::PermissionPick("team-policy")}));
}

TEST_F(Pickers, PermissionLabelsTable) {
  const std::pair<const char*, const char*> en[] = {{"auto", "Auto review"}, {"custom", "Custom"}, {"read-only", "Read Only"},
                                                    {"workspace-write", "Workspace Write"}, {"unrestricted", "Full access"},
                                                    {"Read-Only", "Read-Only"}};
  for (const auto& [id, label] : en) EXPECT_EQ(views::permission_label(ui::UiLanguage::English, id), label) << id;
  EXPECT_EQ(views::permission_label(ui::UiLanguage::Chinese, "read-only"), "仅可查看");
  EXPECT_EQ(views::permission_label(ui::UiLanguage::Chinese, "danger-full-access"), "完全权限");
}

// ---- agent modes and projects ----

TEST_F(Pickers, AgentModesSkipBrokenOnesAndFallBackToBuiltInTexts) {
  model::AgentPresetRow standard{"standard", true, std::string(""), std::nullopt, std::nullopt};
  model::AgentPresetRow broken{"ptc", false, std::nullopt, std::nullopt, std::string("missing tool")};
  model::AgentPresetRow odd{"Standard", false, std::nullopt, std::string(""), std::nullopt};
  sm().agent_presets = {standard, broken, odd};
  EXPECT_EQ(views::agent_mode_title(ui::UiLanguage::English, standard), "Standard mode");
  EXPECT_EQ(views::agent_mode_title(ui::UiLanguage::Chinese, standard), "标准模式");
  EXPECT_EQ(views::agent_mode_title(ui::UiLanguage::English, odd), "Standard");  // ids compare with their case
  EXPECT_EQ(views::agent_mode_description(ui::UiLanguage::English, odd), std::nullopt);
  auto& draft = app().sessions.new_session.emplace();
  draft.preset = "Standard";
  EXPECT_EQ(scan(view_agent_mode_picker(app(), light()), {340, 300}, 100),
            (std::vector<Message>{msg::SessionFormAgentPick("standard"), msg::SessionFormAgentPick("Standard")}));
}

TEST_F(Pickers, ProjectsListTheWorkspacesAndTheBrowseRow) {
  app().sessions.new_session.emplace();
  EXPECT_EQ(scan(view_projects(app(), light()), {340, 200}, 100), (std::vector<Message>{msg::SessionFormFolderPick()}));
  sm().workspaces = {vek::wire::WorkspaceView{"w1", "/a", "alpha", {}}, vek::wire::WorkspaceView{"w2", "/b", "beta", {}}};
  EXPECT_EQ(scan(view_projects(app(), light()), {340, 260}, 100),
            (std::vector<Message>{msg::SessionFormWorkspacePick("w1"), msg::SessionFormWorkspacePick("w2"),
                                  msg::SessionFormFolderPick()}));
}

// ---- settings dropdown ----

TEST_F(Pickers, DropdownPlacementTable) {
  struct Case {
    std::size_t n;
    std::optional<tk::Point> anchor;
    tk::Size window;
    settings_view::DropdownPlacement want;
  };
  const Case cases[] = {
      // below the pointer: top = y - 3
      {3, tk::Point{400, 200}, {1200, 800}, {197, 280, 95}},
      // near the bottom: above the pointer, top = y - 71 - (L + 48)
      {3, tk::Point{400, 700}, {1200, 800}, {700 - 71 - 143, 280, 95}},
      // near the top and left edges: never closer than 16
      {9, tk::Point{20, 90}, {800, 300}, {16, 16, 280}},
      // on a wide window the right edge stays inside the centred 1040 px column
      {2, tk::Point{1900, 100}, {2000, 1000}, {97, (2000 + 1040) / 2.0f - 256, 64}},
      // no anchor: (W - 320, H - 300)
      {8, std::nullopt, {1000, 800}, {131, 560, 250}},
      // many options: the list stops at 280
      {20, tk::Point{300, 100}, {1400, 1000}, {97, 180, 280}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_view::dropdown_placement(c.n, c.anchor, c.window), c.want) << c.n << " options";
  }
}

TEST_F(Pickers, DropdownOptionsAndTheMarkedOne) {
  auto ids = [&] {
    std::vector<std::string> v;
    for (const auto& o : settings_view::dropdown_options(app())) v.push_back(o.id);
    return v;
  };
  app().settings.settings_dropdown.reset();
  EXPECT_TRUE(ids().empty());
  app().settings.settings_dropdown = SettingsList::DefaultMode;
  EXPECT_EQ(ids(), (std::vector<std::string>{"workspace-write", "danger-full-access", "read-only"}));
  sm().permission_catalog.emplace();
  sm().permission_catalog->default_options = {{"custom", "Custom"}, {"auto", "Auto"}, {"read-only", "RO"}};
  EXPECT_EQ(ids(), (std::vector<std::string>{"auto", "read-only"}));
  EXPECT_EQ(settings_view::dropdown_options(app())[1].label, "Read only");
  app().settings.settings_dropdown = SettingsList::ThinkingPreviewLines;
  EXPECT_EQ(ids(), (std::vector<std::string>{"2", "3", "5", "6"}));
  EXPECT_EQ(settings_view::dropdown_options(app())[0].label, "2 lines");
  app().prefs.thinking_preview_lines = 4;  // matches no option: nothing is marked
  EXPECT_EQ(settings_view::dropdown_current_id(app()), std::optional<std::string>("4"));
  app().settings.settings_dropdown = SettingsList::ThinkingLevel;
  EXPECT_EQ(ids(), (std::vector<std::string>{"", "off", "low", "high", "max"}));
  EXPECT_EQ(settings_view::dropdown_current_id(app()), std::optional<std::string>(""));
  EXPECT_EQ(settings_view::dropdown_options(app())[0].message, msg::ThinkingLevelChoose(std::nullopt));
  app().settings.settings_dropdown = SettingsList::TextSize;
  EXPECT_EQ(ids().size(), 9u);
  EXPECT_EQ(settings_view::dropdown_options(app())[8].message, msg::FontSizeSet(20));
}

TEST_F(Pickers, DropdownCardSitsAtThePlacementAndSendsItsOptions) {
  app().settings.settings_dropdown = SettingsList::SendWhileBusy;
  app().settings.dropdown_anchor = tk::Point{300, 200};
  app().window_size = {900, 700};
  // top = 197, left = 180; the card is 240 wide.
  auto seen = ViewProbe(settings_view::view_dropdown(app()), {900, 700}).scan(300, 0, 700, 2);
  EXPECT_EQ(seen, (std::vector<Message>{msg::SendWhileBusyChoose("queue"), msg::SendWhileBusyChoose("steer")}));
  EXPECT_TRUE(ViewProbe(settings_view::view_dropdown(app()), {900, 700}).scan(170, 0, 700, 4).empty());  // left of the card
  app().settings.settings_dropdown.reset();
  EXPECT_EQ(tk::measure(settings_view::view_dropdown(app()), tk::Limits{{0, 0}, {900, 700}}).width, 0);
}

// ---- menus ----

TEST_F(Pickers, SessionMenuOffersPinOrUnpinAndItsActions) {
  vek::wire::SessionSummary s;
  s.session_id = "s1";
  s.title_override = "An extremely long session title here";
  sm().sessions = {s};
  app().overlay = overlay::SessionMenu{"s1", {100, 100}};
  auto share = msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::ShareSession, "s1"));
  EXPECT_EQ(scan(view_session_menu(app()), {220, 260}, 100),
            (std::vector<Message>{msg::RenameStart(), share, msg::SessionMenuPin({"s1", true}), msg::SessionMenuFork("s1"),
                                  msg::SessionMenuArchive("s1"), msg::SessionMenuActions("s1")}));
  sm().pinned_session_ids = {"s1"};
  auto pinned = scan(view_session_menu(app()), {220, 260}, 100);
  EXPECT_EQ(pinned.at(2), msg::SessionMenuPin({"s1", false}));
  app().overlay.reset();
  EXPECT_EQ(tk::measure(view_session_menu(app()), tk::Limits{{0, 0}, {500, 500}}).height, 0);
}

TEST_F(Pickers, WorkspaceMenuAndDeleteConfirmation) {
  app().overlay = overlay::WorkspaceMenu{"gone", {10, 10}};  // not listed: titled with its id
  auto share = msg::CollabPanel(CollabPanelMsg::of(CollabPanelMsg::Kind::ShareWorkspace, "gone"));
  EXPECT_EQ(scan(view_workspace_menu(app()), {200, 220}, 100),
            (std::vector<Message>{msg::WorkspaceRenameStart("gone"), share, msg::WorkspaceClearSessions("gone"),
                                  msg::WorkspaceDeleteAsk("gone")}));
  app().overlay = overlay::WorkspaceDeleteConfirm{"gone"};
  auto card = ViewProbe(view_delete_workspace(app()), {300, 200});
  auto buttons = card.scan(200, 0, 200, 2);
  auto more = card.scan(270, 0, 200, 2);
  buttons.insert(buttons.end(), more.begin(), more.end());
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), msg::WorkspaceDeleteCancel()), buttons.end());
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), msg::WorkspaceDeleteConfirm()), buttons.end());
}

// Each menu lists the entries registered for it by place, a separator between places of other tens
// (never first, last or twice running); a menu nothing registered is empty, the hint line of the
// capture menu sends nothing and a closed menu bar takes no room.
TEST_F(Pickers, EachMenuListsItsRegisteredEntriesByPlaceInBlocksOfTens) {
  using E = views::MenuEntry;
  for (std::uint8_t menu = 0; menu <= 6; ++menu) {
    SCOPED_TRACE(int(menu));
    std::vector<const MenuCommand*> registered;
    for (const MenuCommand& entry : menu_commands())
      if (entry.menu == menu) registered.push_back(&entry);
    EXPECT_TRUE(std::is_sorted(registered.begin(), registered.end(),
                               [](const MenuCommand* a, const MenuCommand* b) { return a->place < b->place; }));
    const auto shown = views::menu_entries(ui::UiLanguage::English, menu);
    std::size_t next = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].kind == E::Kind::Separator) {
        ASSERT_TRUE(i > 0 && i + 1 < shown.size() && shown[i + 1].kind != E::Kind::Separator);
        ASSERT_TRUE(next > 0 && next < registered.size());
        EXPECT_NE(registered[next - 1]->place / 10, registered[next]->place / 10);
        continue;
      }
      ASSERT_LT(next, registered.size());
      if (next > 0 && shown[i - 1].kind != E::Kind::Separator) {
        EXPECT_EQ(registered[next - 1]->place / 10, registered[next]->place / 10);
      }
      EXPECT_EQ(shown[i].kind, registered[next]->command == kMenuHint ? E::Kind::Hint : E::Kind::Item);
      EXPECT_EQ(shown[i].label, ui::ui_text(ui::UiLanguage::English, registered[next]->label));
      ++next;
    }
    EXPECT_EQ(next, registered.size());
  }
  // The hint line of the capture menu sends nothing.
  app().overlay = overlay::TitleMenu{5, {}};
  std::vector<Message> capture;
  for (const MenuCommand& entry : menu_commands())
    if (entry.menu == 5 && entry.command != kMenuHint) capture.push_back(msg::MenuAction(entry.command));
  EXPECT_EQ(scan(view_menu_bar(app()), {220, 200}, 100), capture);
  app().overlay.reset();
  EXPECT_EQ(tk::measure(view_menu_bar(app()), tk::Limits{{0, 0}, {500, 500}}).width, 0);
}

// Every entry a feature registers shows in its menu, in either language, and sends its command,
// which stands for the message the feature gave; a hint line sends nothing.
TEST_F(Pickers, EveryRegisteredMenuEntryShowsInItsMenuAndSendsItsCommand) {
  const auto entries = menu_commands();
  ASSERT_FALSE(entries.empty());
  for (const MenuCommand& entry : entries) {
    SCOPED_TRACE(std::to_string(entry.menu) + "/" + std::to_string(entry.place));
    app().overlay = overlay::TitleMenu{entry.menu, {}};
    for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      app().ui_language = language;
      toolkit::DrawnTextCollector drawn;
      (void)tk::render_to_image(view_menu_bar(app()), {220, 260}, 1, tk::Theme::light());
      const std::string label(ui::ui_text(language, entry.label));
      // A hint line may wrap: its first line is where it starts.
      EXPECT_TRUE(std::any_of(drawn.lines().begin(), drawn.lines().end(), [&](const auto& l) {
        return l.text == label || (entry.command == kMenuHint && !l.text.empty() && label.starts_with(l.text));
      })) << label;
    }
    app().ui_language = ui::UiLanguage::English;
    const auto sent = scan(view_menu_bar(app()), {220, 260}, 100);
    if (entry.command == kMenuHint) continue;
    EXPECT_NE(std::find(sent.begin(), sent.end(), msg::MenuAction(entry.command)), sent.end());
    EXPECT_EQ(menu_command_message(entry.command), entry.message());
  }
  app().overlay.reset();
}

TEST_F(Pickers, SubagentPopoverListsAtMostEightRows) {
  for (int i = 0; i < 12; ++i) {
    vek::wire::SessionSummary s;
    s.session_id = "sub" + std::to_string(i);
    s.parent_session_id = "root";
    sm().sessions.push_back(s);
  }
  EXPECT_EQ(views::subagent_session_count(app()), 12u);
  EXPECT_EQ(views::subagents_card_height(12), 373);
  EXPECT_EQ(views::subagents_card_height(1), 140);
  EXPECT_EQ(views::subagents_card_height(0), 140);
  auto seen = scan(view_subagents(app(), light()), {400, 500}, 150);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.front(), msg::SessionOpen("sub0"));
  EXPECT_EQ(seen.back(), msg::SessionOpen("sub7"));
}

TEST_F(Pickers, SessionActionsGridSendsItsThirteenCommands) {
  vek::wire::SessionSummary s;
  s.session_id = "s1";
  s.title_override = "Refactor the parser";
  sm().sessions = {s};
  model::set_selected_session(sm(), "s1");
  auto card = [&] { return tk::container(view_session_actions(app())).width(tk::Length::fixed(300)); };
  // Three columns of a 300 px card with 12 px padding and 6 px between the cells.
  const float columns[] = {52, 150, 248};
  std::vector<std::vector<Message>> seen;
  for (float x : columns) seen.push_back(scan(card(), {300, 260}, x));
  const std::vector<std::vector<Message>> expected = {
      {msg::RenameStart(), msg::ModelPickerOpen(), msg::JobsPanelToggle(), msg::HostReconnect()},
      {msg::ArchiveOpenSession(), msg::FilesPaneToggle(), msg::SchedulesToggle(), msg::TurnStop()},
      {msg::SessionFork(), msg::TerminalPaneToggle(), msg::SettingsOpen(), msg::LanguageToggle()}};
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<Message> grid;  // the header's close button sits above the grid in the right column
    for (const auto& m : seen[c])
      if (m.kind() != kind::SessionActionsMenuClose) grid.push_back(m);
    EXPECT_EQ(grid, expected[c]) << "column " << c;
  }
  // The cells' labels, row by row, in Chinese.
  app().ui_language = UiLanguage::Chinese;
  toolkit::DrawnTextCollector drawn;
  (void)tk::render_to_image(card(), {300, 260}, 1, tk::Theme::light());
  std::vector<std::string> labels;
  for (const auto& l : drawn.lines()) labels.push_back(l.text);
  const std::vector<std::string> grid_zh = {"重命名", "归档", "分叉", "模型", "文件", "终端",
                                            "任务", "定时", "设置", "重连", "取消本轮", "语言"};
  for (const auto& label : grid_zh)
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  app().ui_language = UiLanguage::English;
  // An archived session offers Unarchive in the middle of the first row, with its id.
  sm().archived_session_ids = {"s1"};
  auto middle = scan(card(), {300, 260}, columns[1]);
  ASSERT_FALSE(middle.empty());
  EXPECT_EQ(middle.front(), msg::ArchiveRestore("s1"));
}

TEST_F(Pickers, SidePaneByKind) {
  close_overlay<overlay::Dialog>(app().overlay);
  EXPECT_FALSE(views::view_session_pane(app()));
  for (DialogKind kind : {DialogKind::SessionRename, DialogKind::Settings, DialogKind::Attachments, DialogKind::WorkspaceRename}) {
    app().overlay = overlay::Dialog{kind};
    EXPECT_TRUE(views::view_session_pane(app())) << static_cast<int>(kind);
  }
  app().overlay = overlay::Dialog{DialogKind::Attachments};
  EXPECT_EQ(scan(*views::view_session_pane(app()), {400, 120}, 40), (std::vector<Message>{msg::AttachImagePick()}));
}

// ---- pictures ----

TEST_F(Pickers, Pictures) {
  sm().model_catalog = two_provider_catalog();
  sm().selected_session_id = "s1";
  vek::wire::SessionSummary s;
  s.session_id = "s1";
  s.title_override = "Refactor the parser";
  s.updated_at = 0;
  sm().sessions = {s};
  for (int i = 0; i < 3; ++i) {
    vek::wire::SessionSummary c;
    c.session_id = "sub" + std::to_string(i);
    c.parent_session_id = "s1";
    c.title_override = "Subagent task " + std::to_string(i);
    c.running = i == 0;
    sm().sessions.push_back(c);
  }
  select_model(sm(), "s1", "anthro", "sonnet", "high");
  sm().permission_catalog.emplace();
  sm().permission_catalog->options = {{"read-only", "Read", std::string("Reads files, never writes or runs commands")},
                                      {"workspace-write", "Write", std::string("Edits inside the project folder")},
                                      {"danger-full-access", "Full", std::nullopt}};
  sm().agent_presets = {{"standard", true, std::nullopt, std::nullopt, std::nullopt},
                        {"ptc", false, std::nullopt, std::nullopt, std::nullopt},
                        {"velmor", false, std::nullopt, std::nullopt, std::nullopt}};
  sm().workspaces = {vek::wire::WorkspaceView{"w1", "/work/veknative", "veknative", {}},
                     vek::wire::WorkspaceView{"w2", "/work/docs", "docs-site", {}}};
  sm().pinned_session_ids = {"s1"};
  NewSessionForm draft;
  draft.preset = "ptc";
  draft.workspace = "w1";
  app().window_size = {420, 420};
  app().settings.dropdown_anchor = tk::Point{150, 60};

  pictures("model_picker", {430, 560}, [&](const ui::Palette&) { return view_model_picker(app()); });
  pictures("thinking_picker", {220, 240}, [&](const ui::Palette&) { return view_thinking_picker(app()); });
  pictures("permission_presets", {300, 300}, [&](const ui::Palette& p) { return view_permission_presets(app(), p); });
  // The form's pickers read the draft from the App while it is open.
  const auto with_draft = [&](auto view) {
    app().sessions.new_session = draft;
    tk::Element drawn = view();
    app().sessions.new_session.reset();
    return drawn;
  };
  pictures("agent_mode_picker", {390, 460}, [&](const ui::Palette& p) { return with_draft([&] { return view_agent_mode_picker(app(), p); }); });
  pictures("projects", {390, 260}, [&](const ui::Palette& p) { return with_draft([&] { return view_projects(app(), p); }); });
  pictures("session_menu", {270, 300}, [&](const ui::Palette&) {
    app().overlay = overlay::SessionMenu{"s1", {0, 0}};
    return view_session_menu(app());
  });
  pictures("workspace_menu", {250, 240}, [&](const ui::Palette&) {
    app().overlay = overlay::WorkspaceMenu{"w1", {0, 0}};
    return view_workspace_menu(app());
  });
  pictures("delete_workspace", {350, 230}, [&](const ui::Palette&) {
    app().overlay = overlay::WorkspaceDeleteConfirm{"w1"};
    return view_delete_workspace(app());
  });
  pictures("subagents", {450, 330}, [&](const ui::Palette& p) {
    return tk::container(view_subagents(app(), p)).width(tk::Length::fixed(400)).style(views::popover_card_style(p, 12));
  });
  pictures("session_actions", {350, 260}, [&](const ui::Palette& p) {
    return tk::container(view_session_actions(app())).width(tk::Length::fixed(300)).style(views::popover_card_style(p, 12));
  });
  for (std::uint8_t menu : {2, 5}) {
    app().overlay = overlay::TitleMenu{menu, {}};
    pictures("menu_bar_" + std::to_string(menu), {270, 290}, [&](const ui::Palette&) { return view_menu_bar(app()); });
  }
  app().settings.settings_dropdown = SettingsList::DefaultMode;
  pictures("dropdown_default_mode", {420, 420}, [&](const ui::Palette&) { return settings_view::view_dropdown(app()); });
  app().settings.settings_dropdown = SettingsList::ThinkingLevel;
  pictures("dropdown_thinking_level", {420, 420}, [&](const ui::Palette&) { return settings_view::view_dropdown(app()); });
  app().overlay = overlay::Dialog{DialogKind::WorkspaceRename};
  app().sessions.workspace_rename_target = "w1";
  app().sessions.workspace_rename_text = "veknative-core";
  pictures("side_pane_rename_workspace", {700, 110}, [&](const ui::Palette&) { return *views::view_session_pane(app()); });
  app().overlay = overlay::Dialog{DialogKind::Attachments};
  pictures("side_pane_attachments", {420, 160}, [&](const ui::Palette&) { return *views::view_session_pane(app()); });
}

}  // namespace
}  // namespace veknative::app
