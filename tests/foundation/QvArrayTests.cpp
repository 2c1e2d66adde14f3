// The back end's list container: inserting, removing, plucking, ordering and finding elements.

#include "foundation/QvArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// An element with a sort key and an identity that tells equal keys apart.
struct Item
{
    int key;
    int id;
};

using ItemArray = QvArray<Item*>;
using Node = ItemArray::QvArrayNode;

// Elements freed by the list's call-back, in order.
std::vector<Item*> gFreed;

// Records the pointer instead of deleting it: fItems keeps owning every Item through unique_ptr,
// so the list's call-back must not free memory, and tests compare gFreed to learn which elements
// the list gave up and in what order.
void FreeItem(Item* item)
{
    gFreed.push_back(item);
}

// Three-way result from the key alone, ignoring id, so two items with keys 5 and 5 compare as 0
// and only their ids show whether an ordering kept them in arrival order.
int CompareKeys(Item* first, Item* second)
{
    return first->key < second->key ? -1 : (first->key > second->key ? 1 : 0);
}

// The elements in list order, after checking that both walks, the ends and the count agree.
std::vector<Item*> Contents(const ItemArray& list)
{
    // Forward walk from the head; it is what Contents returns once the checks below pass.
    std::vector<Item*> forward;
    for (Node* node = list.head(); node != nullptr; node = node->next())
        forward.push_back(node->element());
    std::vector<Item*> backward;
    for (Node* node = list.tail(); node != nullptr; node = node->previous())
        backward.push_back(node->element());
    // Reversing the tail-to-head walk must give the forward order, which checks every previous
    // link against the matching next link.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), list.count());
    // An empty list must have a null head and a zero count together.
    EXPECT_EQ(list.head() == nullptr, list.count() == 0);
    // The list's iterators must yield the same sequence as the node walk.
    EXPECT_EQ(std::vector<Item*>(list.begin(), list.end()), forward);
    return forward;
}

std::vector<int> Ids(const std::vector<Item*>& items)
{
    std::vector<int> ids;
    for (const Item* item : items)
        ids.push_back(item->id);
    return ids;
}

std::vector<int> Ids(const ItemArray& list)
{
    // Going through Contents means every id comparison in the tests also checks the links, ends
    // and count.
    return Ids(Contents(list));
}

class QvArrayTest : public ::testing::Test
{
protected:
    // gFreed is shared by all tests, so it is cleared before each one to keep one test's frees out
    // of another's expectations.
    void SetUp() override { gFreed.clear(); }

    // Items with ids 0..count-1 and the given keys (key = id when none are given).
    void makeItems(size_t count, const std::vector<int>& keys = {})
    {
        // Destroys the items of any earlier call, so a list still holding those pointers must not
        // touch them afterwards; the loops below build each list after makeItems for that reason.
        fItems.clear();
        for (size_t index = 0; index < count; ++index) {
            const int id = static_cast<int>(index);
            // When keys are given there must be at least count of them; makeItems(3, {1, 2, 2})
            // gives (key 1, id 0), (key 2, id 1), (key 2, id 2).
            fItems.push_back(std::make_unique<Item>(Item{keys.empty() ? id : keys[index], id}));
        }
    }

    Item* item(size_t index) { return fItems[index].get(); }

    // A list (without call-backs unless given) holding the items of the given ids.
    void fill(ItemArray& list, const std::vector<int>& ids)
    {
        // An ASSERT failure here returns from fill only, not from the calling test.
        for (int id : ids)
            ASSERT_EQ(list.add(item(static_cast<size_t>(id))), kQvNoError);
    }

    // Owns every item for the whole test; lists only hold raw pointers to them.
    std::vector<std::unique_ptr<Item>> fItems;
};

