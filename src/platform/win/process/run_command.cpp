// RunCommand on Windows: a hidden process (CREATE_NO_WINDOW) whose standard output and error
// go to one pipe that is read while it runs; its input is a pipe that is closed at once. The
// tool inherits these two pipe ends and nothing else.
#include "util/run_command.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/win/process/unique_handle.h"
#include "util/command_line.h"
#include "util/debug_output.h"

namespace qm::win_process {
namespace {

constexpr DWORD kReadChunk = 4096;

std::wstring ToWide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// The command line with its first word replaced by the quoted full path of the tool in the
// system directory, so that process creation never looks in the program's own or the
// current directory. False when the line names no plain tool name.
bool SystemToolCommandLine(std::u16string_view commandLine, std::wstring* result) {
    if (commandLine.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    CommandLineHead head;
    if (!SplitCommandHead(commandLine, &head) || !IsBareToolName(head.tool)) {
        return false;
    }
    wchar_t systemDir[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(systemDir, MAX_PATH);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    std::wstring line = L"\"";
    line.append(systemDir, length);
    line.push_back(L'\\');
    line.append(ToWide(head.tool));
    if (head.tool.find(u'.') == std::u16string::npos) {
        line.append(L".exe");
    }
    line.push_back(L'"');
    line.append(ToWide(head.arguments));
    *result = std::move(line);
    return true;
}

// An anonymous pipe with inheritable ends; `keepEnd` (one of the two) is then made private
// to this process.
bool MakePipe(UniqueHandle* read, UniqueHandle* write, bool keepRead) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    sa.lpSecurityDescriptor = nullptr;
    sa.bInheritHandle = TRUE;
    if (!::CreatePipe(read->Receive(), write->Receive(), &sa, 0)) {
        return false;
    }
    const HANDLE own = keepRead ? read->Get() : write->Get();
    return ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// The program's standard output, if it has a usable one.
HANDLE EchoTarget() {
    const HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return (h == nullptr || h == INVALID_HANDLE_VALUE) ? nullptr : h;
}

void Drain(HANDLE pipe, std::string* collected) {
    HANDLE echo = EchoTarget();
    char buffer[kReadChunk + 1];
    while (true) {
        DWORD n = 0;
        if (!::ReadFile(pipe, buffer, kReadChunk, &n, nullptr) || n == 0) {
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
        if (echo != nullptr) {
            DWORD written = 0;
            if (!::WriteFile(echo, buffer, n, &written, nullptr) || written != n) {
                echo = nullptr;
            }
        }
    }
}

// The attribute list that lets the tool inherit exactly the handles given, whatever other
// inheritable handles the process holds at that moment (the pipes of calls running on other
// threads: a tool holding one of those would keep that call's pipe open until it ends).
class InheritOnly {
public:
    InheritOnly(HANDLE first, HANDLE second) : handles_{first, second} {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_ = std::make_unique<std::byte[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        list_ = list;
        const SIZE_T count = first == second ? 1 : 2;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                         count * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritOnly() {
        if (list_ != nullptr) {
            ::DeleteProcThreadAttributeList(list_);
        }
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    // Null when the list could not be made.
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    HANDLE handles_[2];
    std::unique_ptr<std::byte[]> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace
}  // namespace qm::win_process

bool RunCommand(std::u16string_view commandLine, std::string* output) {
    using namespace qm::win_process;
    std::wstring line;
    if (!SystemToolCommandLine(commandLine, &line)) {
        return false;
    }
    UniqueHandle outRead;
    UniqueHandle outWrite;
    UniqueHandle inRead;
    UniqueHandle inWrite;
    if (!MakePipe(&outRead, &outWrite, /*keepRead=*/true) ||
        !MakePipe(&inRead, &inWrite, /*keepRead=*/false)) {
        return false;
    }
    const InheritOnly inherit(inRead.Get(), outWrite.Get());
    if (inherit.Get() == nullptr) {
        return false;
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = inRead.Get();
    si.StartupInfo.hStdOutput = outWrite.Get();
    si.StartupInfo.hStdError = outWrite.Get();
    si.lpAttributeList = inherit.Get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &si.StartupInfo, &pi)) {
        return false;
    }
    const UniqueHandle process(pi.hProcess);
    const UniqueHandle thread(pi.hThread);
    // The tool holds its own copies; ours would keep the pipe open past its end. Its input
    // ends at once.
    outWrite.Reset();
    inRead.Reset();
    inWrite.Reset();

    std::string collected;
    Drain(outRead.Get(), output != nullptr ? &collected : nullptr);
    outRead.Reset();
    ::WaitForSingleObject(process.Get(), INFINITE);
    if (output != nullptr) {
        *output = std::move(collected);
    }
    return true;
}
