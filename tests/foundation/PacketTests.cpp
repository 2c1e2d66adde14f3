// Packet model: slots of packets and frames, keys, payload values, lists and every destroy path.
// The suite runs under ASan/LSan, so ownership mistakes (leaks, double frees) fail it as well.

#include "foundation/QvPacket.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using mavrel::test::PacketOwner;

namespace {

struct ListDestroyer
{
    void operator()(QvListRec* list) const { QvListDestroyList(list); }
};
using FrameOwner = QvFrameOwner;
using PayloadOwner = QvPayloadOwner;
using ListOwner = std::unique_ptr<QvListRec, ListDestroyer>;

// Creates a frame with the given slot count and no error out-parameter, then sets its key. A
// refused key only marks the test failed, and the frame is still returned. The caller owns the
// frame until a container takes it.
QvFrameRec* NewFrame(const char* key, unsigned slots = 1)
{
    QvFrameRec* frame = QvFrameCreate(slots, nullptr);
    EXPECT_EQ(QvFrameSetKey(frame, key), 0);
    return frame;
}

// Works like NewFrame, for payloads. The caller owns the returned payload until a frame takes it.
QvPayloadRec* NewPayload(const char* key, QvDataType type = kQvDataTypeString)
{
    QvPayloadRec* payload = QvPayloadCreate(type, nullptr);
    EXPECT_EQ(QvPayloadSetKey(payload, key), 0);
    return payload;
}

// A malloc'ed list array of string copies, as the list takes it over.
void** NewStringArray(const std::vector<std::string>& texts)
{
    // Each entry is a strdup copy. Once the array is handed to QvListCreate, the free call-back
    // passed there releases these copies, so callers of this helper never free them after a
    // successful create.
    auto** elements = static_cast<void**>(std::malloc(texts.size() * sizeof(void*)));
    for (size_t index = 0; index < texts.size(); ++index)
        elements[index] = strdup(texts[index].c_str());
    return elements;
}

QvListRec* NewStringList(const std::vector<std::string>& texts)
{
    // Preset to -1 so that a create call that never writes the code fails the check instead of
    // passing on a leftover zero.
    QvError error = -1;
    QvListRec* list =
        QvListCreate(kQvDataTypeString, NewStringArray(texts), static_cast<uint32_t>(texts.size()), std::free, &error);
    EXPECT_EQ(error, 0);
    return list;
}

// What differs between packets (frame slots) and frames (payload slots) for the shared slot tests.
struct PacketSlots
{
    using Container = QvPacketRec;
    using Element = QvFrameRec;
    // The codes this kind's functions return for a null packet and a null frame. The null-frame
    // code here is the same number as the frames' own null-container code in FrameSlots.
    static constexpr QvError kNullContainer = -11;
    static constexpr QvError kNullElement = -10;

    static Container* Create(unsigned slots) { return QvPacketCreate(slots, nullptr); }
    static QvError Destroy(Container* packet) { return QvPacketDestroyPacket(packet); }
    static Element* NewElement(const char* key) { return NewFrame(key); }
    static QvError DestroyElement(Element* frame) { return QvFrameDestroyFrame(frame); }
    static QvError Append(Container* packet, Element* frame) { return QvPacketAppendFrame(packet, frame); }
    static QvError Add(Container* packet, Element* frame) { return QvPacketAddFrame(packet, frame); }
    static QvError Remove(Container* packet, Element* frame) { return QvPacketRemoveFrame(packet, frame); }
    static uint32_t Count(const Container* packet) { return QvPacketGetCount(packet); }
    static Element* At(Container* packet, uint32_t index, QvError* error)
    {
        return QvPacketGetFrameAtIndex(packet, index, error);
    }
    static Element* Find(Container* packet, const char* key, QvError* error)
    {
        return QvPacketGetFrameForKey(packet, key, error);
    }
    static Container* Merge(Container* first, Container* second, QvError* error)
    {
        return QvPacketMergePackets(first, second, error);
    }
    // Returns a reference to the raw slot array, so a test can plant a null in a slot in use and
    // then put the real element back before anything destroys it.
    static Element**& Slots(Container* packet) { return packet->fFrames; }
};

struct FrameSlots
{
    using Container = QvFrameRec;
    using Element = QvPayloadRec;
    // Payload-side codes, one lower than the packet side's: -10 for a null frame, -9 for a null
    // payload.
    static constexpr QvError kNullContainer = -10;
    static constexpr QvError kNullElement = -9;

    static Container* Create(unsigned slots) { return QvFrameCreate(slots, nullptr); }
    static QvError Destroy(Container* frame) { return QvFrameDestroyFrame(frame); }
    static Element* NewElement(const char* key) { return NewPayload(key); }
    static QvError DestroyElement(Element* payload) { return QvPayloadDestroyPayload(payload); }
    static QvError Append(Container* frame, Element* payload) { return QvFrameAppendPayload(frame, payload); }
    static QvError Add(Container* frame, Element* payload) { return QvFrameAddPayload(frame, payload); }
    static QvError Remove(Container* frame, Element* payload) { return QvFrameRemovePayload(frame, payload); }
    static uint32_t Count(const Container* frame) { return QvFrameGetCount(frame); }
    static Element* At(Container* frame, uint32_t index, QvError* error)
    {
        return QvFrameGetPayloadAtIndex(frame, index, error);
    }
    static Element* Find(Container* frame, const char* key, QvError* error)
    {
        return QvFrameGetPayloadForKey(frame, key, error);
    }
    static Container* Merge(Container* first, Container* second, QvError* error)
    {
        // Merging frames needs a key for the result, so every frame merge in the shared tests gets
        // the fixed key "merged".
        return QvFrameMergeFrames(first, second, "merged", error);
    }
    static Element**& Slots(Container* frame) { return frame->fPayloads; }
};

// Each TYPED_TEST below runs once with PacketSlots and once with FrameSlots, so packets and frames
// are held to the same slot rules.
template <typename Slots>
class SlotContainer : public ::testing::Test
{
protected:
    using Container = typename Slots::Container;
    using Element = typename Slots::Element;
    struct Destroyer
    {
        void operator()(Container* container) const { Slots::Destroy(container); }
    };
    using Owner = std::unique_ptr<Container, Destroyer>;

