// The handle of a client device's polling thread. A handle is a heap-allocated std::thread;
// closing it detaches the thread (the thread may go on to its end) and frees the handle,
// which is what closing a thread handle does on Windows.
#pragma once

#include <thread>

using ThreadHandle = std::thread*;

inline void CloseThreadHandle(ThreadHandle handle) {
    if (handle == nullptr) {
        return;
    }
    if (handle->joinable()) {
        handle->detach();
    }
    delete handle;
}
