// The cast records' reader: every stored file and request body a peer or another process can
// hand the cast stores. The first byte picks the record; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"

#include "cast/annotation.hpp"
#include "cast/config.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/document.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/record_json.hpp"
#include "cast/session.hpp"
#include "cast/session_store.hpp"

using namespace veknative::cast;

namespace {
// Reads, and writes back what read: a record that reads must write without fault.
template <class R, class W>
void round_trip(const R& r, W&& write) {
  if (r) (void)indented(write(r.value()));
}
// The records' reader, fast path included, reads the value the strict reader reads and refuses
// what it refuses.
void reads_as_the_strict_reader(std::string_view text) {
  auto strict = veknative::base::parse_json_strict(text);
  std::optional<Json> got;
  auto read = visit_record_json(text, [&](const Json& v) -> veknative::Result<void, std::string> {
    got = v;
    return {};
  });
  if (read.ok() != strict.ok()) std::abort();
  if (strict.ok() && (*got != strict.value() || got->type() != strict.value().type())) std::abort();
}
// The session file's own reader and writer give what the record reader and writer give.
void session_file_both_roads(std::string_view text) {
  auto got = read_session_file(text);
  auto want = read_session_file_generic(text);
  if (got.ok() != want.ok()) std::abort();
  if (!want.ok()) {
    if (got.error() != want.error()) std::abort();
    return;
  }
  if (got->version != want->version || got->sessions != want->sessions) std::abort();
  if (session_file_text(*got) != indented(session_file_json(*got))) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  reads_as_the_strict_reader(text);
  switch (data[0] % 12) {
    case 0: round_trip(read_deck(text), deck_json); break;
    case 1: round_trip(read_cast_state_text(text), cast_state_json); break;
    case 2: session_file_both_roads(text); break;
    case 3: round_trip(read_registry_file(text), registry_file_json); break;
    case 4: round_trip(read_annotation_file(text), annotation_file_record); break;
    case 5: round_trip(read_grant_file(text), grant_file_record); break;
    case 6: round_trip(read_login_file(text), login_file_record); break;
    case 7:
      (void)read_cast_config(text);
      (void)read_control_info(text);
      break;
    case 8: round_trip(read_document_map_text(text), document_map_json); break;
    case 9:
      (void)read_control_request(text);
      (void)read_set_targets_body(text);
      break;
    case 10:
      (void)read_add_annotation_body(text);
      (void)read_register_display_body(text);
      break;
    default:
      (void)read_open_grant_body(text);
      (void)read_claim_grant_body(text);
      (void)read_open_qr_body(text);
      (void)read_approve_body(text);
      (void)read_create_session_body(text);
      break;
  }
  return 0;
}