    // Keys of the slots in use, in slot order.
    static std::string Keys(Container* container)
    {
        std::string keys;
        // Count is read again on every pass, and each slot goes through At, so the walk covers
        // only slots in use and also exercises At's index check.
        for (uint32_t index = 0; index < Slots::Count(container); ++index) {
            QvError error = -1;
            Element* element = Slots::At(container, index, &error);
            EXPECT_EQ(error, 0);
            // A null slot in use shows up as "<null>" in the key string, so damage is visible in a
            // plain string comparison.
            keys += element == nullptr ? std::string("<null>") : element->fKey;
        }
        return keys;
    }

    // Builds a container of the given capacity holding elements keyed by the characters of `keys`
    // (one element per distinct character, appended as often as it occurs).
    struct Fixture
    {
        Owner container;
        std::vector<Element*> pool; // index = character - 'a'
    };
    // All five pool elements a to e are created whatever `keys` holds. Each character of `keys`
    // appends its pool element, so "aba" puts the same element in two slots. Pool elements that
    // are never appended stay with the test until DestroyUnheld. Only characters a to e are valid,
    // because others would index past the pool.
    static Fixture Build(unsigned capacity, const std::string& keys)
    {
        Fixture fixture{Owner(Slots::Create(capacity)), {}};
        for (char key = 'a'; key <= 'e'; ++key)
            fixture.pool.push_back(Slots::NewElement(std::string(1, key).c_str()));
        for (char key : keys)
            EXPECT_EQ(Slots::Append(fixture.container.get(), fixture.pool[key - 'a']), 0);
        return fixture;
    }
    // Destroys the pool elements that the container does not hold.
    static void DestroyUnheld(Fixture& fixture)
    {
        // If the owner no longer holds a container, nothing counts as held and every pool element
        // is destroyed here.
        const std::string held = fixture.container ? Keys(fixture.container.get()) : std::string();
        for (Element* element : fixture.pool) {
            // The keys are single characters, so a substring search of the held keys is enough.
            // Held elements are left for the container's own destroy, which runs when the
            // fixture's owner goes out of scope after this call. A second destroy here would show
            // up under ASan.
            if (held.find(element->fKey) == std::string::npos)
                Slots::DestroyElement(element);
        }
    }
};

using SlotKinds = ::testing::Types<PacketSlots, FrameSlots>;
TYPED_TEST_SUITE(SlotContainer, SlotKinds);

TYPED_TEST(SlotContainer, ZeroSlotsHoldOneAppendThenGrowByAdd)
{
    // Asking for zero slots still yields one slot, and the first append fills it, so capacity is 1
    // and the free count is 0.
    auto fixture = this->Build(0, "a");
    auto* container = fixture.container.get();
    EXPECT_EQ(container->fCapacity, 1u);
    EXPECT_EQ(container->fFreeSlotCount, 0u);

    // Append only uses free slots, so it is refused with -36 once the container is full. Add then
    // grows the container by one slot per call: capacity goes 1, 2, 3 and the free count stays 0.
    EXPECT_EQ(TypeParam::Append(container, fixture.pool[1]), -36);
    EXPECT_EQ(TypeParam::Add(container, fixture.pool[1]), 0);
    EXPECT_EQ(TypeParam::Add(container, fixture.pool[2]), 0);
    EXPECT_EQ(this->Keys(container), "abc");
    EXPECT_EQ(container->fCapacity, 3u);
    EXPECT_EQ(container->fFreeSlotCount, 0u);
    // This destroys d and e. The container keeps a, b and c and destroys them itself.
    this->DestroyUnheld(fixture);
}

TYPED_TEST(SlotContainer, AppendRefusesWithoutChangingTheContainer)
{
    auto fixture = this->Build(2, "a");
    auto* container = fixture.container.get();
    // Created with a valid key and then emptied in place, because setting an empty key is itself
    // refused with -35, as KeysAreCopiedWholeOrRefused shows.
    auto* unkeyed = TypeParam::NewElement("x");
    unkeyed->fKey[0] = '\0';

    EXPECT_EQ(TypeParam::Append(container, unkeyed), -35);
    EXPECT_EQ(TypeParam::Add(container, unkeyed), -35);
    EXPECT_EQ(TypeParam::Append(container, nullptr), TypeParam::kNullElement);
    EXPECT_EQ(TypeParam::Add(container, nullptr), TypeParam::kNullElement);
    EXPECT_EQ(TypeParam::Append(nullptr, fixture.pool[1]), TypeParam::kNullContainer);
    EXPECT_EQ(TypeParam::Add(nullptr, fixture.pool[1]), TypeParam::kNullContainer);
    // None of the six refusals above changed the container, so it still has capacity 2 with one
    // free slot after holding only "a".
    EXPECT_EQ(container->fCapacity, 2u);
    EXPECT_EQ(container->fFreeSlotCount, 1u);

    EXPECT_EQ(TypeParam::Append(container, fixture.pool[1]), 0);
    // The second append filled the last slot, so the next one is refused with -36 and the keys
    // stay "ab".
    EXPECT_EQ(TypeParam::Append(container, fixture.pool[2]), -36);
    EXPECT_EQ(this->Keys(container), "ab");
    // The unkeyed element was never held and is not in the pool, so it has to be destroyed here by
    // hand.
    TypeParam::DestroyElement(unkeyed);
    this->DestroyUnheld(fixture);
}

// One removal scenario, built with Build(capacity, appended), with the expected keys and slot
// counts afterwards.
struct RemoveCase
{
    const char* name;
    unsigned capacity;
    const char* appended;
    const char* removed; // removed one after the other
    const char* remaining;
    // The cases show that each slot removed drops capacity by one while the free count stays the
    // same. For example, 4 slots holding "abc" minus "a" leaves 3 slots with 1 free. Capacity
    // never goes below one: removing a, b and c from a full container of 3 ends at 1 slot that is
    // free.
    uint32_t capacityAfter;
    uint32_t freeAfter;
};

TYPED_TEST(SlotContainer, RemoveKeepsOrderAndNeverLeavesANullSlotInUse)
{
    // In "every slot holding it", one Remove of "a" clears both of its slots, so capacity 3 drops
    // to 1. In "not held", removing an absent element still returns 0 and changes nothing.
    const RemoveCase cases[] = {
        {"first of full", 3, "abc", "a", "bc", 2, 0},        {"middle of full", 3, "abc", "b", "ac", 2, 0},
        {"last of full", 3, "abc", "c", "ab", 2, 0},         {"first of non-full", 4, "abc", "a", "bc", 3, 1},
        {"middle of non-full", 4, "abc", "b", "ac", 3, 1},   {"all of full", 3, "abc", "bca", "", 1, 1},
        {"only of full one-slot", 1, "a", "a", "", 1, 1},    {"all of non-full", 4, "ab", "ab", "", 2, 2},
        {"every slot holding it", 3, "aba", "a", "b", 1, 0}, {"not held", 2, "a", "c", "a", 2, 1},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto fixture = this->Build(c.capacity, c.appended);
        auto* container = fixture.container.get();
        for (const char* key = c.removed; *key != '\0'; ++key)
            EXPECT_EQ(TypeParam::Remove(container, fixture.pool[*key - 'a']), 0);

        EXPECT_EQ(this->Keys(container), c.remaining);
        EXPECT_EQ(container->fCapacity, c.capacityAfter);
        EXPECT_EQ(container->fFreeSlotCount, c.freeAfter);
        // A walk over every slot in use meets no null slot, and the free slot takes a new element.
        QvError error = -1;
        // No element has the key "zz", so Find walks every slot in use. A null slot would end that
        // walk with -10 (see the lookup test), so an error of 0 shows that no null slot is left in
        // use.
        EXPECT_EQ(TypeParam::Find(container, "zz", &error), nullptr);
        EXPECT_EQ(error, 0);
        if (c.freeAfter > 0) {
            // Pool element e is never in any case's `appended`, so it is always free to take the
            // slot that was kept.
            EXPECT_EQ(TypeParam::Append(container, fixture.pool[4]), 0);
            EXPECT_EQ(this->Keys(container), std::string(c.remaining) + "e");
        }
        this->DestroyUnheld(fixture);
    }
}

TYPED_TEST(SlotContainer, RemoveRefusesNullsWithoutMovingAnything)
{
    auto fixture = this->Build(3, "ab");
    auto* container = fixture.container.get();
    EXPECT_EQ(TypeParam::Remove(nullptr, fixture.pool[0]), TypeParam::kNullContainer);
    EXPECT_EQ(TypeParam::Remove(container, nullptr), TypeParam::kNullElement);

    // A null slot among those in use (a damaged record) is reported before anything moves.
    auto* second = TypeParam::Slots(container)[1];
    TypeParam::Slots(container)[1] = nullptr;
    // The null in slot 1 is reported with the null-element code, and slot 0 still holds "a". This
    // shows the check runs before any slot is shifted.
    EXPECT_EQ(TypeParam::Remove(container, fixture.pool[0]), TypeParam::kNullElement);
    EXPECT_EQ(TypeParam::Slots(container)[0], fixture.pool[0]);
    TypeParam::Slots(container)[1] = second;
    this->DestroyUnheld(fixture);
}

TYPED_TEST(SlotContainer, LookupsGiveTheFirstMatchAndCheckTheIndex)
{
    auto fixture = this->Build(4, "ab");
    auto* container = fixture.container.get();
    // The twin is not in the pool, so only the container's destroy frees it. DestroyUnheld leaves
    // it alone, since the pool's "a" is held too.
    auto* twin = TypeParam::NewElement("a");
    ASSERT_EQ(TypeParam::Append(container, twin), 0);

    QvError error = -1;
    // Lookup by key returns the first slot in order, so the pool's "a" in slot 0 wins over the
    // twin in slot 2.
    EXPECT_EQ(TypeParam::Find(container, "a", &error), fixture.pool[0]);
    EXPECT_EQ(error, 0);
    // The key match is case-sensitive. A miss is not an error, so the result is null with error 0.
    EXPECT_EQ(TypeParam::Find(container, "A", &error), nullptr);
    EXPECT_EQ(error, 0);

    EXPECT_EQ(TypeParam::At(container, 2, &error), twin);
    EXPECT_EQ(error, 0);
    // Capacity is 4 but only 3 slots are in use, so index 3 is refused with -23, the same as
    // UINT32_MAX.
    EXPECT_EQ(TypeParam::At(container, 3, &error), nullptr); // a free slot, not a slot in use
    EXPECT_EQ(error, -23);
    EXPECT_EQ(TypeParam::At(container, UINT32_MAX, &error), nullptr);
    EXPECT_EQ(error, -23);

    // A null slot in use ends the walk with -10.
    TypeParam::Slots(container)[1] = nullptr;
    // Both kinds expect -10 here, which differs from FrameSlots' null-element code of -9.
    EXPECT_EQ(TypeParam::Find(container, "zz", &error), nullptr);
    EXPECT_EQ(error, -10);
    // The real element is put back so that teardown frees "b" exactly once.
    TypeParam::Slots(container)[1] = fixture.pool[1];
    this->DestroyUnheld(fixture);
}

// A merge scenario. In the expected counts, capacity is the sum of both capacities and the free
// count is that sum minus the keys merged. For example, 2 + 3 slots holding "a" and "b" gives 5
// slots with 3 free.
struct MergeCase
{
    unsigned firstCapacity;
    const char* firstKeys;
    unsigned secondCapacity;
    const char* secondKeys;
    const char* mergedKeys;
    uint32_t mergedCapacity;
    uint32_t mergedFree;
};

TYPED_TEST(SlotContainer, MergeKeepsBothCapacitiesAndTheFirstContainersElementsFirst)
{
    const MergeCase cases[] = {
        {2, "a", 3, "b", "ab", 5, 3},
        {2, "ab", 3, "c", "abc", 5, 2},
        {1, "", 2, "ab", "ab", 3, 1},
        {1, "", 1, "", "", 2, 2},
    };
    // The last case merges two empty one-slot containers and expects an empty result with 2 slots,
    // both free.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(std::string(c.firstKeys) + "+" + c.secondKeys);
        auto first = this->Build(c.firstCapacity, c.firstKeys);
        // The second container holds elements of the first's pool, so the pool tracks them all.
        typename TestFixture::Owner second(TypeParam::Create(c.secondCapacity));
        for (const char* key = c.secondKeys; *key != '\0'; ++key)
            EXPECT_EQ(TypeParam::Append(second.get(), first.pool[*key - 'a']), 0);

        QvError error = -1;
        // Both inputs are released from their owners before the call, and afterwards only the
        // merged result is destroyed. Under the leak checker, this holds a successful merge to
        // taking over both containers.
        typename TestFixture::Owner merged(TypeParam::Merge(first.container.release(), second.release(), &error));
        ASSERT_EQ(error, 0);
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(this->Keys(merged.get()), c.mergedKeys);
        EXPECT_EQ(merged->fCapacity, c.mergedCapacity);
        EXPECT_EQ(merged->fFreeSlotCount, c.mergedFree);
        // The merged container replaces the first fixture's owner, so DestroyUnheld compares the
        // pool against the merged keys and the owner destroys the merge at scope end.
        first.container = std::move(merged);
        this->DestroyUnheld(first);
    }
}

