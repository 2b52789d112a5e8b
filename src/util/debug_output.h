// Debugger output: the one place where the program writes text for a debugger to see.
// The platform wires a sink at start-up (OutputDebugString on Windows); tests install their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm {

using DebugSink = std::function<void(std::string_view utf8)>;

// Writes bytes as they stand (console output is passed unchanged).
void OutputDebugBytes(std::string_view bytes);
// Writes UTF-16 text (converted to UTF-8 for the sink).
void OutputDebugText(std::u16string_view text);
// Replaces the sink; returns the previous one. An empty sink restores the default, which
// writes to standard error only when QUILLMOOR_DEBUG_OUTPUT=1 is set. The installed sink is
// kept for the whole process (it is never destroyed), so threads may write while the
// program ends.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace qm
