// Buffer chains and the output list.
#include <gtest/gtest.h>

#include "context/context.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

using testing::liveAllocations;

// A chain whose head record is a member while the head's storage comes from the counted allocator.
// A node is free while its cursor equals its data, as the head's does here.
struct Chain {
    Chain() {
        head.data = static_cast<uint8_t*>(allocateZeroed(kCommandNodeCapacity));
        head.cursor = head.data;
        head.capacity = kCommandNodeCapacity;
    }
    ~Chain() { freeChain(head); }
    int length() const {
        int n = 0;
        for (const BufferNode* node = &head; node != nullptr; node = node->next) ++n;
        return n;
    }
    BufferNode head{};
};

// The count is taken after the chain is built, so only an allocation by findFreeNode itself could
// change it.
TEST(FindFreeNode, ReturnsTheFreeHeadWithoutAllocating) {
    Chain chain;
    const int64_t before = liveAllocations();
    EXPECT_EQ(findFreeNode(chain.head), &chain.head);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(FindFreeNode, AppendsWhenEveryNodeHoldsBytes) {
    Chain chain;
    // Moving the cursor is enough to mark the head as used; the bytes themselves don't matter.
    chain.head.cursor += 3;
    BufferNode* node = findFreeNode(chain.head);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(chain.head.next, node);
    EXPECT_EQ(node->cursor, node->data);
    EXPECT_EQ(node->capacity, kCommandNodeCapacity);
    // With the second node used as well, the next search has to append, and the first allocation
    // it tries is made to fail. Passing 0 switches the failure off again.
    node->cursor += 1;
    testing::failAllocationAt(1);
    EXPECT_EQ(findFreeNode(chain.head), nullptr);
    testing::failAllocationAt(0);
    EXPECT_EQ(chain.length(), 2) << "a failed append leaves the chain as it was";
}

TEST(FreeChain, ReleasesEveryNodeAndItsStorage) {
    // Counted before the chain exists, so the head's storage is part of the difference: 1 for the
    // head plus 2 for each appended node makes 5.
    const int64_t before = liveAllocations();
    {
        Chain chain;
        BufferNode* second = appendNode(chain.head, 80);
        ASSERT_NE(appendNode(*second, 80), nullptr);
        EXPECT_EQ(liveAllocations(), before + 5);  // three storages, two records
        // The destructor frees the same head again at the end of the scope, so freeChain has to
        // accept a chain that is already released; the last count covers both calls.
        freeChain(chain.head);
        EXPECT_EQ(chain.head.data, nullptr);
        EXPECT_EQ(chain.head.next, nullptr);
    }
    EXPECT_EQ(liveAllocations(), before);
}

// The capacity is signed, so zero and negative values both have to be turned down before anything
// is allocated or linked.
TEST(AppendNode, RefusesEmptyCapacity) {
    Chain chain;
    const int64_t before = liveAllocations();
    EXPECT_EQ(appendNode(chain.head, 0), nullptr);
    EXPECT_EQ(appendNode(chain.head, -5), nullptr);
    EXPECT_EQ(chain.head.next, nullptr);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(ReserveFreeNodes, CountsFreeNodesAndSurvivesFailure) {
    Chain chain;
    // The used head doesn't count towards the request, so two free nodes mean a chain of three;
    // asking for two again finds them there.
    chain.head.cursor += 1;
    ASSERT_TRUE(reserveFreeNodes(chain.head, 2));
    EXPECT_EQ(chain.length(), 3);
    ASSERT_TRUE(reserveFreeNodes(chain.head, 2));
    EXPECT_EQ(chain.length(), 3) << "free nodes are reused";
    testing::failAllocationAt(2);  // the second node's storage
    EXPECT_FALSE(reserveFreeNodes(chain.head, 4));
    testing::failAllocationAt(0);
    // After the failed reservation the chain must still be fit to rewind, which drops the appended
    // nodes and empties the head.
    rewindChain(chain.head);
    EXPECT_EQ(chain.length(), 1);
    EXPECT_EQ(chain.head.cursor, chain.head.data);
}

// Items refer to the node's storage instead of copying it: the data pointer is the head's own, and
// the length is how far the cursor has moved, here 5. The calls go begin, add, publish.
TEST(OutputList, ItemsPointAtTheNodeContent) {
    test::Session session;
    OutputContext& context = *session.context();
    BufferNode& head = context.commandChain;
    for (int i = 0; i < 5; ++i) *head.cursor++ = static_cast<uint8_t>(i);
    beginOutputList(context);
    addOutputItem(context, head);
    OutputList* list = nullptr;
    publishOutputList(context, &list);
    ASSERT_EQ(list, context.listStore->list);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->items, context.listStore->itemArray);
    EXPECT_EQ(list->items[0].data, head.data);
    EXPECT_EQ(list->items[0].length, 5u);
    rewindChain(head);
}

}  // namespace
}  // namespace inkband::detail