TYPED_TEST(SlotContainer, MergeRefusalsDestroyNothing)
{
    auto fixture = this->Build(2, "a");
    auto* container = fixture.container.get();
    // Preset to 0 so that each refusal must write its own code.
    QvError error = 0;
    EXPECT_EQ(TypeParam::Merge(container, nullptr, &error), nullptr);
    EXPECT_EQ(error, TypeParam::kNullContainer);
    EXPECT_EQ(TypeParam::Merge(nullptr, container, &error), nullptr);
    EXPECT_EQ(error, TypeParam::kNullContainer);
    // Passing the same container as both inputs is refused with -23.
    EXPECT_EQ(TypeParam::Merge(container, container, &error), nullptr);
    EXPECT_EQ(error, -23);

    // Still whole and usable.
    EXPECT_EQ(TypeParam::Append(container, fixture.pool[1]), 0);
    EXPECT_EQ(this->Keys(container), "ab");
    this->DestroyUnheld(fixture);
}

TYPED_TEST(SlotContainer, DestroyFreesEverythingPastANullSlotAndReportsIt)
{
    auto fixture = this->Build(3, "abc");
    // Element b is destroyed first, and then its slot is nulled so the container holds no dangling
    // pointer.
    TypeParam::DestroyElement(fixture.pool[1]);
    TypeParam::Slots(fixture.container.get())[1] = nullptr;
    // Pool elements d and e (indices 3 and 4) were never appended and are freed here. No
    // DestroyUnheld runs in this test.
    for (size_t index = 3; index < fixture.pool.size(); ++index)
        TypeParam::DestroyElement(fixture.pool[index]);

    // "a" and "c" are freed all the same (LSan checks), and the container with them.
    EXPECT_EQ(TypeParam::Destroy(fixture.container.release()), TypeParam::kNullElement);
}