TEST_F(QvArrayTest, InsertNodeAtIndexLinksAndCountsOrRefuses)
{
    struct Case
    {
        std::vector<int> initial;
        uint64_t index;
        QvError result;
        std::vector<int> expected;
    };
    // Valid indexes run from 0 to count inclusive; count + 1 is refused with kQvArrayNoSuchNode
    // and the list keeps its elements.
    const Case cases[] = {
        {{}, 0, kQvNoError, {9}},                 // empty list: head and tail
        {{}, 1, kQvArrayNoSuchNode, {}},          // count + 1 on an empty list
        {{0, 1, 2}, 0, kQvNoError, {9, 0, 1, 2}}, // new head
        {{0, 1, 2}, 1, kQvNoError, {0, 9, 1, 2}},
        {{0, 1, 2}, 2, kQvNoError, {0, 1, 9, 2}}, // reached from the tail
        {{0, 1, 2}, 3, kQvNoError, {0, 1, 2, 9}}, // index = count appends
        {{0, 1, 2}, 4, kQvArrayNoSuchNode, {0, 1, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "index " << test.index << " into " << test.initial.size());
        // Ten items, so id 9 is free for the inserted node and never clashes with the initial ids
        // 0 to 2.
        makeItems(10);
        ItemArray list;
        fill(list, test.initial);
        auto node = std::make_unique<Node>(item(9), nullptr);
        EXPECT_EQ(list.insertNodeAtIndex(node.get(), test.index), test.result);
        // Ownership passes only on success; after a refusal the unique_ptr deletes the
        // still-unlinked node at the end of the iteration.
        if (test.result == kQvNoError)
            node.release(); // owned by the list now
        EXPECT_EQ(Ids(list), test.expected);
    }
}

TEST_F(QvArrayTest, NodeLinkedElsewhereIsNeitherInsertedNorPlucked)
{
    makeItems(4);
    ItemArray first;
    ItemArray second;
    fill(first, {0, 1});
    fill(second, {2, 3});
    // Still linked into second when first is asked to take it.
    Node* foreign = second.head();

    // first refuses a node that belongs to another list and a null node, and neither list changes.
    EXPECT_EQ(first.insertNodeAtIndex(foreign, 1), kQvArrayNoSuchNode);
    EXPECT_EQ(first.pluckNode(foreign), kQvArrayNoSuchNode);
    EXPECT_EQ(first.pluckNode(nullptr), kQvArrayNoSuchNode);
    EXPECT_EQ(Ids(first), (std::vector<int>{0, 1}));
    EXPECT_EQ(Ids(second), (std::vector<int>{2, 3}));

    // Plucked first, the same node moves (the job list's way of moving nodes between lists).
    ASSERT_EQ(second.pluckNode(foreign), kQvNoError);
    // Once plucked, the node is unlinked and index 1 places it between ids 0 and 1.
    EXPECT_EQ(first.insertNodeAtIndex(foreign, 1), kQvNoError);
    EXPECT_EQ(Ids(first), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(Ids(second), (std::vector<int>{3}));
}

TEST_F(QvArrayTest, FailedInsertAtIndexLeavesTheElementToTheCaller)
{
    makeItems(3);
    ItemArray list(FreeItem);
    fill(list, {0, 1});

    // Index 3 is past a two-element list; the refused element is not passed to the free call-back,
    // so the caller still owns it.
    EXPECT_EQ(list.insertAtIndex(item(2), 3), kQvArrayNoSuchNode);
    EXPECT_TRUE(gFreed.empty());
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1}));

    EXPECT_EQ(list.insertAtIndex(item(2), 1), kQvNoError);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2, 1}));
}

TEST_F(QvArrayTest, RemoveFreesAndPluckKeepsTheElement)
{
    makeItems(4);
    ItemArray list(FreeItem);
    fill(list, {0, 1, 2});

    // Plucking unlinks without the call-back; removing unlinks and calls it, as gFreed then shows.
    EXPECT_EQ(list.pluckObject(item(1)), kQvNoError);
    EXPECT_TRUE(gFreed.empty());
    EXPECT_EQ(list.removeObject(item(2)), kQvNoError);
    EXPECT_EQ(gFreed, (std::vector<Item*>{item(2)}));
    EXPECT_EQ(Ids(list), (std::vector<int>{0}));

    // Elements that are not (or no longer) in the list change nothing.
    for (Item* absent : {item(1), item(3)}) {
        EXPECT_EQ(list.removeObject(absent), kQvArrayNoSuchNode);
        EXPECT_EQ(list.pluckObject(absent), kQvArrayNoSuchNode);
    }
    // Still only the one free, from item 2, after the refused calls.
    EXPECT_EQ(gFreed.size(), 1u);
    EXPECT_EQ(Ids(list), (std::vector<int>{0}));
}

