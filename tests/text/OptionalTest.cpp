// Optional: engagement, lifetime of the held value and the empty-access exception.
#include "text/Optional.hpp"

#include <gtest/gtest.h>

#include "text/String.hpp"

namespace qil {
namespace {

// Checks when an Optional holds a value, how long that value lives and how much room it takes.
// Counted keeps its tallies in static members, so a test that reads them must first reset them.
// Its user-declared copy constructor means no move constructor is generated, so moves are counted
// as copies too.
struct Counted {
  static inline int alive = 0;
  static inline int destroyed = 0;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& other) : value(other.value) { ++alive; }
  // Assignment creates no object, so it leaves the tallies alone.
  Counted& operator=(const Counted&) = default;
  ~Counted() {
    --alive;
    ++destroyed;
  }
};

TEST(Optional, EmptyValueThrowsBadOptionalAccess) {
  Optional<int32_t> empty;
  EXPECT_FALSE(empty.hasValue());
  try {
    (void)empty.value();
    FAIL() << "value() of an empty Optional returned";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "bad Optional access");
    // Catching the base class first shows that handlers for std::logic_error work; the cast then
    // confirms the exact type.
    EXPECT_NE(dynamic_cast<const bad_optional_access*>(&error), nullptr);
  }
  EXPECT_EQ(empty.valueOr(7), 7);
}

TEST(Optional, AssigningWhileEmptyConstructsTheValue) {
  Optional<String> text;
  text = String(u"now engaged");
  ASSERT_TRUE(text.hasValue());
  EXPECT_EQ(text.value(), u"now engaged");
  text = String(u"assigned over");
  EXPECT_EQ(text.value(), u"assigned over");
  EXPECT_EQ(text.valueOr(u"other"), u"assigned over");
  EXPECT_EQ(Optional<String>().valueOr(u"fallback"), u"fallback");
  const Optional<String> literal = u"from a literal";
  EXPECT_EQ(literal.value(), u"from a literal");
}

TEST(Optional, DestroysItsValueExactlyOnce) {
  Counted::alive = 0;
  Counted::destroyed = 0;
  {
    Optional<Counted> a(Counted(1));
    Optional<Counted> b(a);
    Optional<Counted> c;
    c = b;
    c = Counted(3);
    Optional<Counted> d;
    a = d;  // empty over engaged destroys the value
    EXPECT_FALSE(a.hasValue());
    // a, b and c each held one object; emptying a leaves those in b and c. After the block the
    // count must be 0: a leak would leave it higher, a double destruction lower.
    EXPECT_EQ(Counted::alive, 2);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Optional, MovingAStringOptionalKeepsTheValue) {
  Optional<String> a(String(u"moved"));
  Optional<String> b(std::move(a));
  ASSERT_TRUE(b.hasValue());
  EXPECT_EQ(b.value(), u"moved");
  Optional<String> c;
  c = std::move(b);
  EXPECT_EQ(c.value(), u"moved");
  c.reset();
  EXPECT_FALSE(c.hasValue());
}

TEST(Optional, StoresTheFlagFirst) {
  struct alignas(16) Wide {
    char bytes[16];
  };
  // The flag fills a slot as wide as the value's alignment: 16 + 16 = 32 here, 4 + 4 = 8 for
  // int32_t.
  EXPECT_EQ(sizeof(Optional<Wide>), 32u);
  EXPECT_EQ(alignof(Optional<Wide>), 16u);
  EXPECT_EQ(sizeof(Optional<int32_t>), 8u);
}

}  // namespace
}  // namespace qil
