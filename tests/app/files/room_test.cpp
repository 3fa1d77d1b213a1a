// The files room's handlers on standalone records: what the pane, the preview, the reader and the
// file tree change of the files record and of the other records the room names, and what they
// ask of the picture viewer and the branch panel by message.
#include <gtest/gtest.h>

#include <vector>

#include "app/files/messages.hpp"
#include "app/files/room.hpp"
#include "app/files/payloads.hpp"
#include "app/git/messages.hpp"
#include "app/pictures/messages.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

namespace ff = files_feature;
using RoomHandler = toolkit::Task (*)(ff::FilesRoom&, Context&, Message&);

struct FilesRoomRun {
  FilesSlice files;
  model::SessionModel sessions;
  std::uint64_t scroll_hint = 7;
  float offset = 120.0f;
  std::uint64_t derived_builds = 0;
  std::optional<protocol::ev::DesktopCapabilitiesLoaded> capabilities;
  std::uint8_t local_files = 0;
  bool requested = false;
  UiPrefs prefs;
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;

  // A connected Host listing session "s1" in `cwd`, the session selected.
  explicit FilesRoomRun(std::optional<std::string> cwd = "/w") {
    vek::wire::SessionSummary s;
    s.session_id = "s1";
    s.cwd = std::move(cwd);
    sessions.sessions.push_back(s);
    sessions.connection = model::Connection::Connected;
    facts.selected_session = "s1";
  }
  toolkit::Task run(RoomHandler handler, Message message) {
    ff::FilesRoom room{files,
                       sessions,
                       {scroll_hint, offset, derived_builds},
                       {capabilities, local_files, requested},
                       prefs};
    Context context{facts, ask, services, effects, overlay};
    return handler(room, context, message);
  }
  std::vector<MessageKind> posted() const {
    std::vector<MessageKind> out;
    for (const auto& m : effects.posted()) out.push_back(m.kind());
    return out;
  }
  bool rewound() const { return scroll_hint == 0 && offset == 0.0f; }
};

std::size_t desktop_asks(const FilesRoomRun& r) {
  std::size_t n = 0;
  for (const auto& c : r.effects.host_commands()) n += std::holds_alternative<protocol::cmd::LoadDesktopCapabilities>(c);
  return n;
}

// The pane opens on the session's folder over a rewound transcript, with the session menu and the
// branch panel closed; the Host is asked for its desktop once, and only while connected.
TEST(FilesRoom, ThePaneOpensOnTheSessionFolderAndAsksForTheDesktopOnce) {
  FilesRoomRun r;
  r.overlay = overlay::SessionMenu{};
  r.run(&ff::files_pane_open, msg::FilesPaneOpen("s1"));
  EXPECT_TRUE(r.files.tree.open);
  EXPECT_EQ(r.files.tree.root, "/w");
  EXPECT_FALSE(r.overlay.has_value());
  EXPECT_TRUE(r.rewound());
  EXPECT_EQ(r.posted(), std::vector<MessageKind>{kind::BranchPanelClose});
  EXPECT_EQ(desktop_asks(r), 1u);
  EXPECT_TRUE(r.requested);

  r.run(&ff::files_pane_toggle, msg::FilesPaneToggle());  // closes
  EXPECT_FALSE(r.files.tree.open);
  r.run(&ff::files_pane_toggle, msg::FilesPaneToggle());  // opens again, not asking again
  EXPECT_TRUE(r.files.tree.open);
  EXPECT_EQ(desktop_asks(r), 1u);

  FilesRoomRun offline;
  offline.sessions.connection = model::Connection::Disconnected;
  offline.run(&ff::files_pane_open, msg::FilesPaneOpen("s1"));
  EXPECT_TRUE(offline.files.tree.open);
  EXPECT_EQ(desktop_asks(offline), 0u);
  EXPECT_FALSE(offline.requested);
}

// Without a folder, or without a selected session, nothing opens and the status line says why.
TEST(FilesRoom, NoFolderOrNoSessionOpensNothing) {
  struct Row {
    const char* name;
    bool folder;
    bool selected;
    const char* status;
  };
  for (const Row& row : {Row{"a session without a folder", false, true, "this session has no working directory"},
                         Row{"no session selected", true, false, "open a session with a working directory to browse files"}}) {
    FilesRoomRun r(row.folder ? std::optional<std::string>("/w") : std::nullopt);
    if (!row.selected) r.facts.selected_session.reset();
    r.run(&ff::files_pane_toggle, msg::FilesPaneToggle());
    EXPECT_FALSE(r.files.tree.open) << row.name;
    EXPECT_EQ(testing::status_at(r.effects, 0), row.status) << row.name;
    EXPECT_EQ(r.scroll_hint, 7u) << row.name;  // the transcript stays where it was
    EXPECT_TRUE(r.effects.host_commands().empty()) << row.name;
  }
}