TEST(PacketModel, DestroyReportsAFailureInsideAFrameAndFreesTheRest)
{
    QvPacketRec* packet = QvPacketCreate(2, nullptr);
    // This frame gets two slots so that it can hold "lost" and "kept". "lost" is destroyed and its
    // slot nulled, leaving the frame damaged in slot 0.
    QvFrameRec* broken = NewFrame("broken", 2);
    ASSERT_EQ(QvFrameAppendPayload(broken, NewPayload("lost")), 0);
    ASSERT_EQ(QvFrameAppendPayload(broken, NewPayload("kept")), 0);
    QvPayloadDestroyPayload(broken->fPayloads[0]);
    broken->fPayloads[0] = nullptr;
    ASSERT_EQ(QvPacketAppendFrame(packet, broken), 0);
    ASSERT_EQ(QvPacketAppendFrame(packet, NewFrame("whole")), 0);

    // The packet destroy passes on -9, the frame's null-payload code, rather than the packet's own
    // codes. The leak check still requires "kept", both frames and the packet to be freed.
    EXPECT_EQ(QvPacketDestroyPacket(packet), -9);
}

TEST(PacketModel, DestroyOfNothing)
{
    // Each kind has its own code for a null destroy: -14 for packets and frames, -28 for payloads,
    // -12 for lists.
    EXPECT_EQ(QvPacketDestroyPacket(nullptr), -14);
    EXPECT_EQ(QvFrameDestroyFrame(nullptr), -14);
    EXPECT_EQ(QvPayloadDestroyPayload(nullptr), -28);
    EXPECT_EQ(QvListDestroyList(nullptr), -12);
}

