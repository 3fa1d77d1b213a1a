// How the collaboration records word a fault (the settings file, the stored spaces and
// deliveries, the guest API's replies): the value found, what was expected there, the key and the
// record, as their readers always have:
//
//   invalid type: integer `5`, expected a string at `id` in struct SpaceRecord
//   missing field `id` in struct SpaceRecord
//   unknown variant `Write`, expected one of `read` or `write` at `tier` in struct Defaults
//
// A fault inside a nested record is that record's own, unchanged.
#pragma once

#include <string>

#include "base/field_reader.hpp"

namespace veknative::collab {

using base::FieldReader;

std::string struct_wording(const base::FieldFault& fault);

}  // namespace veknative::collab
