#include "util/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/text.h"

namespace qm {
namespace {

std::mutex g_sinkLock;
DebugSink g_sink;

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
    std::lock_guard<std::mutex> guard(g_sinkLock);
    if (g_sink) {
        g_sink(bytes);
    } else {
        DefaultSink(bytes);
    }
}

void OutputDebugText(std::u16string_view text) {
    OutputDebugBytes(Utf16ToUtf8(text));
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    DebugSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

}  // namespace qm
