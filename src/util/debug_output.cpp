#include "util/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/text.h"

namespace qm {
namespace {

// The sink and its lock live for the whole process and are never destroyed: a polling
// thread may write its last line while the program ends, after static destructors ran.
struct SinkState {
    std::mutex lock;
    DebugSink sink;
};

SinkState& State() {
    static SinkState* const state = new SinkState();
    return *state;
}

void DefaultSink(std::string_view bytes) {
    static const bool enabled = [] {
        const char* v = std::getenv("QUILLMOOR_DEBUG_OUTPUT");  // NOLINT(concurrency-mt-unsafe)
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    if (enabled) {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    }
}

}  // namespace

void OutputDebugBytes(std::string_view bytes) {
    SinkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.sink) {
        state.sink(bytes);
    } else {
        DefaultSink(bytes);
    }
}

void OutputDebugText(std::u16string_view text) {
    OutputDebugBytes(Utf16ToUtf8(text));
}

DebugSink SetDebugSink(DebugSink sink) {
    SinkState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    DebugSink old = std::move(state.sink);
    state.sink = std::move(sink);
    return old;
}

}  // namespace qm