TEST(PacketModel, KeysAreCopiedWholeOrRefused)
{
    // 254 characters is the longest key accepted; 255 is refused with -37.
    const std::string longest(254, 'k');
    const std::string tooLong(255, 'k');
    struct KeyCase
    {
        const char* name;
        const char* key;
        QvError expected;
        const char* keyAfter;
    } cases[] = {
        {"plain", "kJobIDKey", 0, "kJobIDKey"},
        {"254 bytes", longest.c_str(), 0, longest.c_str()},
        {"255 bytes", tooLong.c_str(), -37, "old"},
        {"empty", "", -35, "old"},
        {"null", nullptr, 0 /* the object's own code */, "old"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh frame and payload keyed "old", so a refused set must leave
        // "old" in place.
        FrameOwner frame(NewFrame("old"));
        PayloadOwner payload(NewPayload("old"));
        // A null key is refused with the object kind's own null code, -10 for frames and -9 for
        // payloads, in place of the table's expected 0.
        EXPECT_EQ(QvFrameSetKey(frame.get(), c.key), c.key == nullptr ? -10 : c.expected);
        EXPECT_EQ(QvPayloadSetKey(payload.get(), c.key), c.key == nullptr ? -9 : c.expected);
        EXPECT_STREQ(frame->fKey, c.keyAfter);
        EXPECT_STREQ(payload->fKey, c.keyAfter);
    }
    EXPECT_EQ(QvFrameSetKey(nullptr, "k"), -10);
    EXPECT_EQ(QvPayloadSetKey(nullptr, "k"), -9);
}

TEST(PacketModel, DescriptionsHaveNoLengthLimit)
{
    PayloadOwner payload(NewPayload("kCustomReportFolderKey", kQvDataTypeDescriptivePath));
    // The path is more than 600 characters long, well past the 254-byte key limit, and is expected
    // to be stored whole.
    const std::string folder = "/media/" + std::string(600, 'd');
    EXPECT_EQ(QvPayloadSetDescription(payload.get(), folder.c_str()), 0);
    EXPECT_EQ(payload->fDescription, folder);
    // An empty description is accepted and stored, unlike an empty key. Clearing also leaves an
    // empty string, not a null.
    EXPECT_EQ(QvPayloadSetDescription(payload.get(), ""), 0);
    EXPECT_EQ(payload->fDescription, "");
    EXPECT_EQ(QvPayloadSetDescription(payload.get(), "x"), 0);
    EXPECT_EQ(QvPayloadClearDescription(payload.get()), 0);
    EXPECT_EQ(payload->fDescription, "");
    // A null description gets -9, the same code as a null payload.
    EXPECT_EQ(QvPayloadSetDescription(payload.get(), nullptr), -9);
    EXPECT_EQ(QvPayloadSetDescription(nullptr, "x"), -9);
}

// True when the data pointer falls inside the payload record's own bytes, meaning the value is
// held in the record rather than in a separate allocation. It passes no error out-parameter.
bool HoldsInline(QvPayloadRec* payload)
{
    auto* data = static_cast<unsigned char*>(QvPayloadGetData(payload, nullptr));
    auto* record = reinterpret_cast<unsigned char*>(payload);
    return data >= record && data < record + sizeof(QvPayloadRec);
}

TEST(PacketModel, ValuesUpTo16BytesStayInsideThePayload)
{
    // Text lengths include the terminator; each value replaces every other one, then the payload
    // is destroyed holding it (ASan sees any overrun, leak or double free on the way).
    const std::string texts[] = {std::string(14, 's'), std::string(15, 's'), std::string(16, 's'),
                                 std::string(40, 'l')};
    // Counting the terminator, the values are 15, 16, 17 and 41 bytes long. Every ordered pair is
    // tried, so each of inline to heap, heap to inline, heap to heap and inline to inline happens
    // at least once.
    for (const std::string& before : texts) {
        for (const std::string& after : texts) {
            SCOPED_TRACE(std::to_string(before.size() + 1) + " -> " + std::to_string(after.size() + 1));
            PayloadOwner payload(NewPayload("kNameKey", kQvDataTypeString));
            ASSERT_EQ(QvPayloadSetStringData(payload.get(), before.c_str()), 0);
            ASSERT_EQ(QvPayloadSetStringData(payload.get(), after.c_str()), 0);
            EXPECT_EQ(payload->fDataLength, after.size() + 1);
            // Only values of up to 16 bytes are expected inline. Here that means the 15- and
            // 16-byte texts; the 17- and 41-byte ones are not.
            EXPECT_EQ(HoldsInline(payload.get()), after.size() + 1 <= 16);
            EXPECT_STREQ(static_cast<const char*>(QvPayloadGetData(payload.get(), nullptr)), after.c_str());
        }
    }
}

TEST(PacketModel, DataMayBeSetFromThePayloadsOwnBytes)
{
    // Eight bytes fit inline and forty do not, so both storage forms are fed their own bytes.
    for (size_t length : {8u, 40u}) {
        SCOPED_TRACE(length);
        PayloadOwner payload(NewPayload("kDataKey", kQvDataTypeLongLong));
        const std::string bytes(length, 'b');
        ASSERT_EQ(QvPayloadSetData(payload.get(), bytes.data(), length), 0);
        // The source is the payload's current buffer, and the new value is its first length - 1
        // bytes. For length 8, that is 7 bytes of 'b'. ASan flags any read of memory released
        // during the set.
        EXPECT_EQ(QvPayloadSetData(payload.get(), QvPayloadGetData(payload.get(), nullptr), length - 1), 0);
        EXPECT_EQ(std::string(static_cast<const char*>(QvPayloadGetData(payload.get(), nullptr)), length - 1),
                  bytes.substr(1));
    }
}

TEST(PacketModel, DataThatCannotBeStoredLeavesNoData)
{
    PayloadOwner payload(NewPayload("kDataKey", kQvDataTypeString));
    const std::string held(40, 'h');
    // Both lengths are refused with -14. Each time, the 40-byte value held before is dropped,
    // leaving a zero length and inline data that reads as an empty string.
    for (uint64_t length : {uint64_t{UINT64_MAX}, uint64_t{1} << 63}) {
        ASSERT_EQ(QvPayloadSetStringData(payload.get(), held.c_str()), 0);
        EXPECT_EQ(QvPayloadSetData(payload.get(), held.c_str(), length), -14);
        EXPECT_EQ(payload->fDataLength, 0u);
        EXPECT_TRUE(HoldsInline(payload.get()));
        EXPECT_STREQ(static_cast<const char*>(QvPayloadGetData(payload.get(), nullptr)), "");
    }
    ASSERT_EQ(QvPayloadSetStringData(payload.get(), held.c_str()), 0);
    // A null source with a nonzero length is refused with -14 and also leaves no data. A null
    // source with length 0 is accepted.
    EXPECT_EQ(QvPayloadSetData(payload.get(), nullptr, 4), -14);
    EXPECT_EQ(payload->fDataLength, 0u);
    EXPECT_EQ(QvPayloadSetData(payload.get(), nullptr, 0), 0);
    EXPECT_EQ(QvPayloadSetData(nullptr, "x", 1), -9);
}

TEST(PacketModel, TypedSettersAcceptTheirTypesOnly)
{
    // One typed setter, the payload types it is accepted for, and the length and bytes it should
    // store.
    struct SetterCase
    {
        const char* name;
        std::function<QvError(QvPayloadRec*)> set;
        std::vector<QvDataType> accepted;
        uint64_t length;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"string", [](QvPayloadRec* p) { return QvPayloadSetStringData(p, "ab"); }, {2, 9, 14, 15}, 3, {'a', 'b', 0}},
        {"integer",
         [](QvPayloadRec* p) { return QvPayloadSetIntegerData(p, -2); },
         {4, 6},
         4,
         {0xfe, 0xff, 0xff, 0xff}},
        {"boolean", [](QvPayloadRec* p) { return QvPayloadSetBooleanData(p, true); }, {5, 13}, 1, {1}},
        {"unsigned 64-bit",
         [](QvPayloadRec* p) { return QvPayloadSetULongLongData(p, 0x0102030405060708u); },
         {12},
         8,
         {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const SetterCase& c : cases) {
        // Every type number from 0 to 16 is tried. Each one not in `accepted` must be refused with
        // -5 and leave the data length at 0.
        for (QvDataType type = 0; type <= 16; ++type) {
            SCOPED_TRACE(std::string(c.name) + " on type " + std::to_string(type));
            PayloadOwner payload(NewPayload("kValueKey", type));
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), type) != c.accepted.end();
            EXPECT_EQ(c.set(payload.get()), accepted ? 0 : -5);
            EXPECT_EQ(payload->fDataLength, accepted ? c.length : 0u);
            if (accepted) {
                const auto* data = static_cast<const unsigned char*>(QvPayloadGetData(payload.get(), nullptr));
                EXPECT_EQ(std::vector<unsigned char>(data, data + c.length), c.bytes);
            }
        }
        // Every setter refuses a null payload with -9.
        EXPECT_EQ(c.set(nullptr), -9);
    }
    PayloadOwner text(NewPayload("kNameKey", kQvDataTypeString));
    // A null string is refused with -14 even on a string payload.
    EXPECT_EQ(QvPayloadSetStringData(text.get(), nullptr), -14);
}

