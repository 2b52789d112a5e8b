// Helpers shared by the process runner tests: the command lines of each OS's real tools,
// a scratch directory, and a debugger-output recorder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "util/debug_output.h"
#include "util/text.h"

namespace qm::process_test {

namespace fs = std::filesystem;

inline std::u16string Quoted(const fs::path& p) {
    std::u16string quoted(1, u'"');
    quoted.append(p.u16string());
    quoted.push_back(u'"');
    return quoted;
}

#ifdef _WIN32
inline constexpr char kNewline[] = "\r\n";
inline const std::u16string kSilent = u"cmd /c rem";
inline const std::u16string kHello = u"cmd /c echo hello";
inline const std::string kHelloOutput = "hello\r\n";
inline std::u16string CatFile(const fs::path& p) {
    std::u16string line = u"cmd /c type ";
    line.append(Quoted(p));
    return line;
}
// Prints 1..n, one number a line.
inline std::u16string CountTo(int n) {
    return U16("cmd /c for /l %i in (1,1," + std::to_string(n) + ") do @echo %i");
}
// Starting a tool under wine costs about a quarter of a second, and its echo loop is slow.
inline constexpr int kRunsPerThread = 2;
inline constexpr int kCountBase = 10;
// A real system tool, and a command line that makes it print `marker`.
inline const std::u16string kSystemToolName = u"cmd";
inline std::u16string SystemToolPrinting(const std::string& marker) {
    return U16("cmd /c echo " + marker);
}
#else
inline constexpr char kNewline[] = "\n";
inline const std::u16string kSilent = u"true";
inline const std::u16string kHello = u"printf hello";
inline const std::string kHelloOutput = "hello";
inline std::u16string CatFile(const fs::path& p) {
    std::u16string line = u"cat ";
    line.append(Quoted(p));
    return line;
}
inline std::u16string CountTo(int n) {
    return U16("seq 1 " + std::to_string(n));
}
inline constexpr int kRunsPerThread = 5;
inline constexpr int kCountBase = 200;
inline const std::u16string kSystemToolName = u"echo";
inline std::u16string SystemToolPrinting(const std::string& marker) {
    return U16("echo " + marker);
}
#endif

inline std::string Counted(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += std::to_string(i);
        s += kNewline;
    }
    return s;
}

// A fresh directory under the system's temporary directory, removed with its content.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("qm-process-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path Write(const std::string& name, const std::string& content) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    fs::path path_;
};

// Makes `dir` the current directory for a scope.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& dir) : saved_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~CurrentDirectory() {
        std::error_code ec;
        fs::current_path(saved_, ec);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path saved_;
};

// Collects everything written to the debugger output while it lives.
class DebugRecorder {
public:
    DebugRecorder() {
        previous_ = SetDebugSink([this](std::string_view bytes) {
            std::lock_guard<std::mutex> guard(lock_);
            text_.append(bytes);
        });
    }
    ~DebugRecorder() { SetDebugSink(std::move(previous_)); }
    DebugRecorder(const DebugRecorder&) = delete;
    DebugRecorder& operator=(const DebugRecorder&) = delete;

    std::string Text() {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

private:
    std::mutex lock_;
    std::string text_;
    DebugSink previous_;
};

}  // namespace qm::process_test

namespace qm::process_test {

// Puts an executable named `name` into `dir` that is not the system tool of that name.
// Linux: a script printing "fake-tool". Windows: a copy of hostname.exe.
inline fs::path PlantFakeTool(const ScratchDir& dir, const std::string& name) {
#ifdef _WIN32
    const char* root = std::getenv("SystemRoot");  // NOLINT(concurrency-mt-unsafe)
    const fs::path source =
        fs::path(root != nullptr ? root : "C:\\windows") / "system32" / "hostname.exe";
    const fs::path target = dir.Path() / (name + ".exe");
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
#else
    const fs::path target = dir.Write(name, "#!/bin/sh\necho fake-tool\n");
    fs::permissions(target, fs::perms::owner_all);
    return target;
#endif
}

}  // namespace qm::process_test
