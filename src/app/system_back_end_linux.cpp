// The operating system's own back end on Linux: hostapd, dnsmasq, nftables and the kernel.
#include "app/back_end.h"
#include "platform/linux/backend/linux_back_end.h"
#include "platform/random_source.h"

namespace {

class LinuxSystemBackEnd : public BackEnd {
public:
    explicit LinuxSystemBackEnd(std::unique_ptr<qm::lnx::LinuxBackEnd> system)
        : system_(std::move(system)) {}

    WindowServices Services() override {
        WindowServices services;
        services.wlan = &system_->Wlan();
        services.codePage = &system_->AnsiCodePage();
        services.sharing = &system_->Sharing();
        services.system = &system_->System();
        services.runner = &system_->Commands();
        services.resolver = &system_->Names();
        services.random = &random_;
        return services;
    }

    WindowOptions Options() override { return WindowOptions{}; }

private:
    std::unique_ptr<qm::lnx::LinuxBackEnd> system_;
    SystemRandomSource random_;
};

}  // namespace

std::unique_ptr<BackEnd> MakeSystemBackEnd(AdPromptFunction adPrompt, std::string* error) {
    qm::lnx::LinuxBackEndOptions options;
    options.adPrompt = std::move(adPrompt);
    std::unique_ptr<qm::lnx::LinuxBackEnd> system = qm::lnx::CreateLinuxBackEnd(options, error);
    if (!system) {
        return nullptr;
    }
    return std::make_unique<LinuxSystemBackEnd>(std::move(system));
}