// A preview opens at least 420 wide (a narrower one widens to what the window leaves beside the
// sidebar, between 280 and 480), closes the file menu, the picture viewer and the branch panel in
// that order, and asks for the file's first page.
TEST(FilesRoom, APreviewOpensWideEnoughOverARewoundTranscript) {
  struct Row {
    float width, window, expected;
  };
  for (const Row& row : {Row{300.0f, 1280.0f, 480.0f}, Row{300.0f, 900.0f, 280.0f}, Row{300.0f, 1100.0f, 448.0f},
                         Row{500.0f, 900.0f, 500.0f}}) {
    FilesRoomRun r;
    r.prefs.preview_pane_width = row.width;
    r.facts.window = {row.window, 860.0f};
    r.overlay = overlay::FileMenu{};
    r.run(&ff::file_preview_open, msg::FilePreviewOpen(ScopedPath{"s1", "/w/notes.md"}));
    EXPECT_FLOAT_EQ(r.prefs.preview_pane_width, row.expected) << row.width << " in " << row.window;
    EXPECT_FALSE(r.overlay.has_value());
    EXPECT_TRUE(r.rewound());
    EXPECT_EQ(r.posted(), (std::vector<MessageKind>{kind::PictureViewerClose, kind::BranchPanelClose}));
    ASSERT_TRUE(r.files.file_preview);
    EXPECT_EQ(r.files.file_preview->path, "/w/notes.md");
    ASSERT_EQ(r.effects.host_commands().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<protocol::cmd::ReadFilePage>(r.effects.host_commands()[0]));
  }
}

// The reader opens only on a source with text: then the transcript rewinds and the viewer and
// the branch panel close; a source without text leaves everything as it was.
TEST(FilesRoom, TheReaderOpensOnlyOnASourceWithText) {
  FilesRoomRun empty;
  empty.run(&ff::reader_open, msg::ReaderOpen(0));
  EXPECT_FALSE(empty.files.code_view);
  EXPECT_EQ(empty.scroll_hint, 7u);
  EXPECT_TRUE(empty.posted().empty());

  FilesRoomRun r;
  r.files.pane.shown = "/w/guide.md";
  r.files.pane.text = "# Guide\n\nsteps\n";
  r.run(&ff::reader_open, msg::ReaderOpen(1));
  ASSERT_TRUE(r.files.code_view);
  EXPECT_EQ(r.files.code_view_source, 1);
  EXPECT_TRUE(r.rewound());
  EXPECT_EQ(r.posted(), (std::vector<MessageKind>{kind::PictureViewerClose, kind::BranchPanelClose}));
}

// The file tree lists the open session's folder (else the current folder) in the files pane, or
// the folder the pane shows already; without a session the status line asks for one.
TEST(FilesRoom, TheFileTreeListsTheOpenSessionsFolder) {
  struct Row {
    const char* name;
    bool selected;
    std::optional<std::string> open_cwd;
    std::optional<std::string> shown;
    std::optional<std::string> listed;
  };
  for (const Row& row : {Row{"the open session's folder", true, "/w/app", std::nullopt, "/w/app"},
                         Row{"no folder: the current one", true, std::nullopt, std::nullopt, "."},
                         Row{"the pane's folder stays", true, "/w/app", "/w/docs", "/w/docs"},
                         Row{"no session", false, "/w/app", std::nullopt, std::nullopt}}) {
    FilesRoomRun r;
    if (!row.selected) r.facts.selected_session.reset();
    model::SessionTranscript open;
    open.session_id = "s1";
    open.cwd = row.open_cwd;
    r.sessions.open_session = open;
    r.files.pane.folder = row.shown;
    r.run(&ff::file_tree_open, msg::FileTreeOpen());
    if (!row.listed) {
      EXPECT_EQ(r.files.pane.open, 0) << row.name;
      EXPECT_EQ(testing::status_at(r.effects, 0), "open a session first") << row.name;
      EXPECT_TRUE(r.posted().empty()) << row.name;
      continue;
    }
    EXPECT_EQ(r.files.pane.open, 1) << row.name;
    ASSERT_EQ(r.effects.posted().size(), 1u) << row.name;
    EXPECT_EQ(r.effects.posted()[0], msg::FilePreviewListFolder(*row.listed)) << row.name;
  }
}

}  // namespace
}  // namespace veknative::app
