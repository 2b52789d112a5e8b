// Makes one allocation of the calling thread fail. The program that uses it replaces the
// global allocation functions (failing_allocation.cpp): the throwing forms throw
// std::bad_alloc, the nothrow forms return null.
#pragma once

class FailingAllocation {
public:
    // The nth allocation of this thread from now fails (1: the next one), until destruction.
    explicit FailingAllocation(long nth);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // True once the chosen allocation has been made (and failed).
    bool Failed() const;
};
