// Buffer chains and the output list.
#include "context/context.h"

namespace inkband::detail {

// Keeps stream bytes in linked chains of buffers and lists them for the host. A chain's head
// record is embedded in its owner, so at most its storage is released, while later nodes are
// released whole. A node counts as free while its cursor stands at the start of its storage.
// Output items point straight into that storage, so a chain may be rewound or freed only once the
// host has taken the list.
BufferNode* appendNode(BufferNode& last, int32_t capacity) noexcept {
    auto* node = static_cast<BufferNode*>(allocateZeroed(sizeof(BufferNode)));
    if (node == nullptr) return nullptr;
    uint8_t* storage = capacity > 0
        ? static_cast<uint8_t*>(allocateZeroed(static_cast<size_t>(capacity)))
        : nullptr;
    if (storage == nullptr) {
        release(node);
        return nullptr;
    }
    node->data = storage;
    node->cursor = storage;
    node->capacity = capacity;
    // Linked only once the storage exists, so a failed append leaves the chain as it was. The
    // argument must be the tail, since its next pointer is overwritten.
    last.next = node;
    return node;
}

namespace {

OutputList& outputList(OutputContext& context) noexcept { return *context.listStore->list; }

// Releases every node after the head, storage first, then the record.
void releaseNodesAfter(BufferNode& head) noexcept {
    BufferNode* node = head.next;
    while (node != nullptr) {
        BufferNode* following = node->next;
        release(node->data);
        release(node);
        node = following;
    }
    head.next = nullptr;
}

}  // namespace

void freeChain(BufferNode& head) noexcept {
    release(head.data);
    head.data = nullptr;
    releaseNodesAfter(head);
}

// Does not claim the node: until the caller moves its cursor, another call returns the same one.
// Null means that appending failed.
BufferNode* findFreeNode(BufferNode& head) noexcept {
    BufferNode* node = &head;
    for (;;) {
        if (node->cursor == node->data) return node;
        if (node->next == nullptr) return appendNode(*node, kCommandNodeCapacity);
        node = node->next;
    }
}

// With three nodes of which one is free, a count of 3 appends two more.
bool reserveFreeNodes(BufferNode& head, int count) noexcept {
    BufferNode* last = &head;
    int freeNodes = 0;
    for (BufferNode* node = &head; node != nullptr; node = node->next) {
        if (node->cursor == node->data) ++freeNodes;
        last = node;
    }
    for (; freeNodes < count; ++freeNodes) {
        last = appendNode(*last, kCommandNodeCapacity);
        if (last == nullptr) return false;
    }
    return true;
}

void rewindChain(BufferNode& head) noexcept {
    releaseNodesAfter(head);
    head.savedLength = 0;
    head.cursor = head.data;
}

void beginOutputList(OutputContext& context) noexcept {
    outputList(context).count = 0;
}

void addOutputItem(OutputContext& context, const BufferNode& node) noexcept {
    OutputList& list = outputList(context);
    OutputItem& item = context.listStore->itemArray[list.count];
    // The length is fixed here, so the node must be completely written first.
    item.data = node.data;
    // A full block command (5 + 65,535 bytes) can pass 16 bits; keep it exact.
    item.length = static_cast<uint32_t>(node.cursor - node.data);
    list.count = static_cast<int16_t>(list.count + 1);
    list.items = context.listStore->itemArray;
}

void publishOutputList(OutputContext& context, OutputList** out) noexcept {
    OutputList& list = outputList(context);
    list.items = context.listStore->itemArray;
    *out = &list;
}

}  // namespace inkband::detail
