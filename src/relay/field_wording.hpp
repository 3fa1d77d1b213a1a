// How the relay's stored records word a fault. Each is read as an object or as an array of its
// members' values in order, and the two forms have always been worded apart: the object form
// names the member, the array form does not, and either form's shortfall is a length.
//
//   missing field `token`
//   invalid type: integer `5`, expected a string for field `token`    (object form)
//   invalid value: integer `-1`, expected u64                          (array form)
//   invalid length 2, expected struct RelaySession with 5 elements
//
// relay.json, relay-agent.json and relay-gui.json show the value found ("string \"x\"",
// "integer `5`", "map"); pairing.json names only its kind ("string", "number", "object").
#pragma once

#include <string>

#include "base/field_reader.hpp"

namespace veknative::relay {

std::string record_file_wording(const base::FieldFault& fault);
std::string pairing_file_wording(const base::FieldFault& fault);

}  // namespace veknative::relay
