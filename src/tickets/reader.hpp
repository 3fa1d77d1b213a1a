// The one strict reader of the ticket service's replies. Every reply is an envelope (`ok`,
// `data`, `code`, `error`, or the same four as an array) whose payload is one of the records; a
// repeated known key, a wrong JSON type, a name outside its set, an integer that does not fit,
// text after the document or an array of the wrong length makes the whole reply unreadable.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "tickets/records.hpp"

namespace veknative::tickets {

// Judges one reply (its status and whole body) into the payload or the error: 401
// SessionExpired; 403 Forbidden; 5xx Unavailable; otherwise an unreadable body or a missing
// `data` is BadResponse and `ok` false Forbidden.
Result<Me, TicketsError> read_envelope_me(std::uint16_t status, std::string_view body);
Result<TicketPage, TicketsError> read_envelope_ticket_page(std::uint16_t status, std::string_view body);
Result<TicketDetail, TicketsError> read_envelope_ticket_detail(std::uint16_t status, std::string_view body);
Result<Created, TicketsError> read_envelope_created(std::uint16_t status, std::string_view body);
Result<Wrapped, TicketsError> read_envelope_wrapped(std::uint16_t status, std::string_view body);
Result<ConfigSnapshot, TicketsError> read_envelope_config(std::uint16_t status, std::string_view body);
Result<SuccessRate, TicketsError> read_envelope_success_rate(std::uint16_t status, std::string_view body);
// Any JSON value but null.
Result<JsonValue, TicketsError> read_envelope_plain(std::uint16_t status, std::string_view body);

// The payloads an envelope can carry, for asking why a body does not read.
enum class Payload : std::uint8_t { Me, TicketPage, TicketDetail, Created, Wrapped, Config, SuccessRate, Plain };
// The reader's message for a body that does not read as an envelope of `payload` ("missing field
// `ok`", "duplicate field `data`", "invalid length 1, expected struct Envelope with 4 elements",
// ...), or none when it reads.
std::optional<std::string> envelope_reading_error(Payload payload, std::string_view body);

// A text catalogue file: an optional schema tag and namespace, the locale and the texts by key.
struct CatalogFile {
  std::optional<std::string> schema;
  std::optional<std::string> name_space;  // wire key "namespace"
  std::string locale;
  std::map<std::string, std::string> strings;
};
Result<CatalogFile, std::string> read_catalog_file(std::string_view text);

}  // namespace veknative::tickets