TEST_F(QvArrayTest, RemoveObjectTakesTheFirstOfTheSameElement)
{
    makeItems(2);
    ItemArray list(FreeItem);
    // Item 0 is added twice; removal takes the copy nearer the head, leaving ids 1 then 0, and
    // frees it once.
    fill(list, {0, 1, 0});
    EXPECT_EQ(list.removeObject(item(0)), kQvNoError);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 0}));
    EXPECT_EQ(gFreed, (std::vector<Item*>{item(0)}));
}

TEST_F(QvArrayTest, DestroyingTheListFreesEveryElementOnce)
{
    makeItems(3);
    {
        ItemArray list(FreeItem);
        fill(list, {0, 1, 2});
    }
    // The destructor hands each element to the call-back in list order, head to tail.
    EXPECT_EQ(gFreed, (std::vector<Item*>{item(0), item(1), item(2)}));
}

TEST_F(QvArrayTest, DeletingALinkedNodeUnlinksItFirst)
{
    makeItems(3);
    ItemArray list(FreeItem);
    fill(list, {0, 1, 2});
    // Deleting the node through its own pointer leaves the list linked around it and runs the free
    // call-back for its element.
    delete list.head()->next();
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2}));
    EXPECT_EQ(gFreed, (std::vector<Item*>{item(1)}));
}

TEST_F(QvArrayTest, MovedNodesKeepTheirOwnFreeCallBack)
{
    makeItems(4);
    ItemArray owner(FreeItem);
    fill(owner, {0, 1});
    {
        ItemArray borrower; // no call-back of its own
        fill(borrower, {2});
        // Moves all of owner's nodes onto borrower's tail and leaves owner empty.
        EXPECT_EQ(borrower.appendNodesFromArray(&owner), kQvNoError);
        EXPECT_EQ(Ids(owner), std::vector<int>{});
        EXPECT_EQ(Ids(borrower), (std::vector<int>{2, 0, 1}));

        // Moving back with the call-backs cleared on the way, then restored.
        for (Node* node = borrower.head(); node != nullptr; node = node->next())
            node->setFreeCallback(nullptr);
        // With the call-backs cleared, the nodes go back without borrower ever freeing them;
        // restoring FreeItem afterwards lets owner free them later.
        EXPECT_EQ(owner.appendNodesFromArray(&borrower), kQvNoError);
        for (Node* node = owner.head(); node != nullptr; node = node->next())
            node->setFreeCallback(FreeItem);
        EXPECT_EQ(borrower.count(), 0u);
    }
    // Nothing was freed when borrower was destroyed, since it held no nodes by then.
    EXPECT_TRUE(gFreed.empty());
    EXPECT_EQ(Ids(owner), (std::vector<int>{2, 0, 1}));

    // A null source is refused; appending a list to itself or appending an empty list succeeds and
    // changes nothing.
    EXPECT_EQ(owner.appendNodesFromArray(nullptr), kQvArrayNullList);
    EXPECT_EQ(owner.appendNodesFromArray(&owner), kQvNoError);
    ItemArray empty;
    EXPECT_EQ(owner.appendNodesFromArray(&empty), kQvNoError);
    EXPECT_EQ(Ids(owner), (std::vector<int>{2, 0, 1}));
}

