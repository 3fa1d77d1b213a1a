// The session requests' bodies (declared with the store) as read from their JSON text: a new
// session, new targets, and a control request with the word that names its operation.
#include "cast/session_store.hpp"

#include <array>

#include "cast/record_json.hpp"

namespace veknative::cast {

Result<CreateSessionBody, std::string> read_create_session_body(std::string_view text) {
  return read_record_text<CreateSessionBody>(text, [](const Json& v) -> Result<CreateSessionBody, std::string> {
    FieldReader r(v, "CreateSessionBody");
    CreateSessionBody b;
    b.pages = r.text_list("pages");
    b.display_id = r.opt_text("displayId");
    b.title = r.opt_text("title");
    VEK_TRY(r.finish());
    return b;
  });
}

Result<SetTargetsBody, std::string> read_set_targets_body(std::string_view text) {
  return read_record_text<SetTargetsBody>(text, [](const Json& v) -> Result<SetTargetsBody, std::string> {
    FieldReader r(v, "SetTargetsBody");
    SetTargetsBody b{r.text_list("targets")};
    VEK_TRY(r.finish());
    return b;
  });
}

namespace {
constexpr std::array<std::string_view, 5> kControlOpWords = {"page", "blank", "takeover", "end", "ping"};
}  // namespace

std::string_view control_op_word(const ControlOp& op) { return kControlOpWords[op.index()]; }

Result<ControlRequest, std::string> read_control_request(std::string_view text) {
  return read_record_text<ControlRequest>(text, [](const Json& v) -> Result<ControlRequest, std::string> {
    FieldReader r(v, "ControlRequest");
    ControlRequest req{ControlEnd{}, std::nullopt};
    std::size_t op = r.word("op", kControlOpWords);
    req.rev = r.opt_u64("rev");
    if (r.ok()) {
      switch (op) {
        case 0: req.op = ControlPage{r.u32("page")}; break;
        case 1: req.op = ControlBlank{r.boolean("on")}; break;
        case 2: req.op = ControlTakeover{r.text("controller")}; break;
        case 3: req.op = ControlEnd{}; break;
        default: req.op = ControlPing{}; break;
      }
    }
    VEK_TRY(r.finish());
    return req;
  });
}

}  // namespace veknative::cast
