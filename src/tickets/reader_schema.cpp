// The ticket service's records as field descriptions.
#include <array>
#include <vector>

#include "tickets/reader.hpp"
#include "tickets/reader_schema.hpp"
#include "tickets/records.hpp"

namespace veknative::tickets::schema {

#define VEK_AT(Type, member) +[](void* o) -> void* { return &static_cast<Type*>(o)->member; }
#define VEK_EMPLACE(Type, member) +[](void* o) -> void* { return &static_cast<Type*>(o)->member.emplace(); }
#define VEK_APPEND(Elem) +[](void* l) -> void* { return &static_cast<std::vector<Elem>*>(l)->emplace_back(); }
#define VEK_RESERVE(Elem) +[](void* l, std::size_t n) { static_cast<std::vector<Elem>*>(l)->reserve(n); }

namespace {

const Field kTextElem{"",      K::Text, P::Required, VEK_APPEND(std::string),
                      nullptr, {},      nullptr,     VEK_RESERVE(std::string)};
const Field kJsonElem{"", K::Json, P::Required, VEK_APPEND(JsonValue), nullptr, {}, nullptr, VEK_RESERVE(JsonValue)};

// Me
const std::array kMeFields{
    Field{"user_id", K::Text, P::Required, VEK_AT(Me, user_id)},
    Field{"display", K::Text, P::Defaulted, VEK_AT(Me, display)},
    Field{"roles", K::TextList, P::Defaulted, VEK_AT(Me, roles), nullptr, {}, &kTextElem},
    Field{"permissions", K::TextList, P::Defaulted, VEK_AT(Me, permissions), nullptr, {}, &kTextElem},
};
const Rec kMe{"Me", kMeFields};

// Ticket
const std::array kTicketFields{
    Field{"id", K::I64, P::Required, VEK_AT(Ticket, id)},
    Field{"ticket_no", K::Text, P::Required, VEK_AT(Ticket, ticket_no)},
    Field{"kind", K::Name, P::Required, VEK_AT(Ticket, kind), nullptr, kTicketKindNames},
    Field{"product_id", K::Text, P::Required, VEK_AT(Ticket, product_id)},
    Field{"title", K::Text, P::Required, VEK_AT(Ticket, title)},
    Field{"author_sub", K::Text, P::Required, VEK_AT(Ticket, author_sub)},
    Field{"author_display", K::Text, P::Required, VEK_AT(Ticket, author_display)},
    Field{"body", K::Text, P::Defaulted, VEK_AT(Ticket, body)},
    Field{"priority", K::Name, P::Required, VEK_AT(Ticket, priority), nullptr, kTicketPriorityNames},
    Field{"state", K::Name, P::Required, VEK_AT(Ticket, state), nullptr, kTicketStatusNames},
    Field{"created_at", K::I64, P::Required, VEK_AT(Ticket, created_at)},
    Field{"updated_at", K::I64, P::Required, VEK_AT(Ticket, updated_at)},
    Field{"repro", K::Json, P::Defaulted, VEK_AT(Ticket, repro)},
};
const Rec kTicket{"Ticket", kTicketFields};
const Field kTicketElem{"", K::Record, P::Required, VEK_APPEND(Ticket), &kTicket, {}, nullptr, VEK_RESERVE(Ticket)};

const std::array kPageFields{
    Field{"tickets", K::RecordList, P::Defaulted, VEK_AT(TicketPage, tickets), nullptr, {}, &kTicketElem},
    Field{"total", K::I64, P::Defaulted, VEK_AT(TicketPage, total)},
    Field{"page", K::I64, P::Defaulted, VEK_AT(TicketPage, page)},
    Field{"page_size", K::I64, P::Defaulted, VEK_AT(TicketPage, page_size)},
};
const Rec kPage{"TicketPage", kPageFields};

const std::array kDetailFields{
    Field{"ticket", K::Record, P::Required, VEK_AT(TicketDetail, ticket), &kTicket},
    Field{"timeline", K::JsonList, P::Defaulted, VEK_AT(TicketDetail, timeline), nullptr, {}, &kJsonElem},
    Field{"runs", K::JsonList, P::Defaulted, VEK_AT(TicketDetail, runs), nullptr, {}, &kJsonElem},
};
const Rec kDetail{"TicketDetail", kDetailFields};

const std::array kCreatedFields{
    Field{"ticket", K::Record, P::Required, VEK_AT(Created, ticket), &kTicket},
    Field{"deduped", K::Bool, P::Defaulted, VEK_AT(Created, deduped)},
};
const Rec kCreated{"Created", kCreatedFields};

const std::array kWrappedFields{
    Field{"ticket", K::Record, P::Required, VEK_AT(Wrapped, ticket), &kTicket},
};
const Rec kWrapped{"Wrapped", kWrappedFields};

const std::array kGroupFields{
    Field{"id", K::U8, P::Required, VEK_AT(ConfigGroup, id)},
    Field{"label", K::Text, P::Required, VEK_AT(ConfigGroup, label)},
    Field{"label_en", K::Text, P::Required, VEK_AT(ConfigGroup, label_en)},
};
const Rec kGroup{"ConfigGroup", kGroupFields};
const Field kGroupElem{"",      K::Record, P::Required, VEK_APPEND(ConfigGroup),
                       &kGroup, {},        nullptr,     VEK_RESERVE(ConfigGroup)};

const std::array kItemFields{
    Field{"key", K::Text, P::Required, VEK_AT(ConfigItem, key)},
    Field{"group", K::U8, P::Required, VEK_AT(ConfigItem, group)},
    Field{"label", K::Text, P::Required, VEK_AT(ConfigItem, label)},
    Field{"label_en", K::Text, P::Required, VEK_AT(ConfigItem, label_en)},
    Field{"kind", K::Text, P::Required, VEK_AT(ConfigItem, kind)},
    Field{"default", K::Text, P::Required, VEK_AT(ConfigItem, default_value)},
    Field{"note", K::Text, P::Required, VEK_AT(ConfigItem, note)},
    Field{"four_eyes", K::Bool, P::Required, VEK_AT(ConfigItem, four_eyes)},
    Field{"value", K::Text, P::Required, VEK_AT(ConfigItem, value)},
    Field{"source", K::Text, P::Required, VEK_AT(ConfigItem, source)},
    Field{"writable", K::Bool, P::Required, VEK_AT(ConfigItem, writable)},
};
const Rec kItem{"ConfigItem", kItemFields};
const Field kItemElem{"", K::Record, P::Required, VEK_APPEND(ConfigItem), &kItem, {}, nullptr, VEK_RESERVE(ConfigItem)};

const std::array kSnapshotFields{
    Field{"items", K::RecordList, P::Required, VEK_AT(ConfigSnapshot, items), nullptr, {}, &kItemElem},
    Field{"groups", K::RecordList, P::Required, VEK_AT(ConfigSnapshot, groups), nullptr, {}, &kGroupElem},
};
const Rec kSnapshot{"ConfigSnapshot", kSnapshotFields};

const std::array kRateFields{
    Field{"window_days", K::I64, P::Required, VEK_AT(SuccessRate, window_days)},
    Field{"min_samples", K::I64, P::Required, VEK_AT(SuccessRate, min_samples)},
    Field{"finished", K::I64, P::Required, VEK_AT(SuccessRate, finished)},
    Field{"done", K::I64, P::Required, VEK_AT(SuccessRate, done)},
    Field{"retries", K::I64, P::Required, VEK_AT(SuccessRate, retries)},
    Field{"success_rate", K::F64, P::Required, VEK_AT(SuccessRate, success_rate)},
    Field{"insufficient", K::Bool, P::Required, VEK_AT(SuccessRate, insufficient)},
};
const Rec kRate{"SuccessRate", kRateFields};

const std::array kCatalogFields{
    Field{"schema", K::OptText, P::Absent, VEK_AT(CatalogFile, schema)},
    Field{"namespace", K::OptText, P::Absent, VEK_AT(CatalogFile, name_space)},
    Field{"locale", K::Text, P::Defaulted, VEK_AT(CatalogFile, locale)},
    Field{"strings", K::TextMap, P::Defaulted, VEK_AT(CatalogFile, strings)},
};

}  // namespace

const Rec kCatalog{"CatalogFile", kCatalogFields};

namespace {

template <class T>
std::array<Field, 4> envelope_fields(const Rec* payload) {
  return {
      Field{"ok", K::Bool, P::Required, VEK_AT(Envelope<T>, ok)},
      Field{"data", payload ? K::OptRecord : K::Json, P::Optional, VEK_EMPLACE(Envelope<T>, data), payload},
      Field{"code", K::OptText, P::Absent, VEK_AT(Envelope<T>, code)},
      Field{"error", K::OptText, P::Absent, VEK_AT(Envelope<T>, error)},
  };
}

}  // namespace

#define VEK_ENVELOPE(Name, T, payload) \
  namespace { \
  const std::array<Field, 4> Name##Fields = envelope_fields<T>(payload); \
  } \
  const Rec Name{"Envelope", Name##Fields};
VEK_ENVELOPE(kEnvMe, Me, &kMe)
VEK_ENVELOPE(kEnvPage, TicketPage, &kPage)
VEK_ENVELOPE(kEnvDetail, TicketDetail, &kDetail)
VEK_ENVELOPE(kEnvCreated, Created, &kCreated)
VEK_ENVELOPE(kEnvWrapped, Wrapped, &kWrapped)
VEK_ENVELOPE(kEnvConfig, ConfigSnapshot, &kSnapshot)
VEK_ENVELOPE(kEnvRate, SuccessRate, &kRate)
VEK_ENVELOPE(kEnvPlain, JsonValue, nullptr)
#undef VEK_ENVELOPE
#undef VEK_AT
#undef VEK_EMPLACE
#undef VEK_APPEND
#undef VEK_RESERVE

}  // namespace veknative::tickets::schema
