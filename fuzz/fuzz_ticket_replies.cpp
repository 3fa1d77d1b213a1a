// The ticket service's strict reply reader (tickets/reader.cpp): an envelope of one of the payloads
// under a status, and the text catalogue file. Whatever the bytes: a body the reader takes is one
// the JSON library takes too (it never reads a part of a document); the reply is judged unreadable
// exactly when the reader names why; asking twice gives the same answer (the reader keeps a parser
// between replies); a plain payload written back reads as itself, and so does a catalogue file.
//
// Input: a byte choosing the payload, a byte choosing the status, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tickets/json_value.hpp"
#include "tickets/reader.hpp"

namespace {

namespace t = veknative::tickets;
using EK = t::TicketsError::Kind;

template <class R>
std::optional<t::TicketsError> error_of(const R& r) {
  if (r) return std::nullopt;
  return r.error();
}

std::optional<t::TicketsError> judged(t::Payload p, std::uint16_t status, std::string_view body) {
  switch (p) {
    case t::Payload::Me: return error_of(t::read_envelope_me(status, body));
    case t::Payload::TicketPage: return error_of(t::read_envelope_ticket_page(status, body));
    case t::Payload::TicketDetail: return error_of(t::read_envelope_ticket_detail(status, body));
    case t::Payload::Created: return error_of(t::read_envelope_created(status, body));
    case t::Payload::Wrapped: return error_of(t::read_envelope_wrapped(status, body));
    case t::Payload::Config: return error_of(t::read_envelope_config(status, body));
    case t::Payload::SuccessRate: return error_of(t::read_envelope_success_rate(status, body));
    case t::Payload::Plain: break;
  }
  auto plain = t::read_envelope_plain(status, body);
  if (!plain) return plain.error();
  // Written back in an envelope of its own, the value reads as itself.
  const std::string dump = plain->dump();
  auto again = t::read_envelope_plain(200, R"({"ok":true,"data":)" + dump + "}");
  if (!again || again->dump() != dump || !(*again == *plain)) std::abort();
  return std::nullopt;
}

void catalogue(std::string_view body) {
  auto file = t::read_catalog_file(body);
  if (!file) {
    if (file.error().empty()) std::abort();
    return;
  }
  if (!nlohmann::json::accept(body)) std::abort();
  nlohmann::json j = {{"locale", file->locale}, {"strings", file->strings}};
  if (file->schema) j["schema"] = *file->schema;
  if (file->name_space) j["namespace"] = *file->name_space;
  auto again = t::read_catalog_file(j.dump());
  if (!again || again->locale != file->locale || again->strings != file->strings || again->schema != file->schema ||
      again->name_space != file->name_space)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::uint16_t kStatus[] = {200, 200, 201, 404, 400, 401, 403, 503};
  const auto payload = static_cast<t::Payload>(data[0] % 8);
  const std::uint16_t status = kStatus[data[1] % 8];
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

  const auto why = t::envelope_reading_error(payload, body);
  if (why != t::envelope_reading_error(payload, body)) std::abort();
  if (!why && !nlohmann::json::accept(body)) std::abort();
  const auto error = judged(payload, status, body);
  if (error != judged(payload, status, body)) std::abort();
  const bool unreadable =
      error && error->kind == EK::BadResponse && error->unreadable == t::TicketsError::Unreadable::NotJson;
  if (status == 401) {
    if (!error || error->kind != EK::SessionExpired) std::abort();
  } else if (status != 403 && status < 500) {
    if (unreadable != why.has_value()) std::abort();
  }
  if (data[0] & 0x80) catalogue(body);
  return 0;
}
