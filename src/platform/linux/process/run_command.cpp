// RunCommand on Linux: posix_spawn of a tool from the system directories, its standard output
// and error on one pipe that is drained while it runs, its input an empty pipe.
#include "util/run_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/process/pipe.h"
#include "platform/linux/process/stdout_echo.h"
#include "util/command_line.h"
#include "util/debug_output.h"
#include "util/text.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace qm::linux_process {
namespace {

constexpr std::size_t kReadChunk = 4096;

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    // The child's standard input from `input`, output and error to `output`, nothing else
    // open: descriptors of ours that lack close-on-exec do not reach the tool either.
    bool Prepare(int input, int output) {
        return ok_ && posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
    }
    const posix_spawn_file_actions_t* Get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            posix_spawnattr_destroy(&attr_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The tool starts with no blocked signals and default dispositions, whatever this
    // program ignores or blocks (SIGPIPE in particular).
    bool Prepare() {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        return ok_ && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
                   0;
    }
    const posix_spawnattr_t* Get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

// The tool's path and its argument words, or false when the line names no usable tool.
bool ResolveCommand(std::u16string_view commandLine, std::string* path,
                    std::vector<std::string>* words) {
    if (commandLine.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    const std::vector<std::u16string> split = SplitCommandLine(commandLine);
    if (split.empty() || !IsBareToolName(split.front())) {
        return false;
    }
    for (const std::u16string& word : split) {
        words->push_back(Utf16ToUtf8(word));
    }
    *path = lnx::FindSystemTool(words->front());
    return !path->empty();
}

void WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads until the tool has closed its end (or a read fails); each chunk goes to the debugger
// output, to `collected` when capturing, and to the echo.
void Drain(int fd, std::string* collected) {
    StdoutEcho echo;
    char buffer[kReadChunk + 1];
    while (true) {
        const ssize_t n = ::read(fd, buffer, kReadChunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        buffer[n] = '\0';
        // As text, the chunk ends at its first zero byte (console tools write none).
        const std::string_view text(buffer);
        if (!text.empty()) {
            OutputDebugBytes(text);
        }
        if (collected != nullptr) {
            collected->append(text);
        }
        echo.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

}  // namespace
}  // namespace qm::linux_process

bool RunCommand(std::u16string_view commandLine, std::string* output) {
    using namespace qm::linux_process;
    std::string path;
    std::vector<std::string> words;
    if (!ResolveCommand(commandLine, &path, &words)) {
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    Pipe out;
    Pipe in;
    if (!MakePipe(&out) || !MakePipe(&in)) {
        return false;
    }
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.Prepare(in.read.Get(), out.write.Get()) || !attributes.Prepare()) {
        return false;
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.data(), environ) !=
        0) {
        return false;
    }
    // The tool holds its own copies; ours would keep the pipe open past its end. Its input
    // ends at once.
    out.write.Reset();
    in.read.Reset();
    in.write.Reset();

    std::string collected;
    Drain(out.read.Get(), output != nullptr ? &collected : nullptr);
    // Closed before waiting, so a tool still writing after a failed read cannot block on a
    // full pipe.
    out.read.Reset();
    WaitForExit(pid);
    if (output != nullptr) {
        *output = std::move(collected);
    }
    return true;
}
