/*
 * Sends back-end messages to the debugger output and, except for traces, to a replaceable sink as
 * UTF-16. BackEndFailure also stores its text in the innermost FailureWords of the calling thread.
 */
#include "platform/linux/common/log.h"

#include <mutex>
#include <string>

#include "util/debug_output.h"
#include "util/text.h"

namespace qm::lnx {
namespace {
std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
BackEndLogSink& Sink() {
    static BackEndLogSink sink;
    return sink;
}
// The innermost FailureWords of this thread.
thread_local FailureWords* tCollector = nullptr;
}  // namespace

void SetBackEndLogSink(BackEndLogSink sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

// The sink runs with the lock held, so it must not call back into BackEndLog or SetBackEndLogSink.
void BackEndLog(std::string_view utf8) {
    std::string line = "quillmoor: ";
    line.append(utf8);
    line.push_back('\n');
    qm::OutputDebugBytes(line);
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink()) {
        Sink()(qm::Utf8ToUtf16(utf8));
    }
}

void BackEndTrace(std::string_view utf8) {
    std::string line = "quillmoor: ";
    line.append(utf8);
    line.push_back('\n');
    qm::OutputDebugBytes(line);
}

void BackEndFailure(std::string_view utf8) {
    BackEndLog(utf8);
    if (tCollector != nullptr) {
        tCollector->text_.assign(utf8);
    }
}

// Collectors form a stack through `outer_`: each must be destroyed on the thread that made it, in
// reverse order of creation.
FailureWords::FailureWords() : outer_(tCollector) {
    tCollector = this;
}

FailureWords::~FailureWords() {
    tCollector = outer_;
}

}  // namespace qm::lnx
