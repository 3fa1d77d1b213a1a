// How the ticket service's records are read: each record type described as its JSON fields, the
// kind of value each holds and where the reader stores it. reader.cpp walks a document along them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veknative::tickets::schema {

enum class Kind : std::uint8_t {
  Bool,
  I64,
  U8,
  F64,
  Text,
  OptText,
  TextList,
  Json,  // any JSON value, held as a JsonValue
  JsonList,
  Record,
  OptRecord,
  RecordList,
  Name,     // one of a closed set of names, held as its index
  TextMap,  // an object of texts
};

// Optional: null and a missing key both mean absent, but the array form must hold the element.
// Defaulted: a missing key (or element) takes the default. Absent: both, null and missing.
enum class Presence : std::uint8_t { Required, Optional, Defaulted, Absent };

using P = Presence;
using K = Kind;

struct Rec;

struct Field {
  std::string_view key;
  Kind kind;
  Presence presence;
  void* (*at)(void* owner);                              // the storage of the value (for a list element: appends one)
  const Rec* rec = nullptr;                              // Record, OptRecord, RecordList
  std::span<const std::string_view> names{};             // Name
  const Field* elem = nullptr;                           // the lists: how one element is read
  void (*reserve)(void* list, std::size_t n) = nullptr;  // a list element: room for n in its list
};

struct Rec {
  std::string_view name;
  std::span<const Field> fields;
};

// The envelope around every payload.
template <class T>
struct Envelope {
  bool ok = false;
  std::optional<T> data;
  std::optional<std::string> code;
  std::optional<std::string> error;
};

// The envelopes of the service's replies, one per payload (`kEnvPlain`: any JSON as `data`), and
// the language catalogue file.
extern const Rec kEnvMe, kEnvPage, kEnvDetail, kEnvCreated, kEnvWrapped, kEnvConfig, kEnvRate, kEnvPlain;
extern const Rec kCatalog;

}  // namespace veknative::tickets::schema
