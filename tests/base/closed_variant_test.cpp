#include "base/closed_variant.hpp"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "base/closed_variant_members.hpp"

namespace veknative::base {
// The kinds are not in an unnamed namespace: the class's members are instantiated for them below,
// as the file that owns such a class does.
namespace closed_variant_test {

struct Number {
  int value = 0;
};
// A kind that says whether it was copied or moved from.
struct Tracked {
  Tracked() = default;
  Tracked(const Tracked& other) : copies(other.copies + 1) {}
  Tracked(Tracked&& other) noexcept : copies(other.copies) { other.moved_from = true; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) = default;
  int copies = 0;
  bool moved_from = false;
};
using ThingKinds = std::variant<Number, std::string, Tracked>;
struct Thing : ClosedVariant<ThingKinds> {
  using ClosedVariant::ClosedVariant;
  using ClosedVariant::operator=;
};

}  // namespace closed_variant_test

namespace {
using namespace closed_variant_test;

static_assert(kind_index<Number, ThingKinds> == 0);
static_assert(kind_index<const std::string&, ThingKinds> == 1);
static_assert(kind_index<Tracked, ThingKinds> == 2);
static_assert(!KindOf<double, ThingKinds> && !KindOf<const char*, ThingKinds>);
static_assert(!std::is_constructible_v<Thing, double>);

TEST(ClosedVariant, AKindLandsOnItsOwnIndexCopiedFromAnLvalueAndMovedFromAnRvalue) {
  const Thing number = Number{7};
  ASSERT_EQ(number.index(), 0u);
  EXPECT_EQ(std::get<Number>(number).value, 7);

  const std::string text = "kept";
  const Thing named = text;
  ASSERT_EQ(named.index(), 1u);
  EXPECT_EQ(std::get<std::string>(named), "kept");

  Tracked kept;
  const Thing copied = kept;
  ASSERT_EQ(copied.index(), 2u);
  EXPECT_EQ(std::get<Tracked>(copied).copies, 1);
  EXPECT_FALSE(kept.moved_from);

  Tracked given;
  const Thing moved = std::move(given);
  EXPECT_EQ(std::get<Tracked>(moved).copies, 0);
  EXPECT_TRUE(given.moved_from);
}

TEST(ClosedVariant, AssigningAKindReplacesWhatWasHeldAndCopiesStayApart) {
  Thing thing = std::string("first");
  thing = Number{3};
  ASSERT_TRUE(std::holds_alternative<Number>(thing));
  EXPECT_EQ(std::get<Number>(thing).value, 3);

  Thing copy = thing;
  thing = std::string("second");
  EXPECT_EQ(std::get<Number>(copy).value, 3);
  EXPECT_EQ(std::get<std::string>(thing), "second");
}

}  // namespace
}  // namespace veknative::base

template class veknative::base::ClosedVariant<veknative::base::closed_variant_test::ThingKinds>;
