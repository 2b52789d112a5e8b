// The Tethering seam on Windows' Mobile Hotspot through the Windows Runtime: the connection
// profiles of NetworkInformation, a NetworkOperatorTetheringManager made for the profile being
// shared, its access point configuration, start, stop, operational state and clients.
// Every Windows Runtime call runs on one thread of its own in the multithreaded apartment and
// asynchronous operations are waited for there by polling their IAsyncInfo: the window's
// single-threaded apartment never blocks on a completion that would need its message loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/tethering/tethering.h"
#include "platform/win/tethering/combase_functions.h"
#include "platform/win/tethering/winrt_tethering_abi.h"

namespace winrt_abi {

// One reference to a Windows Runtime object, released when the holder goes.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(ComRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Releases what is held and hands out the slot for a call to fill.
    T** Put() {
        Reset();
        return &object_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (object_ != nullptr) {
            object_->Release();
            object_ = nullptr;
        }
    }

private:
    T* object_ = nullptr;
};

}  // namespace winrt_abi

class WinRtTethering final : public qm::tethering::Tethering {
public:
    struct Options {
        // How long a start, stop or configuration may take before it is cancelled.
        std::chrono::milliseconds asyncTimeout{60000};
        std::chrono::milliseconds pollStep{10};
    };

    // `functions` (combase's, or a test's) outlive the object.
    explicit WinRtTethering(const winrt_abi::CombaseFunctions& functions, Options options);
    explicit WinRtTethering(const winrt_abi::CombaseFunctions& functions)
        : WinRtTethering(functions, Options{}) {}
    // Stops nothing (the hosted-network service stops what it started) and ends the thread.
    ~WinRtTethering() override;
    WinRtTethering(const WinRtTethering&) = delete;
    WinRtTethering& operator=(const WinRtTethering&) = delete;

    // Joins the apartment and gets the two activation factories. S_OK, or the failure (for
    // example REGDB_E_CLASSNOTREG where the tethering manager does not exist).
    HRESULT Open();

    // --- Tethering ---
    HRESULT ListProfiles(std::vector<qm::tethering::Profile>* profiles,
                         qm::Guid* internet) override;
    HRESULT CurrentAccessPoint(const qm::Guid& profile,
                               qm::tethering::AccessPoint* accessPoint) override;
    HRESULT Start(const qm::Guid& profile, const qm::tethering::AccessPoint& accessPoint,
                  std::u16string* why) override;
    HRESULT Stop() override;
    HRESULT State(qm::tethering::OperationalState* state) override;
    HRESULT Clients(std::vector<qm::tethering::Client>* clients) override;
    std::uint32_t MaxClients() override;

private:
    // Runs `work` on the apartment's thread and returns its result.
    HRESULT Run(const std::function<HRESULT()>& work);
    void ThreadMain();

    // On the apartment's thread only.
    HRESULT ConnectionProfiles(
        winrt_abi::ComRef<winrt_abi::IVectorViewOf<winrt_abi::IConnectionProfile>>* list,
        UINT32* count);
    HRESULT FindProfile(const qm::Guid& adapterId,
                        winrt_abi::ComRef<winrt_abi::IConnectionProfile>* profile);
    HRESULT ManagerFor(const qm::Guid& adapterId,
                       winrt_abi::ComRef<winrt_abi::INetworkOperatorTetheringManager>* manager);
    HRESULT Await(IInspectable* operation);
    HRESULT RunOperation(winrt_abi::ITetheringOperation* operation, std::u16string* why);

    const winrt_abi::CombaseFunctions& fn_;
    const Options options_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    bool ending_ = false;
    std::thread thread_;

    // The apartment's thread's own.
    bool apartment_ = false;
    winrt_abi::ComRef<winrt_abi::INetworkInformationStatics> network_;
    winrt_abi::ComRef<winrt_abi::INetworkOperatorTetheringManagerStatics2> statics_;
    winrt_abi::ComRef<winrt_abi::INetworkOperatorTetheringManager> running_;
    std::uint32_t maxClients_ = 8;
};
