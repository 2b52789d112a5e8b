#include "app/application.h"

int RunApplication(StartupPlatform& platform, const WindowServices& services,
                   const WindowOptions& options) {
    platform.InitCommonControls();
    platform.InitFramework();
    platform.StartSockets();
    platform.EnableControlContainer();
    platform.SetRegistryKey(kRegistryKeyName);
    {
        CQuillmoorDlg window(services, options);
        platform.RunMainWindow(window);  // the modal result is not used
        platform.CleanupSockets();
    }  // the window object goes here, after the sockets
    return 0;
}