TEST_F(QvArrayTest, SplitArrayAtIndex)
{
    struct Case
    {
        size_t count;
        uint64_t index;
        QvError result;
        std::vector<int> first;
        std::vector<int> second;
    };
    // Indexes 0 to count split; count + 1 gives kQvArrayIndexOutOfRange, and an empty list refuses
    // even index 0 with kQvArrayNoSuchNode, unlike insertNodeAtIndex.
    const Case cases[] = {
        {4, 0, kQvNoError, {}, {0, 1, 2, 3}},    {4, 1, kQvNoError, {0}, {1, 2, 3}},
        {4, 3, kQvNoError, {0, 1, 2}, {3}},      {4, 4, kQvNoError, {0, 1, 2, 3}, {}},
        {4, 5, kQvArrayIndexOutOfRange, {}, {}}, {0, 0, kQvArrayNoSuchNode, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "split " << test.count << " at " << test.index);
        makeItems(test.count);
        // The source has FreeItem but the outputs have none; after a refused split the source
        // keeps its items and frees them at the end of the iteration.
        ItemArray list(FreeItem);
        for (size_t index = 0; index < test.count; ++index)
            ASSERT_EQ(list.add(item(index)), kQvNoError);
        ItemArray first;
        ItemArray second;
        EXPECT_EQ(list.splitArrayAtIndex(test.index, &first, &second), test.result);
        EXPECT_EQ(Ids(first), test.first);
        EXPECT_EQ(Ids(second), test.second);
        if (test.result == kQvNoError) {
            EXPECT_EQ(list.count(), 0u);
            // The outputs own the nodes now: they can take them out again.
            if (first.head() != nullptr) {
                // Plucking from the outputs shows the nodes are linked there now, not in the
                // source.
                EXPECT_EQ(first.pluckObject(first.head()->element()), kQvNoError);
            }
            if (second.tail() != nullptr) {
                EXPECT_EQ(second.pluckObject(second.tail()->element()), kQvNoError);
            }
        } else {
            // A refused split leaves the source with all its nodes.
            EXPECT_EQ(list.count(), test.count);
        }
    }

    makeItems(2);
    ItemArray list;
    fill(list, {0, 1});
    ItemArray output;
    // A null output is refused before anything moves.
    EXPECT_EQ(list.splitArrayAtIndex(1, nullptr, &output), kQvArrayNullList);
    EXPECT_EQ(list.splitArrayAtIndex(1, &output, nullptr), kQvArrayNullList);
    // The list itself may be one of the outputs.
    EXPECT_EQ(list.splitArrayAtIndex(1, &list, &output), kQvNoError);
    EXPECT_EQ(Ids(list), (std::vector<int>{0}));
    EXPECT_EQ(Ids(output), (std::vector<int>{1}));
}

TEST_F(QvArrayTest, SortOrdersBothWaysAndKeepsEqualKeysInOrder)
{
    struct Case
    {
        std::vector<int> keys;
        QvArraySortingType type;
        std::vector<int> expectedIds;
    };
    // Ids are expected in sorted order: keys {3, 1, 2} ascending give id 1 (key 1), id 2 (key 2),
    // id 0 (key 3); equal keys keep arrival order in both directions, so descending is not a
    // reversed ascending sort.
    const Case cases[] = {
        {{3, 1, 2}, kQvArraySortingTypeAscending, {1, 2, 0}}, // split 1 + 2
        {{1, 3, 2}, kQvArraySortingTypeDescending, {1, 2, 0}},
        {{2, 1}, kQvArraySortingTypeAscending, {1, 0}},
        {{1, 2}, kQvArraySortingTypeDescending, {1, 0}},
        {{5, 5}, kQvArraySortingTypeDescending, {0, 1}},
        {{2, 1, 2, 1, 2}, kQvArraySortingTypeAscending, {1, 3, 0, 2, 4}},
        {{2, 1, 2, 1, 2}, kQvArraySortingTypeDescending, {0, 2, 4, 1, 3}},
        {{7, 7, 7}, kQvArraySortingTypeDescending, {0, 1, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "type " << test.type << ", " << test.keys.size() << " keys");
        makeItems(test.keys.size(), test.keys);
        // No free call-back, CompareKeys as the comparison.
        ItemArray list(nullptr, CompareKeys);
        for (size_t index = 0; index < test.keys.size(); ++index)
            ASSERT_EQ(list.add(item(index)), kQvNoError);
        // The range is given explicitly: first node, last node and the number of nodes from first
        // to last inclusive.
        EXPECT_EQ(list.sort(list.head(), list.tail(), list.count(), test.type), kQvNoError);
        EXPECT_EQ(Ids(list), test.expectedIds);
    }
}

TEST_F(QvArrayTest, SortOfShuffledInputEqualsAStableSort)
{
    // A fixed seed makes the 1000 keys repeat from run to run; 50 possible keys give about 20
    // items per key.
    std::mt19937 random(7);
    std::vector<int> keys(1000);
    for (int& key : keys)
        key = static_cast<int>(random() % 50); // many equal keys
    makeItems(keys.size(), keys);
    std::vector<Item*> expected;
    for (auto& owned : fItems)
        expected.push_back(owned.get());

    for (QvArraySortingType type : {kQvArraySortingTypeAscending, kQvArraySortingTypeDescending}) {
        ItemArray list(nullptr, CompareKeys);
        for (Item* element : expected)
            ASSERT_EQ(list.add(element), kQvNoError);
        std::vector<Item*> sorted = expected;
        // The reference is a stable sort in the same direction, so ties keep input order for both
        // ascending and descending.
        std::stable_sort(sorted.begin(), sorted.end(), [type](Item* a, Item* b) {
            return type == kQvArraySortingTypeAscending ? a->key < b->key : a->key > b->key;
        });
        EXPECT_EQ(list.sort(list.head(), list.tail(), list.count(), type), kQvNoError);
        EXPECT_EQ(Contents(list), sorted);
    }
}

TEST_F(QvArrayTest, SortOfARangeLeavesTheRestAlone)
{
    // Ids 0 to 5 get keys 9, 4, 3, 2, 1, 0.
    makeItems(6, {9, 4, 3, 2, 1, 0});
    ItemArray list(nullptr, CompareKeys);
    fill(list, {0, 1, 2, 3, 4, 5});
    Node* first = list.head()->next();
    Node* last = list.tail()->previous();
    // Sorting the four middle nodes reverses ids 1 to 4, while ids 0 and 5 stay at the ends
    // although their keys are out of order.
    EXPECT_EQ(list.sort(first, last, 4, kQvArraySortingTypeAscending), kQvNoError);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 4, 3, 2, 1, 5}));
}

