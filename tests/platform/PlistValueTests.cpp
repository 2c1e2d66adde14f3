// The value type: containers shared by reference, explicit deep copies, the equality rules.

#include "platform/QvPlistValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// Builds a three-level tree (a dictionary holding an array holding a dictionary) and deep-copies
// it before any edit, so the copy keeps false after the original is changed.
TEST(PlistValue, ContainersAreSharedAndDeepCopiesAreNot)
{
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->add("Data", QvPlistValue::MakeBoolean(false));
    QvPlistValue frame = QvPlistValue::MakeArray();
    // Appending the handle puts the same dictionary into the array, so later edits made through
    // the tree also reach `payload`.
    frame.array()->append(payload);
    QvPlistValue file = QvPlistValue::MakeDictionary();
    file.dictionary()->add("kFrame", frame);
    const QvPlistValue copy = file.deepCopy();

    // An edit through a handle taken out of the tree is seen by every holder of the tree...
    QvPlistValue heldElsewhere = file.dictionary()->get("kFrame");
    // at(0) yields a handle to the shared inner dictionary, so set() changes the very dictionary
    // that `payload` also holds.
    heldElsewhere.array()->at(0).dictionary()->set("Data", QvPlistValue::MakeBoolean(true));
    EXPECT_EQ(*payload.dictionary()->get("Data").boolean(), true);
    EXPECT_TRUE(heldElsewhere.isSameContainer(frame));

    // ...but not by the deep copy, which shares no container with the original.
    const QvPlistValue copiedPayload = copy.dictionary()->get("kFrame").array()->at(0);
    EXPECT_EQ(*copiedPayload.dictionary()->get("Data").boolean(), false);
    // isSameContainer compares container identity, not content, and the copy's inner dictionary is
    // a separate object.
    EXPECT_FALSE(copiedPayload.isSameContainer(payload));
    // The trees now differ in one leaf: the original holds true where the copy still holds false.
    EXPECT_FALSE(copy == file);
}

TEST(PlistValue, EqualityRules)
{
    using V = QvPlistValue;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row gives two values and whether == must hold. By these rows, integers compare by value
    // across signedness, so -1 and 2^64 - 1 differ although they share bits; zeros of opposite
    // sign differ, yet NaNs of either sign match.
    struct Case
    {
        const char* name;
        V first;
        V second;
        bool equal;
    } cases[] = {
        {"signed and unsigned of one value", V::MakeInteger(7), V::MakeUnsignedInteger(7), true},
        {"minus one and 2^64 - 1", V::MakeInteger(-1), V::MakeUnsignedInteger(UINT64_MAX), false},
        {"integer and real of one value", V::MakeInteger(1), V::MakeReal(1.0), false},
        {"0.0 and -0.0", V::MakeReal(0.0), V::MakeReal(-0.0), false},
        {"NaN and NaN", V::MakeReal(nan), V::MakeReal(-nan), true},
        {"string and data of one content", V::MakeString("a"), V::MakeData({'a'}), false},
        {"dates by their bits", V::MakeDate({1.5}), V::MakeDate({1.5}), true},
        {"boolean and integer", V::MakeBoolean(true), V::MakeInteger(1), false},
        {"empty handles", V(), V(), true},
    };
    for (const Case& c : cases) {
        // Each pair is compared in both orders, so equality must also be symmetric.
        EXPECT_EQ(c.first == c.second, c.equal) << c.name;
        EXPECT_EQ(c.second == c.first, c.equal) << c.name;
    }

    // Dictionaries compare deeply and whatever their key order; arrays in order.
    V first = V::MakeDictionary();
    first.dictionary()->add("a", V::MakeInteger(1));
    first.dictionary()->add("b", V::MakeArray());
    V second = V::MakeDictionary();
    second.dictionary()->add("b", V::MakeArray());
    second.dictionary()->add("a", V::MakeUnsignedInteger(1));
    // Key order differs, and the integer 1 and the unsigned 1 already count as equal, so this
    // checks the dictionary rule rather than the leaf rule.
    EXPECT_TRUE(first == second);
    // get() returns a handle to the shared inner array, so appending through it changes `second`
    // itself, and the two arrays now differ in length.
    second.dictionary()->get("b").array()->append(V::MakeString("x"));
    EXPECT_FALSE(first == second);
}

TEST(PlistValue, DictionaryKeepsInsertionOrderAndFirstValue)
{
    QvPlistValue value = QvPlistValue::MakeDictionary();
    QvPlistDictionary& dictionary = *value.dictionary();
    // Enough keys to use the index, so lookups after removals are checked through it too.
    for (int i = 99; i >= 0; --i)
        ASSERT_TRUE(dictionary.add("key" + std::to_string(i), QvPlistValue::MakeInteger(i)));
    // add() refuses a key that is already present, returns false and keeps the stored 5.
    EXPECT_FALSE(dictionary.add("key5", QvPlistValue::MakeInteger(-5)));
    EXPECT_EQ(*dictionary.get("key5").int64(), 5);

    // set() on an existing key replaces the value in place: key99 stays at the front rather than
    // moving to the end.
    dictionary.set("key99", QvPlistValue::MakeString("replaced"));
    EXPECT_EQ(dictionary.entries().front().first, "key99");
    EXPECT_EQ(*dictionary.entries().front().second.string(), "replaced");

    ASSERT_TRUE(dictionary.remove("key50"));
    // A second remove of the same key reports false, so the size drops from 100 to 99 only once.
    EXPECT_FALSE(dictionary.remove("key50"));
    EXPECT_EQ(dictionary.size(), 99u);
    EXPECT_EQ(dictionary.find("key50"), nullptr);
    // Keys 0 to 98 except 50 are looked up, so keys stored after the removed position must still
    // resolve.
    for (int i = 0; i < 99; ++i) {
        if (i != 50) {
            EXPECT_EQ(*dictionary.get("key" + std::to_string(i)).int64(), i) << i;
        }
    }
    // Worked positions: key50 was at 99 - 50 = 49. After the removal, key49 moves up from 50 to 49
    // and key48 from 51 to 50, so order is kept with no gap.
    EXPECT_EQ(dictionary.entries()[49].first, "key49");
    EXPECT_EQ(dictionary.entries()[50].first, "key48");
}

// int64() and uint64() return a value only for an integer that fits the asked width; a value above
// INT64_MAX, a negative value or a real gives nullopt.
TEST(PlistValue, IntegerWidths)
{
    EXPECT_EQ(QvPlistValue::MakeUnsignedInteger(UINT64_MAX).int64(), std::nullopt);
    EXPECT_EQ(QvPlistValue::MakeUnsignedInteger(INT64_MAX).int64(), INT64_MAX);
    EXPECT_EQ(QvPlistValue::MakeInteger(-1).uint64(), std::nullopt);
    EXPECT_EQ(QvPlistValue::MakeInteger(0).uint64(), 0u);
    EXPECT_EQ(QvPlistValue::MakeReal(1.0).int64(), std::nullopt);
}