TEST(PacketModel, ListCreationRefusalsLeaveTheArrayWithTheCaller)
{
    struct RefusalCase
    {
        QvDataType kind;
        uint32_t count;
        bool withArray;
        QvError expected;
    } cases[] = {
        {1, 2, true, -5},
        {4, 2, true, -5},
        {kQvDataTypeString, 2, false, -14},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.kind);
        void** elements = c.withArray ? NewStringArray({"a", "b"}) : nullptr;
        QvError error = 0;
        EXPECT_EQ(QvListCreate(c.kind, elements, c.count, std::free, &error), nullptr);
        EXPECT_EQ(error, c.expected);
        // A refused create leaves the array and its strdup copies with the caller, so the test
        // frees them here. Under ASan, a second free by the list would show up as a double free.
        if (elements != nullptr) {
            std::free(elements[0]);
            std::free(elements[1]);
            std::free(elements);
        }
    }
}

// Counts the call-backs made by the list destroy. It is reset right before the list is created.
int gFreedElements = 0;
void CountFreedElement(void*)
{
    ++gFreedElements;
}

TEST(PacketModel, ListsOwnTheirElements)
{
    // 64-bit values live in the slots themselves; the call-back runs once per element.
    auto** values = static_cast<void**>(std::malloc(3 * sizeof(void*)));
    // The values 40, 41 and 42 are stored directly in the pointer-sized slots, not as pointers to
    // separate memory.
    for (uintptr_t index = 0; index < 3; ++index)
        values[index] = reinterpret_cast<void*>(index + 40);
    gFreedElements = 0;
    QvError error = -1;
    QvListRec* numbers = QvListCreate(kQvDataTypeULongLong, values, 3, CountFreedElement, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(QvListGetSize(numbers), 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(QvListGetDataAtIndex(numbers, 2, &error)), 42u);
    EXPECT_EQ(error, 0);
    // The list has 3 elements, so index 3 is refused with -23.
    EXPECT_EQ(QvListGetDataAtIndex(numbers, 3, &error), nullptr);
    EXPECT_EQ(error, -23);
    EXPECT_EQ(QvListDestroyList(numbers), 0);
    // The destroy called the element call-back once for each of the 3 elements.
    EXPECT_EQ(gFreedElements, 3);

    // An empty list without an array is a list all the same.
    QvListRec* empty = QvListCreate(kQvDataTypeString, nullptr, 0, std::free, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(QvListGetSize(empty), 0u);
    EXPECT_EQ(QvListDestroyList(empty), 0);

    // A null list has size 0, and reading from it gets -12.
    EXPECT_EQ(QvListGetSize(nullptr), 0u);
    EXPECT_EQ(QvListGetDataAtIndex(nullptr, 0, &error), nullptr);
    EXPECT_EQ(error, -12);
}

TEST(PacketModel, ChoicePayloadsHoldAndReplaceTheirList)
{
    PayloadOwner choice(NewPayload("kChecksumTypeKey", kQvDataTypeChoice));
    QvError error = 0;
    // A choice payload that has not been given a list reports -12 and returns null.
    EXPECT_EQ(QvPayloadGetList(choice.get(), &error), nullptr);
    EXPECT_EQ(error, -12);

    ASSERT_EQ(QvPayloadSetList(choice.get(), NewStringList({"xxHash", "MD5"})), 0);
    QvListRec* replacement = NewStringList({"SHA-1", "SHA-256", "SHA-512"});
    ASSERT_EQ(QvPayloadSetList(choice.get(), replacement), 0); // the first list is destroyed
    EXPECT_EQ(QvPayloadSetList(choice.get(), replacement), 0); // and the same list is kept, not freed
    ASSERT_EQ(QvPayloadGetList(choice.get(), &error), replacement);
    EXPECT_EQ(error, 0);
    // Reading the replacement list after it was set twice shows the second set kept it. If the
    // list had been freed, ASan would flag this read.
    EXPECT_STREQ(static_cast<const char*>(QvListGetDataAtIndex(replacement, 1, nullptr)), "SHA-256");
    // Integer data can be set on a choice payload that holds a list. PayloadOwner then destroys
    // the payload with both.
    EXPECT_EQ(QvPayloadSetIntegerData(choice.get(), 1), 0);
}

TEST(PacketModel, TagPayloadsHoldStringListsThatGetListDoesNotHandOut)
{
    PayloadOwner tags(NewPayload("kOffloadFolderNameKey", kQvDataTypeTags));
    ASSERT_EQ(QvPayloadSetList(tags.get(), NewStringList({"{Date}", "{JobID}"})), 0);
    QvError error = 0;
    // A tags payload takes a string list but refuses to hand it out, reporting -5.
    EXPECT_EQ(QvPayloadGetList(tags.get(), &error), nullptr);
    EXPECT_EQ(error, -5);

    // The empty numeric list stays owned by ListOwner, because every SetList below refuses it and
    // none takes it over.
    ListOwner numbers(QvListCreate(kQvDataTypeULongLong, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(QvPayloadSetList(tags.get(), numbers.get()), -5);
    PayloadOwner text(NewPayload("kNameKey", kQvDataTypeString));
    EXPECT_EQ(QvPayloadSetList(text.get(), numbers.get()), -5);
    // A null list gets -12, and a null payload gets -9.
    EXPECT_EQ(QvPayloadSetList(text.get(), nullptr), -12);
    EXPECT_EQ(QvPayloadSetList(nullptr, numbers.get()), -9);
}

TEST(PacketModel, PayloadsWithoutTheirListAreDestroyedCleanly)
{
    // A choice or tags payload that never received a list is destroyed with 0.
    for (QvDataType type : {kQvDataTypeChoice, kQvDataTypeTags})
        EXPECT_EQ(QvPayloadDestroyPayload(QvPayloadCreate(type, nullptr)), 0);
}

class FilledPacket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The packet owns the frame, which owns the payload. fFrame and fPayload are borrowed
        // pointers that stay valid only while the packet holds them.
        fPacket.reset(QvPacketCreate(2, nullptr));
        fFrame = NewFrame("kJobFrameType", 2);
        fPayload = NewPayload("kJobIDKey");
        ASSERT_EQ(QvPayloadSetStringData(fPayload, "Day 1"), 0);
        ASSERT_EQ(QvFrameAppendPayload(fFrame, fPayload), 0);
        ASSERT_EQ(QvPacketAppendFrame(fPacket.get(), fFrame), 0);
    }

    PacketOwner fPacket;
    QvFrameRec* fFrame = nullptr;
    QvPayloadRec* fPayload = nullptr;
};

TEST_F(FilledPacket, LookupByKeyPath)
{
    struct PathCase
    {
        const char* frameKey;
        const char* payloadKey;
        QvError expected;
    } cases[] = {
        {"kJobFrameType", "kJobIDKey", 0},
        {"kJobFrameType", "kMissingKey", -9},
        {"kMissingFrameType", "kJobIDKey", -10},
        {nullptr, "kJobIDKey", -14},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.payloadKey);
        // Preset to 1, a value no case expects, so every call must write its own code.
        QvError error = 1;
        // The lookup is by frame key and then payload key. A missing payload gets -9, a missing
        // frame -10, a null frame key -14 and a null packet -11.
        void* data = QvPacketGetPayloadDataForKeyPath(fPacket.get(), c.frameKey, c.payloadKey, &error);
        EXPECT_EQ(error, c.expected);
        if (c.expected == 0)
            EXPECT_STREQ(static_cast<const char*>(data), "Day 1");
        else
            EXPECT_EQ(data, nullptr);
    }
    QvError error = 0;
    EXPECT_EQ(QvPacketGetPayloadDataForKeyPath(nullptr, "kJobFrameType", "kJobIDKey", &error), nullptr);
    EXPECT_EQ(error, -11);
}

TEST_F(FilledPacket, NullArgumentsGiveTheirCodes)
{
    QvError error = 0;
    // Resets the shared error to 0, makes the call and returns the code it wrote. Cases for
    // functions that return a QvError use the return value directly.
    auto code = [&error](auto call) {
        error = 0;
        call();
        return error;
    };
    struct NullCase
    {
        const char* call;
        QvError result;
        QvError expected;
    } cases[] = {
        {"PacketGetFrameAtIndex", code([&] { QvPacketGetFrameAtIndex(nullptr, 0, &error); }), -11},
        {"FrameGetPayloadAtIndex", code([&] { QvFrameGetPayloadAtIndex(nullptr, 0, &error); }), -10},
        {"PacketGetFrameForKey(null)", code([&] { QvPacketGetFrameForKey(nullptr, "k", &error); }), -11},
        {"PacketGetFrameForKey(key null)", code([&] { QvPacketGetFrameForKey(fPacket.get(), nullptr, &error); }), -14},
        {"FrameGetPayloadForKey(null)", code([&] { QvFrameGetPayloadForKey(nullptr, "k", &error); }), -10},
        {"FrameGetPayloadDataForKey(missing)",
         code([&] { QvFrameGetPayloadDataForKey(fFrame, "kMissingKey", &error); }), -9},
        {"PayloadGetData", code([&] { QvPayloadGetData(nullptr, &error); }), -9},
        {"PayloadGetList", code([&] { QvPayloadGetList(nullptr, &error); }), -9},
        {"PayloadGetList(type 2)", code([&] { QvPayloadGetList(fPayload, &error); }), -5},
        {"PacketCreate", code([&] { QvPacketDestroyPacket(QvPacketCreate(1, &error)); }), 0},
        {"PacketRemoveFrameWithKey(null)", QvPacketRemoveFrameWithKey(nullptr, "kJobFrameType"), -11},
        {"PacketRemoveFrameWithKey(key null)", QvPacketRemoveFrameWithKey(fPacket.get(), nullptr), -14},
        {"PacketRemoveFrameWithKey(missing)", QvPacketRemoveFrameWithKey(fPacket.get(), "kMissingFrameType"), -10},
        {"PacketClearFrames", QvPacketClearFrames(nullptr), 0},
        {"PayloadClearDescription", QvPayloadClearDescription(nullptr), -9},
        {"FrameMergeFrames(key null)", code([&] { QvFrameMergeFrames(fFrame, fFrame, nullptr, &error); }), -10},
        {"FrameMergeFrames(key empty)", code([&] { QvFrameMergeFrames(fFrame, fFrame, "", &error); }), -35},
        {"FrameMergeFrames(key long)",
         code([&] { QvFrameMergeFrames(fFrame, fFrame, std::string(255, 'k').c_str(), &error); }), -37},
    };
    for (const NullCase& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.call;
    EXPECT_EQ(QvPacketGetCount(nullptr), 0u);
    EXPECT_EQ(QvFrameGetCount(nullptr), 0u);
    // None of the refusals touched the packet.
    EXPECT_EQ(QvPacketGetCount(fPacket.get()), 1u);
    EXPECT_EQ(QvFrameGetCount(fFrame), 1u);
}

TEST_F(FilledPacket, RemoveFrameWithKeyDestroysTheFirstMatchOnly)
{
    QvFrameRec* twin = NewFrame("kJobFrameType");
    // The packet has two slots, so the twin takes the second one.
    ASSERT_EQ(QvPacketAppendFrame(fPacket.get(), twin), 0);
    // Only the first match, fFrame, is removed and destroyed, so fFrame and fPayload must not be
    // used after this line.
    EXPECT_EQ(QvPacketRemoveFrameWithKey(fPacket.get(), "kJobFrameType"), 0); // fFrame, destroyed
    EXPECT_EQ(QvPacketGetCount(fPacket.get()), 1u);
    EXPECT_EQ(QvPacketGetFrameForKey(fPacket.get(), "kJobFrameType", nullptr), twin);
    EXPECT_EQ(QvPacketRemoveFrameWithKey(fPacket.get(), "kJobFrameType"), 0);
    // Once both frames are removed, no frame has the key and the call gets -10. The empty packet
    // is then destroyed by its owner.
    EXPECT_EQ(QvPacketRemoveFrameWithKey(fPacket.get(), "kJobFrameType"), -10); // nothing in use
}

TEST_F(FilledPacket, ClearFramesHandsTheFramesBack)
{
    // The frames are taken out of the packet without being destroyed: the count drops to 0, every
    // slot is free and slot 0 is nulled.
    EXPECT_EQ(QvPacketClearFrames(fPacket.get()), 0);
    EXPECT_EQ(QvPacketGetCount(fPacket.get()), 0u);
    EXPECT_EQ(fPacket->fFreeSlotCount, fPacket->fCapacity);
    EXPECT_EQ(fPacket->fFrames[0], nullptr);
    // fFrame and its payload are still intact, and because the packet no longer holds them, the
    // test must destroy the frame itself.
    EXPECT_STREQ(static_cast<const char*>(QvFrameGetPayloadDataForKey(fFrame, "kJobIDKey", nullptr)), "Day 1");
    EXPECT_EQ(QvFrameDestroyFrame(fFrame), 0);
}

} // namespace