TEST_F(QvArrayTest, SortRefusesARangeThatDoesNotMatch)
{
    // Item 4 goes into another list so its node can serve as a foreign last node.
    makeItems(5, {4, 3, 2, 1, 0});
    ItemArray list(nullptr, CompareKeys);
    fill(list, {0, 1, 2, 3});
    ItemArray other;
    fill(other, {4});
    struct Case
    {
        const char* what;
        Node* first;
        Node* last;
        uint64_t count;
        QvArraySortingType type;
    };
    // Every case must give kQvArrayNoSuchNode and leave the list as it was; the count must equal
    // the number of nodes from first to last, so both 3 and 5 are refused, and type 3 is neither
    // ascending nor descending.
    const Case cases[] = {
        {"null first", nullptr, list.tail(), 4, kQvArraySortingTypeAscending},
        {"null last", list.head(), nullptr, 4, kQvArraySortingTypeAscending},
        {"count past the end", list.head(), list.tail(), 5, kQvArraySortingTypeAscending},
        {"count short of last", list.head(), list.tail(), 3, kQvArraySortingTypeAscending},
        {"huge count", list.head(), list.tail(), UINT64_MAX, kQvArraySortingTypeAscending},
        {"node of another list", list.head(), other.head(), 4, kQvArraySortingTypeAscending},
        {"unknown type", list.head(), list.tail(), 4, static_cast<QvArraySortingType>(3)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(list.sort(test.first, test.last, test.count, test.type), kQvArrayNoSuchNode);
        EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3}));
    }
    // Fewer than two elements: nothing to do, whatever the nodes.
    EXPECT_EQ(list.sort(nullptr, nullptr, 1, kQvArraySortingTypeAscending), kQvNoError);
}

TEST_F(QvArrayTest, SortWithoutCompareCallBackOrdersValues)
{
    // A value element type with no compare call-back: values are compared directly, and the two
    // 10s end side by side.
    QvArray<unsigned long long> sizes;
    for (unsigned long long size : {30ull, 10ull, 20ull, 10ull})
        ASSERT_EQ(sizes.add(size), kQvNoError);
    EXPECT_EQ(sizes.sort(sizes.head(), sizes.tail(), sizes.count(), kQvArraySortingTypeDescending), kQvNoError);
    EXPECT_EQ(std::vector<unsigned long long>(sizes.begin(), sizes.end()),
              (std::vector<unsigned long long>{30, 20, 10, 10}));
}

