// The composer in a real window under the virtual X server, against the fake Host: an image is
// pasted from the system clipboard, a file is dropped on the composer, a model and a permission
// preset are picked from their pickers, and the prompt is sent. The fake Host must receive the
// model selection, the permission command, the file upload and the prompt with its text, image
// and file; its echo must show in the transcript. Screenshots of each step go to the folder.
//
//   e2e_walks composer <fake_host program (unused: the fake runs in this process)> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "fakes/fake_host.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/walks.hpp"

namespace composer_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Probe;
using e2e::Shot;
using e2e::take;

constexpr const char* kPrompt = "Please compare the screenshot with the notes";

json user_record(int seq, const std::string& text) {
  return {{"type", "user/message"},
          {"seq", seq},
          {"time", 1.7e12 + seq * 1000},
          {"data", {{"source", {{"kind", "user"}}}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
}

json script() {
  json records = json::array();
  for (int i = 0; i < 2; ++i) {
    const bool user = i % 2 == 0;
    json content = json::array({{{"type", "text"}, {"text", user ? "What does the composer hold?" : "Text, images and files."}}});
    records.push_back({{"event",
                        {{"type", user ? "user/message" : "assistant/message"},
                         {"seq", i + 1},
                         {"time", 1.7e12 + i * 1000},
                         {"data", user ? json{{"source", {{"kind", "user"}}}, {"content", content}}
                                       : json{{"message", {{"role", "assistant"}, {"content", content}}}}}}}});
  }
  json follow_items = json::array({{{"type", "snapshot"},
                                    {"header", {{"title", "Composer"}, {"cwd", "/work/veknative"}}},
                                    {"cursor", 2},
                                    {"records", records},
                                    {"projections", json::object()}}});
  json workspace_items = json::array({{{"type", "baseline"},
                                       {"value",
                                        {{"items", json::array({{{"workspaceId", "w1"},
                                                                 {"title", "veknative"},
                                                                 {"path", "/work/veknative"},
                                                                 {"sessionIds", json::array({"s-compose"})}}})}}}}});
  json catalog = {
      {"default", {{"provider", "acme"}, {"model", "acme-large"}}},
      {"groups", json::array({{{"id", "acme"},
                               {"name", "Acme"},
                               {"models", json::array({{{"id", "acme-large"}, {"name", "Acme Large"},
                                                        {"description", "The default model"}},
                                                       {{"id", "acme-swift"}, {"name", "Acme Swift"}}})}}})},
      {"failures", json::array()}};
  json presets = {{"options", json::array({{{"value", "read-only"}, {"name", "Read only"}},
                                           {{"value", "workspace-write"}, {"name", "Workspace write"}}})},
                  {"defaultPreset", "workspace-write"}};
  return {{"rpc",
           {{"session/list",
             {{"value", {{"items", json::array({{{"sessionId", "s-compose"}, {"cwd", "/work/veknative"}}})}}}}},
            {"session/modelCatalog", {{"value", catalog}}},
            {"session/selectModel", {{"value", {{"selected", {{"provider", "acme"}, {"model", "acme-swift"}}}}}}},
            {"permissionPresets/catalog", {{"value", presets}}}}},
          {"streams",
           {{"session/follow", {{"items", follow_items}}}, {"workspace/follow", {{"items", workspace_items}}}}}};
}

int fail(const std::string& what) { return e2e::fail("composer", what); }

// The last RPC call of `method` the fake received, as its JSON body.
std::optional<json> last_call(const fakes::FakeHost& host, const std::string& method) {
  auto calls = host.requests_to("/api/" + method);
  if (calls.empty()) return std::nullopt;
  return calls.back().json_body();
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks composer <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("composer");
  std::filesystem::create_directories(root);
  const auto notes = root / "notes.txt";
  std::ofstream(notes) << "The notes that travel with the prompt.\n";

  fakes::FakeHost host;
  if (auto e = host.load_script(script())) return fail("the fake Host script: " + *e);
  auto endpoint = vek::wire::parse_host_url(host.url());
  if (!endpoint) return fail("the fake Host gave no usable URL: " + host.url());

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*endpoint), root);
  app::App& a = *created;

  int step = 0;
  int result = 1;
  std::string last_failure = "timed out before the window connected";
  const auto started = std::chrono::steady_clock::now();
  auto save = [&](const Shot& shot) { e2e::save_shot(shot, shots); };
  // The middle of the composer as the window laid it out, once it has.
  auto composer_centre = [&a]() -> std::optional<toolkit::Point> {
    const auto r = a.layout().find(app::kComposerFrameId);
    if (!r) return std::nullopt;
    return r->centre();
  };

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto send = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* shot = m.get<Shot>()) {
      save(*shot);
      if (step == 99) return toolkit::Task::exit();
      return {};
    }
    if (!m.get<Probe>()) return app_update(std::move(m));
    const auto& model = a.session_model;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      std::cerr << "composer e2e: " << last_failure << " (step " << step << ")\n";
      if (model.open_session) {
        std::cerr << "  transcript: " << model.open_session->items.size() << " items, "
                  << model.open_session->events.size() << " events; status: " << model.status_line << "\n";
        for (const auto& f : host.mux_frames()) std::cerr << "  mux " << f.connection << ": " << f.frame.dump().substr(0, 160) << "\n";
      }
      return toolkit::Task::exit();
    }
    switch (step) {
      case 0: {  // connected and listed: open the session
        if (model.connection != model::Connection::Connected || model.sessions.empty() || model.workspaces.empty()) return {};
        step = 1;
        last_failure = "the session did not open";
        return send(app::msg::SessionOpen("s-compose"));
      }
      case 1: {  // the session is open and the composer drawn: paste an image from the clipboard
        if (!model.open_session || model.open_session->session_id != "s-compose") return {};
        if (!composer_centre()) return {};
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QGuiApplication::clipboard()->setImage(picture);
        step = 2;
        last_failure = "the pasted image was not staged";
        return send(app::msg::ClipboardImagePaste(true));
      }
      case 2: {  // drop a file on the composer
        if (a.composer.composer_images.size() != 1) return {};
        step = 3;
        last_failure = "the dropped file was not staged";
        auto at = *composer_centre();
        return toolkit::Task::batch({send(app::msg::FileHovered(notes)), send(app::msg::CursorMoved(at)),
                                     send(app::msg::FileDropped(notes))});
      }
      case 3: {  // both staged: open the model picker
        if (a.composer.composer_files.size() != 1) return {};
        step = 31;
        last_failure = "the model picker showed no catalogue";
        auto at = *composer_centre();
        return toolkit::Task::batch({send(app::msg::CursorMoved({at.x - 200, at.y})), take("composer_staged.png")});
      }
      case 31: {
        step = 4;
        return send(app::msg::ModelPickerOpen());
      }
      case 4: {  // the catalogue arrived: picture, then pick the second model
        if (!app::overlay_is<app::overlay::ModelPicker>(a.overlay) || !model.model_catalog || model.model_catalog->groups.empty()) return {};
        step = 41;
        return take("composer_model_picker.png");
      }
      case 41: {
        step = 5;
        last_failure = "the fake Host saw no model selection";
        return send(app::msg::ModelSelect({"acme", "acme-swift", std::nullopt}));
      }
      case 5: {  // the selection reached the Host: open the permission picker
        auto call = last_call(host, "session/selectModel");
        if (!call) return {};
        if (call->dump().find("acme-swift") == std::string::npos) {
          last_failure = "the model selection named another model: " + call->dump();
          return {};
        }
        if (model::read_model_selection(model, "s-compose").value_or(vek::wire::ModelSelection{}).model != "acme-swift")
          return {};  // the Host's answer has not been folded yet
        step = 6;
        last_failure = "the permission picker did not open";
        return send(app::msg::PermissionPickerToggle());
      }
      case 6: {
        if (!app::overlay_is<app::overlay::PermissionPicker>(a.overlay) || !model.permission_catalog) return {};
        step = 61;
        return take("composer_permission_picker.png");
      }
      case 61: {
        step = 7;
        last_failure = "the fake Host saw no permission command";
        return send(app::msg::PermissionPick("read-only"));
      }
      case 7: {  // the preset reached the Host: type the prompt and send it
        auto call = last_call(host, "commands/execute");
        if (!call) return {};
        if (call->dump().find("/permission read-only") == std::string::npos) {
          last_failure = "the permission command was wrong: " + call->dump();
          return {};
        }
        step = 8;
        last_failure = "the fake Host received no prompt";
        toolkit::EditorAction type;
        type.kind = toolkit::EditorAction::Kind::Insert;
        type.text = kPrompt;
        return toolkit::Task::batch({send(app::msg::ComposerEdit(type)), send(app::msg::ComposerSend())});
      }
      case 8: {  // the prompt with its parts reached the Host: the Host echoes it on the stream
        auto call = last_call(host, "session/prompt");
        if (!call) return {};
        const json request = call->value("/payload/args/request"_json_pointer, json::object());
        const json content = request.value("content", json::array());
        bool text = false, image = false, file = false;
        for (const auto& part : content) {
          const auto type = part.value("type", "");
          if (type == "text" && part.value("text", "") == kPrompt) text = true;
          if (type == "image" && part.value("mediaType", "") == "image/png" && !part.value("data", "").empty())
            image = true;
          if (type == "file" && !part.value("receiptId", "").empty()) file = true;
        }
        if (!text || !image || !file || request.value("sessionId", "") != "s-compose") {
          last_failure = "the prompt request lacks a part: " + call->dump().substr(0, 400);
          return {};
        }
        auto uploads = host.requests_to("/api/session/uploadFileBinary");
        if (uploads.empty() || uploads.back().body != "The notes that travel with the prompt.\n") {
          last_failure = "the file upload was missing or wrong";
          return {};
        }
        auto stream = host.wait_for_open("session/follow", 0, std::chrono::milliseconds(200));
        if (!stream) {
          last_failure = "no session stream to echo on";
          return {};
        }
        host.send_item(*stream, {{"type", "event"}, {"event", user_record(3, kPrompt)}});
        step = 9;
        last_failure = "the sent prompt did not show in the transcript";
        return {};
      }
      case 9: {  // the transcript shows the prompt; the composer is empty again
        bool shown = false;
        for (const auto& item : model.open_session->items)
          if (auto* u = std::get_if<vek::wire::TranscriptEntry::User>(&item.value); u && u->text == kPrompt) shown = true;
        if (!shown) return {};
        if (!a.composer.composer_images.empty() || !a.composer.composer_files.empty() || !a.composer.composer_editor.text().empty()) {
          last_failure = "the composer kept the sent content";
          return {};
        }
        result = 0;
        step = 99;
        return take("composer_sent.png");
      }
      default:
        return {};
    }
  };
  return e2e::run_and_report("composer", program, std::move(boot), {1280, 820}, root, result, last_failure,
                             "pasted an image, dropped a file, picked a model and a preset, sent the prompt");
}

const veknative::e2e::WalkEntry registered("composer", run);

}  // namespace composer_walk
