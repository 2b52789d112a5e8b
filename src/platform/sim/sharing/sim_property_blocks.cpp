// Property blocks handed out by simulated connections. Every block is registered with the
// state that made it, so the free function can account for it and catch bad frees.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/sim/sharing/sim_sharing_state.h"

namespace simsharing {
namespace {

std::mutex g_blocksLock;
// The free function receives a bare pointer, so this map leads it back to the block's state. The
// reference is weak: a block still out does not keep the state alive, and can be freed after the
// state has gone.
std::map<netcon::NETCON_PROPERTIES*, std::weak_ptr<State>> g_blocks;
int g_unknownFrees = 0;

// Null means either no text or no memory; NewPropertyBlock tells the two apart by looking at the
// source text.
char16_t* CopyText(const std::optional<std::u16string>& text) {
    if (!text) {
        return nullptr;
    }
    auto* copy = new (std::nothrow) char16_t[text->size() + 1];
    if (copy != nullptr) {
        std::memcpy(copy, text->c_str(), (text->size() + 1) * sizeof(char16_t));
    }
    return copy;
}

void DeleteBlock(netcon::NETCON_PROPERTIES* block) {
    delete[] block->pszwName;
    delete[] block->pszwDeviceName;
    delete block;
}

}  // namespace

// Call without state->lock held, since it is taken here. The block is counted only once it is
// complete and registered.
netcon::NETCON_PROPERTIES* NewPropertyBlock(const std::shared_ptr<State>& state,
                                            const SimConnection& connection) {
    auto* block = new (std::nothrow) netcon::NETCON_PROPERTIES{};
    if (block == nullptr) {
        return nullptr;
    }
    block->guidId = connection.guid;
    block->pszwName = CopyText(connection.name);
    block->pszwDeviceName = CopyText(connection.deviceName);
    block->Status = connection.status;
    block->MediaType = connection.mediaType;
    block->dwCharacter = connection.characteristics;
    if ((connection.name && block->pszwName == nullptr) ||
        (connection.deviceName && block->pszwDeviceName == nullptr)) {
        // Works on a half-filled block too, as delete[] accepts null.
        DeleteBlock(block);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(g_blocksLock);
        g_blocks.emplace(block, state);
    }
    std::lock_guard<std::mutex> guard(state->lock);
    ++state->outstandingBlocks;
    return block;
}

void FreePropertyBlock(netcon::NETCON_PROPERTIES* properties) {
    if (properties == nullptr) {
        return;
    }
    // The two locks are taken one after the other and not nested, here as in NewPropertyBlock, so
    // they cannot deadlock.
    std::shared_ptr<State> owner;
    {
        std::lock_guard<std::mutex> guard(g_blocksLock);
        auto it = g_blocks.find(properties);
        if (it == g_blocks.end()) {
            ++g_unknownFrees;  // not ours, or freed twice: leave the memory alone
            return;
        }
        owner = it->second.lock();
        // Unregistered before its memory is released: a new block may get the same address, and
        // emplace would not replace an old entry.
        g_blocks.erase(it);
    }
    if (owner) {
        std::lock_guard<std::mutex> guard(owner->lock);
        --owner->outstandingBlocks;
        if (owner->loadedModules == 0) {
            ++owner->misuses;  // the free function is gone with its library
        }
    }
    DeleteBlock(properties);
}

// Counts for the whole process and is not reset; each SimSharing subtracts the value it started
// with.
int UnknownBlockFrees() {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    return g_unknownFrees;
}

}  // namespace simsharing
