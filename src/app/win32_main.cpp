// Quillmoor.exe: the program on Windows, with the Win32 window.
//   Quillmoor.exe                         the PC's own Wi-Fi adapter and connections
//   Quillmoor.exe --simulate              a simulated adapter, connections and clients
//   Quillmoor.exe --smoke-test <folder>   a self-check for the test scripts (win32_smoke.h)
#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/back_end.h"
#include "app/sim_back_end.h"
#include "app/win32_debug_sink.h"
#include "app/win32_platform.h"
#include "app/win32_smoke.h"
#include "app/win32_smoke_system.h"
#include "libads.h"
#include "platform/win/common/com_apartment.h"
#include "platform/win/settings/registry_settings_store.h"
#include "ui/notify_icon_shell.h"
#include "ui/win32/win32_notification_area.h"
#include "util/debug_output.h"

namespace {

constexpr wchar_t kUsage[] =
    L"Usage: Quillmoor.exe [--simulate]\n\n"
    L"Shares a network connection of this PC through a Wi-Fi hotspot.\n"
    L"  --simulate  use a simulated Wi-Fi adapter, connections and clients";

// An empty smokeFolder means no smoke run. An unknown word clears valid, and so does --smoke-test
// as the last word, since no folder follows it.
struct Arguments {
    bool simulate = false;
    std::wstring smokeFolder;
    bool valid = true;
};

Arguments ReadArguments() {
    Arguments result;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the command line cannot be split, the defaults stand and the program starts as if it had
    // no arguments.
    if (list == nullptr) {
        return result;
    }
    // Entry 0 is the program's own name. In "--smoke-test C:\t --simulate" the folder is taken
    // with ++i, so the loop goes on at --simulate and does not judge the folder as an option.
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = list[i];
        if (argument == L"--simulate") {
            result.simulate = true;
        } else if (argument == L"--smoke-test" && i + 1 < count) {
            result.smokeFolder = list[++i];
        } else {
            result.valid = false;
        }
    }
    LocalFree(list);
    return result;
}

std::int32_t ShowAdPrompt(void* owner, std::u16string_view title, std::u16string_view page) {
    // A string_view need not end in a NUL, which the C interface needs, hence the copies. The
    // casts hold because wchar_t is 16 bits wide on Windows, like char16_t.
    const std::u16string titleText(title);
    const std::u16string pageText(page);
    return libads_show(owner, reinterpret_cast<const wchar_t*>(titleText.c_str()),
                       reinterpret_cast<const wchar_t*>(pageText.c_str()));
}

std::u16string ExecutablePath() {
    // Large enough for the longest path Windows supports, so no retry with a bigger buffer is
    // needed. On failure length is 0 and the result is empty.
    std::vector<wchar_t> buffer(32768);
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

std::unique_ptr<BackEnd> SimulatedBackEnd() {
    SimBackEnd::Settings settings;
    settings.executablePath = ExecutablePath();
    settings.open = [](const std::u16string& target) {
        const winplat::ScopedApartment apartment;  // the verb's handler may need COM
        const auto result =
            ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(target.c_str()),
                          nullptr, nullptr, SW_SHOW);
        // The returned handle is really a number: above 32 means success, and anything lower is an
        // error code, such as 2 for a file not found.
        return reinterpret_cast<INT_PTR>(result) > 32;
    };
    settings.adPrompt = [](void* owner, const std::u16string& title, const std::u16string& page) {
        return ShowAdPrompt(owner, title, page);
    };
    return std::make_unique<SimBackEnd>(std::move(settings));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const Arguments arguments = ReadArguments();
    // Checked before anything is set up, so a wrong command line leaves nothing to undo; the exit
    // code is 2.
    if (!arguments.valid) {
        MessageBoxW(nullptr, kUsage, L"Quillmoor", MB_OK | MB_ICONINFORMATION);
        return 2;
    }
    std::unique_ptr<win32app::SmokeRun> smoke;
    if (!arguments.smokeFolder.empty()) {
        smoke = std::make_unique<win32app::SmokeRun>(arguments.smokeFolder);
    }
    // Installed before the back end is made, so that what it writes while starting already reaches
    // the smoke run's log.
    win32app::InstallDebugSink(smoke ? smoke->LogFile() : std::wstring());

    std::unique_ptr<BackEnd> backEnd =
        arguments.simulate ? SimulatedBackEnd() : MakeSystemBackEnd(&ShowAdPrompt, nullptr);
    WindowServices services = backEnd->Services();
    std::unique_ptr<win32app::SmokeSystem> smokeSystem;
    if (smoke) {
        // The wrapper forwards to the service it replaces, so it is built from the old pointer
        // before that is overwritten. The window sees only the wrapper, which must outlive
        // RunApplication.
        smokeSystem = std::make_unique<win32app::SmokeSystem>(services.system);
        services.system = smokeSystem.get();
    }
    win32app::Win32StartupPlatform platform(instance, smoke.get());
    // What the back end says at start-up (which hotspot it uses) opens the event log.
    std::vector<std::u16string> startLines;
    // The lambda holds a reference to startLines, which stays in scope until after the back end is
    // destroyed below.
    backEnd->SetMessageSink(
        [&startLines](std::u16string_view line) { startLines.emplace_back(line); });
    platform.SetStartLines(std::move(startLines));
    // The window's own options, kept per user.
    RegistrySettingsStore settings;
    services.settings = &settings;
    // The notification area icon and the device notifications, both off until the user turns
    // them on in the settings box; they go with the window.
    win32ui::Win32NotificationArea notificationArea(instance, IDR_MAINFRAME);
    NotifyIconShell desktop(notificationArea);
    // Without the area's window there is nothing to receive the icon's messages, so
    // services.desktop is left as the back end set it.
    if (notificationArea.Window() != nullptr) {
        services.desktop = &desktop;
    }
    if (smoke) {
        smoke->WatchTray(&desktop, &notificationArea);
    }
    const int result = RunApplication(platform, services, backEnd->Options());
    // Destroyed explicitly, while the debug sink is still installed and the objects lent to the
    // services still exist. Left to the end of the scope, it would go after the locals declared
    // below it.
    backEnd.reset();
    if (smoke) {
        // Has to come before the sink is removed, or the line would not reach the log file.
        win32app::SmokeRun::Say("exit");
    }
    qm::SetDebugSink({});
    return result;
}
