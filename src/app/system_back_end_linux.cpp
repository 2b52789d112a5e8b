// The operating system's own back end on Linux: the Quillmoor service (quillmoord) on the system
// bus does what needs root; the window runs as the user who started it.
#include "app/back_end.h"
#include "platform/random_source.h"
#include "remote/remote_back_end.h"
#include "util/text.h"

namespace {

// Adapts a connected remote back end to the window's interface. It owns that connection, so the
// pointers given out by Services must not be used after this object is gone.
class ServiceBackEnd : public BackEnd {
public:
    explicit ServiceBackEnd(std::unique_ptr<qm::remote::RemoteBackEnd> remote)
        : remote_(std::move(remote)) {}

    WindowServices Services() override {
        WindowServices services;
        services.wlan = &remote_->Wlan();
        services.codePage = &remote_->AnsiCodePage();
        services.sharing = &remote_->Sharing();
        services.system = &remote_->System();
        services.runner = &remote_->Commands();
        services.resolver = &remote_->Names();
        services.pollingSleep = remote_->AddressPollingPause();
        services.links = remote_->ClientLinks();
        // The one service here not taken from remote_; it is a member so that its address stays
        // valid as long as this object.
        services.random = &random_;
        services.hotspotOptions = &remote_->HotspotOptionsService();
        services.access = &remote_->Access();
        services.refusals = remote_->Refusals();
        return services;
    }

    WindowOptions Options() override { return WindowOptions{}; }

    void SetMessageSink(std::function<void(std::u16string_view line)> sink) override {
        // The remote side reports UTF-8 and the sink takes UTF-16, so each line is converted on
        // the way, on whichever thread reports it.
        remote_->SetMessageSink(
            [sink = std::move(sink)](const std::string& line) { sink(qm::Utf8ToUtf16(line)); });
    }

private:
    std::unique_ptr<qm::remote::RemoteBackEnd> remote_;
    SystemRandomSource random_;
};

}  // namespace

// Connects first and wraps only a connection that was made, so remote_ is not null in a returned
// object and its methods use it unchecked. On failure the result is null and the sentence in error
// includes the connection's own reason.
std::unique_ptr<BackEnd> MakeSystemBackEnd(AdPromptFunction adPrompt, std::string* error) {
    qm::remote::RemoteBackEndOptions options;
    options.adPrompt = std::move(adPrompt);
    // A local text gives the connection a place for its reason even when the caller passed a null
    // error.
    std::string reason;
    std::unique_ptr<qm::remote::RemoteBackEnd> remote =
        qm::remote::ConnectRemoteBackEnd(std::move(options), &reason);
    if (!remote) {
        if (error != nullptr) {
            *error = "Quillmoor cannot reach the system bus (" + reason +
                     "), so it cannot reach the Quillmoor service that runs the hotspot.";
        }
        return nullptr;
    }
    return std::make_unique<ServiceBackEnd>(std::move(remote));
}
