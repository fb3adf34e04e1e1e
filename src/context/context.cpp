// Creation and release of the output context, in the orders hosts rely on.
#include "context/context.h"

namespace inkband::detail {
namespace {

// Builds the job context piece by piece and takes it apart again from any stage of completion.
// Records start zero-filled, so a part not yet made is a null pointer, and release ignores null.
// Pointers are cleared once released, which lets the teardown steps overlap without releasing a
// block twice.
template <typename T>
T* allocateRecord() noexcept {
    return static_cast<T*>(allocateZeroed(sizeof(T)));
}

template <typename T>
void releaseAndClear(T*& pointer) noexcept {
    release(pointer);
    pointer = nullptr;
}

// Releases the fixed parts in the reverse order of their creation; each
// missing part (creation failed or never reached) is skipped.
void releaseFixedParts(OutputContext& context) noexcept {
    releaseAndClear(context.callState);
    releaseAndClear(context.commandChain.data);
    if (context.listStore != nullptr) {
        releaseAndClear(context.listStore->itemArray);
        releaseAndClear(context.listStore->list);
        releaseAndClear(context.listStore);
    }
}

}  // namespace

OutputContext* createContext() noexcept {
    auto* context = allocateRecord<OutputContext>();
    if (context == nullptr) return nullptr;

    // The chain stops at the first failed allocation, leaving all later pointers null for
    // releaseFixedParts to skip.
    const bool made =
        (context->listStore = allocateRecord<OutputListStore>()) != nullptr &&
        (context->listStore->list = allocateRecord<OutputList>()) != nullptr &&
        (context->listStore->itemArray = static_cast<OutputItem*>(
             allocateZeroed(sizeof(OutputItem) * kOutputItemCapacity))) != nullptr &&
        (context->commandChain.data = static_cast<uint8_t*>(
             allocateZeroed(kCommandNodeCapacity))) != nullptr;
    if (!made) {
        releaseFixedParts(*context);
        release(context);
        return nullptr;
    }
    BufferNode& head = context->commandChain;
    head.capacity = kCommandNodeCapacity;
    // Cursor at the start of the storage marks the head as a free node.
    head.cursor = head.data;
    return context;
}

void releasePageBuffers(OutputContext& context) noexcept {
    context.hasPageBuffers = false;
    // Covers all ten slots whatever the page's plane count, as unused ones hold null. Calling this
    // again without new buffers is harmless.
    for (PlaneState& plane : context.planes) freeChain(plane.blockBuffer);
    for (int i = 0; i < kMaxPlanes; ++i) {
        releaseAndClear(context.carry[i].data);
        releaseAndClear(context.lineBuffers[i]);
        context.lineInk[i] = ByteRange{0, 0};
    }
}

void destroyContext(OutputContext* context) noexcept {
    if (context == nullptr) return;
    releaseAndClear(context->callState);
    releasePageBuffers(*context);
    // Releases the appended command nodes, which releaseFixedParts does not follow, and clears the
    // head's storage pointer so that it is skipped there.
    freeChain(context->commandChain);
    releaseFixedParts(*context);
    release(context);
}

}  // namespace inkband::detail
