// A doubly linked list of reference-counted objects, oldest first. Each entry holds one
// reference. Nodes come from blocks of 10 allocated together; removed nodes go back to a free
// chain, and every block is freed when the list becomes empty. Freed blocks are recycled per
// entry type (lists that empty and fill again, such as a queue, do not reach the heap each
// time). Not thread-safe: the owner locks.
#pragma once

#include <cstddef>
#include <utility>

#include "util/alloc.h"
#include "util/recycle_pool.h"

namespace qm {

template <typename T>
class CRefList {
public:
    static constexpr std::size_t kNodesPerBlock = 10;

    CRefList() = default;
    CRefList(const CRefList&) = delete;
    CRefList& operator=(const CRefList&) = delete;
    ~CRefList() { ReleaseAll(); }

    // Appends at the tail; the list takes over the caller's reference. Returns false, with
    // the list and the caller's reference unchanged, when no node can be allocated.
    bool PushBack(T* item) {
        Node* node = TakeNode();
        if (node == nullptr) {
            return false;
        }
        node->item = item;
        node->next = nullptr;
        node->prev = tail_;
        if (tail_ != nullptr) {
            tail_->next = node;
        } else {
            head_ = node;
        }
        tail_ = node;
        ++size_;
        return true;
    }

    // Removes the head entry and hands its reference to the caller; null when empty.
    T* PopFront() { return head_ != nullptr ? Unlink(head_) : nullptr; }

    // Removes the first entry that matches and hands its reference to the caller.
    template <typename Pred>
    T* RemoveFirst(Pred pred) {
        for (Node* n = head_; n != nullptr; n = n->next) {
            if (pred(static_cast<const T*>(n->item))) {
                return Unlink(n);
            }
        }
        return nullptr;
    }

    // The first entry that matches, still owned by the list.
    template <typename Pred>
    T* FindFirst(Pred pred) const {
        for (Node* n = head_; n != nullptr; n = n->next) {
            if (pred(static_cast<const T*>(n->item))) {
                return n->item;
            }
        }
        return nullptr;
    }

    // Calls f(T*) for every entry, oldest first.
    template <typename F>
    void ForEach(F f) const {
        for (Node* n = head_; n != nullptr; n = n->next) {
            f(n->item);
        }
    }

    // Exchanges the whole contents, blocks included; allocates nothing.
    void Swap(CRefList& other) noexcept {
        std::swap(head_, other.head_);
        std::swap(tail_, other.tail_);
        std::swap(freeChain_, other.freeChain_);
        std::swap(blocks_, other.blocks_);
        std::swap(size_, other.size_);
    }

    // Releases every entry's reference and frees the node blocks.
    void ReleaseAll() {
        while (T* item = PopFront()) {
            item->Release();
        }
        FreeBlocks();
    }

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::size_t BlockCount() const {
        std::size_t count = 0;
        for (Block* b = blocks_; b != nullptr; b = b->nextBlock) {
            ++count;
        }
        return count;
    }

private:
    struct Node {
        T* item = nullptr;
        Node* prev = nullptr;
        Node* next = nullptr;
    };
    struct Block : Recycled<Block, 512> {
        Node nodes[kNodesPerBlock];
        Block* nextBlock = nullptr;
    };

public:
    // The node block type, so that tests can make its allocation fail.
    using BlockForTests = Block;

private:
    Node* TakeNode() {
        if (freeChain_ == nullptr) {
            Block* block = NewNoThrow<Block>();
            if (block == nullptr) {
                return nullptr;
            }
            block->nextBlock = blocks_;
            blocks_ = block;
            for (std::size_t i = kNodesPerBlock; i-- > 0;) {
                block->nodes[i].next = freeChain_;
                freeChain_ = &block->nodes[i];
            }
        }
        Node* node = freeChain_;
        freeChain_ = node->next;
        return node;
    }

    T* Unlink(Node* node) {
        T* item = node->item;
        (node->prev != nullptr ? node->prev->next : head_) = node->next;
        (node->next != nullptr ? node->next->prev : tail_) = node->prev;
        node->item = nullptr;
        node->prev = nullptr;
        node->next = freeChain_;
        freeChain_ = node;
        if (--size_ == 0) {
            FreeBlocks();
        }
        return item;
    }

    void FreeBlocks() {
        while (blocks_ != nullptr) {
            Block* next = blocks_->nextBlock;
            delete blocks_;
            blocks_ = next;
        }
        freeChain_ = nullptr;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* freeChain_ = nullptr;
    Block* blocks_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace qm
