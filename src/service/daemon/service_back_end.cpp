#include "service/daemon/service_back_end.h"

#include "app/sim_back_end.h"
#include "platform/linux/backend/linux_back_end.h"

namespace qm::service {
namespace {

class SimulatedBackEnd final : public ServiceBackEnd {
public:
    SimulatedBackEnd() : pc_(Settings()) {}

    WlanApi& Wlan() override { return pc_.Wlan(); }
    SharingApi& Sharing() override { return pc_.Sharing(); }
    CommandRunner& Commands() override { return pc_.ConsoleTools(); }
    Resolver& Names() override { return pc_.NameResolver(); }
    std::string HotspotInterface() override { return "Local Area Connection* 12"; }

private:
    static SimBackEnd::Settings Settings() {
        SimBackEnd::Settings settings;
        settings.realPauses = false;  // no window waits on the service's side
        return settings;
    }

    SimBackEnd pc_;
};

class LinuxServiceBackEnd final : public ServiceBackEnd {
public:
    explicit LinuxServiceBackEnd(std::unique_ptr<lnx::LinuxBackEnd> backEnd)
        : backEnd_(std::move(backEnd)) {}

    WlanApi& Wlan() override { return backEnd_->Wlan(); }
    SharingApi& Sharing() override { return backEnd_->Sharing(); }
    CommandRunner& Commands() override { return backEnd_->Commands(); }
    Resolver& Names() override { return backEnd_->Names(); }
    std::string HotspotInterface() override { return backEnd_->HotspotInterface(); }

private:
    std::unique_ptr<lnx::LinuxBackEnd> backEnd_;
};

}  // namespace

std::unique_ptr<ServiceBackEnd> MakeSimulatedBackEnd() {
    return std::make_unique<SimulatedBackEnd>();
}

std::unique_ptr<ServiceBackEnd> MakeLinuxBackEnd(const DaemonConfig& config,
                                                 lnx::BackEndLogSink log, std::string* error) {
    lnx::LinuxBackEndOptions options;
    options.runDir = config.runDir;
    options.stateDir = config.stateDir;
    options.policyFile = config.path;
    options.nftTable = config.nftTable;
    options.hotspotInterface = config.interfaceName;
    options.driver = config.driver;
    options.eapUserFile = config.eapUserFile;
    options.channel = config.channel;
    options.country = config.country;
    options.log = std::move(log);
    std::unique_ptr<lnx::LinuxBackEnd> backEnd = lnx::CreateLinuxBackEnd(options, error);
    if (backEnd == nullptr) {
        return nullptr;
    }
    return std::make_unique<LinuxServiceBackEnd>(std::move(backEnd));
}

}  // namespace qm::service