TEST_F(QvArrayTest, InsertSortedKeepsCompareOrderAndArrivalOrderOfEqualKeys)
{
    std::mt19937 random(11);
    std::vector<int> keys(500);
    for (int& key : keys)
        key = static_cast<int>(random() % 40);
    makeItems(keys.size(), keys);

    struct Arrival
    {
        const char* what;
        std::vector<size_t> order;
    };
    std::vector<size_t> inOrder(keys.size());
    for (size_t index = 0; index < inOrder.size(); ++index)
        inOrder[index] = index;
    std::vector<size_t> shuffled = inOrder;
    // Shuffled with the same generator after the key draws, so the order also repeats from run to
    // run.
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<size_t> reversed(inOrder.rbegin(), inOrder.rend());

    // In reversed arrival, equal keys arrive in descending id order, so the expected order follows
    // arrival rather than id.
    for (const Arrival& arrival : {Arrival{"shuffled", shuffled}, Arrival{"reversed", reversed}}) {
        SCOPED_TRACE(arrival.what);
        ItemArray list(nullptr, CompareKeys);
        std::vector<Item*> arrived;
        for (size_t index : arrival.order) {
            ASSERT_EQ(list.insertSorted(item(index)), kQvNoError);
            arrived.push_back(item(index));
        }
        // A stable sort of the arrival order is the expected list: each insertSorted places a new
        // element after those already there with an equal key.
        std::stable_sort(arrived.begin(), arrived.end(), [](Item* a, Item* b) { return a->key < b->key; });
        EXPECT_EQ(Contents(list), arrived);
    }
}

TEST_F(QvArrayTest, InsertSortedOfPathsMatchesStrcmpOrder)
{
    // Frame files arrive in any order and must end up in path order.
    const char* paths[] = {"/card/A001/A001.0000003.ari", "/card/A001/A001.0000001.ari", "/card/A001/A001.0000010.ari",
                           "/card/A001/A001.0000002.ari"};
    // The zero-padded numbers make strcmp order equal numeric order, so 0000010 goes after
    // 0000003.
    QvArray<const char*> list(nullptr, [](const char* a, const char* b) { return std::strcmp(a, b); });
    for (const char* path : paths)
        ASSERT_EQ(list.insertSorted(path), kQvNoError);
    std::vector<std::string> walked(list.begin(), list.end());
    EXPECT_EQ(walked, (std::vector<std::string>{"/card/A001/A001.0000001.ari", "/card/A001/A001.0000002.ari",
                                                "/card/A001/A001.0000003.ari", "/card/A001/A001.0000010.ari"}));
}

TEST_F(QvArrayTest, ContainsUsesTheCompareCallBackOrIdentity)
{
    // Items 1 and 2 share key 2 but are different objects.
    makeItems(3, {1, 2, 2});
    ItemArray byKey(nullptr, CompareKeys);
    fill(byKey, {0, 1});
    EXPECT_TRUE(byKey.contains(item(2))); // same key, other object

    ItemArray byIdentity;
    fill(byIdentity, {0, 1});
    // Without a compare call-back, contains matches by pointer, so item 2 with the same key as
    // item 1 is not found.
    EXPECT_TRUE(byIdentity.contains(item(1)));
    EXPECT_FALSE(byIdentity.contains(item(2)));
}

TEST_F(QvArrayTest, CreateSetRefusesTheSameObjectTwice)
{
    // Two arrays with the same text, and so two different pointers.
    char first[] = "clip.mov";
    char equalText[] = "clip.mov";
    char other[] = "clip.wav";

    QvArray<char*> distinct;
    for (char* text : {first, equalText, other})
        ASSERT_EQ(distinct.add(text), kQvNoError);
    // Starts at -99 so the check below shows that createSet wrote the error.
    QvError error = -99;
    // With no compare call-back the elements are told apart by pointer: equal text in different
    // arrays is kept, in list order.
    EXPECT_EQ(distinct.createSet(&error), (std::vector<char*>{first, equalText, other}));
    EXPECT_EQ(error, kQvNoError);

    QvArray<char*> repeated;
    for (char* text : {first, other, first})
        ASSERT_EQ(repeated.add(text), kQvNoError);
    // The same pointer twice gives an empty result and kQvArrayDuplicateObject.
    EXPECT_TRUE(repeated.createSet(&error).empty());
    EXPECT_EQ(error, kQvArrayDuplicateObject);
}

} // namespace
