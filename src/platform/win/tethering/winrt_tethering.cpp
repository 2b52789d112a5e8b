/*
 * Runs a mobile hotspot through the Windows Runtime's tethering classes. One worker thread owns
 * the runtime objects: Open starts it, and the public calls pack their work into functions that
 * Run queues and waits for, so callers block and the runtime is used by one thread only. lock_
 * guards the queue, the ending flag and the handover of results; the object references and
 * maxClients_ need no lock because the worker alone touches them. Open must come first, and Start
 * leaves its manager in running_, from which Stop, State and Clients work.
 */
#include "platform/win/tethering/winrt_tethering.h"

#include <string>
#include <vector>

#include "platform/win/common/guid_conversion.h"

using namespace winrt_abi;
using qm::tethering::AccessPoint;
using qm::tethering::Client;
using qm::tethering::OperationalState;
using qm::tethering::Profile;

namespace {

// A string handed to or taken from the Windows Runtime, deleted when the holder goes.
class HString {
public:
    // Keeps using the function table until it is destroyed, so the table must outlive the holder.
    explicit HString(const CombaseFunctions& fn) : fn_(fn) {}
    ~HString() {
        if (string_ != nullptr) {
            fn_.windowsDeleteString(string_);
        }
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;

    HRESULT Make(std::wstring_view text) {
        return fn_.windowsCreateString(text.data(), static_cast<UINT32>(text.size()), Put());
    }
    // Frees the old string first, because the runtime overwrites the pointer without looking at
    // it. This also lets one holder serve several Make calls, as in Open.
    HSTRING* Put() {
        if (string_ != nullptr) {
            fn_.windowsDeleteString(string_);
            string_ = nullptr;
        }
        return &string_;
    }
    HSTRING Get() const { return string_; }
    std::u16string Text() const {
        // The length comes from the runtime, so null characters inside the text are kept. The
        // Windows Runtime represents an empty string as a null HSTRING, which comes out as empty
        // text.
        UINT32 length = 0;
        const PCWSTR raw =
            string_ != nullptr ? fn_.windowsGetStringRawBuffer(string_, &length) : nullptr;
        return raw != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(raw), length)
                              : std::u16string();
    }

private:
    const CombaseFunctions& fn_;
    HSTRING string_ = nullptr;
};

// The settings' bytes (ANSI code page) as the Windows Runtime's UTF-16, and back.
bool AnsiToWide(const std::string& bytes, std::wstring* text) {
    text->clear();
    // Handled apart because MultiByteToWideChar treats a size of 0 as an error.
    if (bytes.empty()) {
        return true;
    }
    const int size = static_cast<int>(bytes.size());
    // The first call only measures. With an explicit size no terminator is added, so length is
    // exactly the text's. A byte sequence that is invalid in the code page fails the conversion
    // instead of being replaced.
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    text->resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, text->data(),
                               length) == length;
}

bool WideToAnsi(const std::u16string& text, std::string* bytes) {
    bytes->clear();
    if (text.empty()) {
        return true;
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS keeps Windows from picking a look-alike letter, and lossy reports a
    // character replaced by the default one. Text that would not survive the trip back is thus
    // refused: on code page 1252, U+00E9 becomes the byte E9, while U+4E2D makes the function
    // return false.
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) {
        return false;
    }
    bytes->resize(static_cast<std::size_t>(length));
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, size, bytes->data(), length,
                               nullptr, &lossy) == length &&
           !lossy;
}

// A refused operation as a result the window can show, and its reason in words.
HRESULT StatusResult(INT32 status) {
    // Two refusals get a code of their own: ERROR_NOT_READY (21) becomes 0x80070015 and ERROR_BUSY
    // (170) becomes 0x800700AA. The rest share E_FAIL and differ only in the text from StatusName.
    switch (status) {
        case TetheringOperationStatus_WiFiDeviceOff:
            return HRESULT_FROM_WIN32(ERROR_NOT_READY);
        case TetheringOperationStatus_OperationInProgress:
            return HRESULT_FROM_WIN32(ERROR_BUSY);
        default:
            return E_FAIL;
    }
}

const char16_t* StatusName(INT32 status) {
    switch (status) {
        case TetheringOperationStatus_MobileBroadbandDeviceOff:
            return u"the mobile broadband device is off";
        case TetheringOperationStatus_WiFiDeviceOff:
            return u"the Wi-Fi adapter is off";
        case TetheringOperationStatus_EntitlementCheckTimeout:
            return u"the operator's entitlement check timed out";
        case TetheringOperationStatus_EntitlementCheckFailure:
            return u"the operator does not allow tethering";
        case TetheringOperationStatus_OperationInProgress:
            return u"another operation is in progress";
        case TetheringOperationStatus_BluetoothDeviceOff:
            return u"the Bluetooth device is off";
        case TetheringOperationStatus_NetworkLimitedConnectivity:
            return u"the connection has limited connectivity";
        default:
            return u"unknown failure";
    }
}

}  // namespace

WinRtTethering::WinRtTethering(const CombaseFunctions& functions, Options options)
    : fn_(functions), options_(options) {}

WinRtTethering::~WinRtTethering() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so that the worker cannot test the flag, miss the change and then
        // sleep through the notification. The hotspot itself is not stopped here; that takes a
        // Stop call before.
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WinRtTethering::ThreadMain() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock<std::mutex> lock(lock_);
            changed_.wait(lock, [this] { return ending_ || !work_.empty(); });
            // The loop ends only with an empty queue, so work queued before ending_ was set still
            // runs and its caller is not left waiting.
            if (work_.empty()) {
                break;
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs without the lock: the queued function takes lock_ itself to publish its result, and
        // other threads can go on queuing.
        next();
    }
    // The objects go on the thread that made them, before its apartment ends.
    running_.Reset();
    statics_.Reset();
    network_.Reset();
    // Balances the one successful roInitialize in Open, which has to be done on the same thread.
    if (apartment_) {
        fn_.roUninitialize();
    }
}

// Hands work to the worker and blocks until it has run, then returns its result. Queued items run
// in order, one at a time, so a slow Start delays a State asked for meanwhile.
HRESULT WinRtTethering::Run(const std::function<HRESULT()>& work) {
    if (!thread_.joinable()) {
        return E_UNEXPECTED;  // not opened
    }
    // Work that calls Run again is already on the worker; queuing it would make the thread wait
    // for itself.
    if (std::this_thread::get_id() == thread_.get_id()) {
        return work();
    }
    HRESULT result = E_UNEXPECTED;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Captures locals of this call by reference, which holds only because Run does not return
        // before done is set.
        work_.push_back([&] {
            const HRESULT hr = work();
            std::lock_guard<std::mutex> inner(lock_);
            result = hr;
            done = true;
            // Waiting callers and the worker share one condition variable, so notify_all is
            // needed; notify_one could wake a thread whose condition is still false.
            changed_.notify_all();
        });
    }
    changed_.notify_all();
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return done; });
    return result;
}

HRESULT WinRtTethering::Open() {
    if (!fn_.Complete()) {
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    // A second Open reuses the thread, and after a failure the thread stays, so Open can be tried
    // again.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { ThreadMain(); });
    }
    return Run([this]() -> HRESULT {
        if (!apartment_) {
            const HRESULT hr = fn_.roInitialize(kRoMultiThreaded);
            if (FAILED(hr)) {
                return hr;
            }
            apartment_ = true;
        }
        HString name(fn_);
        HRESULT hr = name.Make(kNetworkInformation);
        if (SUCCEEDED(hr)) {
            hr = fn_.roGetActivationFactory(name.Get(), IID_INetworkInformationStatics,
                                            network_.PutVoid());
        }
        if (SUCCEEDED(hr)) {
            hr = name.Make(kTetheringManager);
        }
        if (SUCCEEDED(hr)) {
            hr = fn_.roGetActivationFactory(
                name.Get(), IID_INetworkOperatorTetheringManagerStatics2, statics_.PutVoid());
        }
        // A failure drops both factories together. That is why ManagerFor can test statics_ alone
        // although FindProfile goes on to use network_.
        if (FAILED(hr)) {
            network_.Reset();
            statics_.Reset();
            return hr;
        }
        // The client limit, from a manager of the connection that reaches the Internet now.
        ComRef<IConnectionProfile> internet;
        ComRef<INetworkOperatorTetheringManager> manager;
        UINT32 limit = 0;
        // Optional: if any step fails or the limit is 0, maxClients_ keeps its earlier value and
        // Open still succeeds.
        if (SUCCEEDED(network_->GetInternetConnectionProfile(internet.Put())) && internet &&
            SUCCEEDED(statics_->CreateFromConnectionProfile(internet.Get(), manager.Put())) &&
            manager && SUCCEEDED(manager->get_MaxClientCount(&limit)) && limit > 0) {
            maxClients_ = limit;
        }
        return S_OK;
    });
}

HRESULT WinRtTethering::ListProfiles(std::vector<Profile>* profiles, qm::Guid* internet) {
    return Run([&]() -> HRESULT {
        if (!network_) {
            return E_UNEXPECTED;
        }
        std::vector<Profile> found;
        qm::Guid internetId;
        ComRef<IConnectionProfile> current;
        ComRef<INetworkAdapter> currentAdapter;
        GUID id{};
        if (SUCCEEDED(network_->GetInternetConnectionProfile(current.Put())) && current &&
            SUCCEEDED(current->get_NetworkAdapter(currentAdapter.Put())) && currentAdapter &&
            SUCCEEDED(currentAdapter->get_NetworkAdapterId(&id))) {
            internetId = winplat::FromGuid(id);
        }
        ComRef<IVectorViewOf<IConnectionProfile>> list;
        UINT32 count = 0;
        if (const HRESULT hr = ConnectionProfiles(&list, &count); FAILED(hr)) {
            return hr;
        }
        for (UINT32 i = 0; i < count; ++i) {
            ComRef<IConnectionProfile> profile;
            ComRef<INetworkAdapter> adapter;
            INT32 capability = -1;
            HString name(fn_);
            if (FAILED(list->GetAt(i, profile.Put())) || !profile ||
                FAILED(statics_->GetTetheringCapabilityFromConnectionProfile(profile.Get(),
                                                                             &capability)) ||
                capability != TetheringCapability_Enabled ||
                FAILED(profile->get_NetworkAdapter(adapter.Put())) || !adapter ||
                FAILED(adapter->get_NetworkAdapterId(&id)) ||
                FAILED(profile->get_ProfileName(name.Put()))) {
                continue;  // not one the hotspot can share
            }
            const qm::Guid adapterId = winplat::FromGuid(id);
            // Several profiles can belong to one adapter. The first one's name stands for it, so
            // two profiles on the same adapter give one entry.
            bool known = false;
            for (const Profile& p : found) {
                known = known || p.adapterId == adapterId;
            }
            if (!known) {
                found.push_back({adapterId, name.Text()});
            }
        }
        *profiles = std::move(found);
        *internet = internetId;
        return S_OK;
    });
}

HRESULT WinRtTethering::ConnectionProfiles(ComRef<IVectorViewOf<IConnectionProfile>>* list,
                                           UINT32* count) {
    *count = 0;
    HRESULT hr = network_->GetConnectionProfiles(list->Put());
    // A null list counts as empty: count stays 0, so the callers' loops do not touch the list.
    if (SUCCEEDED(hr) && *list) {
        hr = (*list)->get_Size(count);
    }
    return hr;
}

HRESULT WinRtTethering::FindProfile(const qm::Guid& adapterId, ComRef<IConnectionProfile>* out) {
    ComRef<IVectorViewOf<IConnectionProfile>> list;
    UINT32 count = 0;
    if (const HRESULT hr = ConnectionProfiles(&list, &count); FAILED(hr)) {
        return hr;
    }
    for (UINT32 i = 0; i < count; ++i) {
        ComRef<IConnectionProfile> profile;
        ComRef<INetworkAdapter> adapter;
        GUID id{};
        // A profile that cannot be read is passed over. Unlike ListProfiles, this does not look at
        // the tethering capability; the first profile on the adapter wins.
        if (SUCCEEDED(list->GetAt(i, profile.Put())) && profile &&
            SUCCEEDED(profile->get_NetworkAdapter(adapter.Put())) && adapter &&
            SUCCEEDED(adapter->get_NetworkAdapterId(&id)) && winplat::FromGuid(id) == adapterId) {
            *out = std::move(profile);
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT WinRtTethering::ManagerFor(const qm::Guid& adapterId,
                                   ComRef<INetworkOperatorTetheringManager>* manager) {
    if (!statics_) {
        return E_UNEXPECTED;
    }
    ComRef<IConnectionProfile> profile;
    HRESULT hr = FindProfile(adapterId, &profile);
    if (SUCCEEDED(hr)) {
        hr = statics_->CreateFromConnectionProfile(profile.Get(), manager->Put());
    }
    // Success without a manager becomes an error, so callers may use *manager whenever the result
    // is a success.
    if (SUCCEEDED(hr) && !*manager) {
        hr = E_POINTER;
    }
    return hr;
}

// Waits for an asynchronous operation by polling its status every pollStep, which holds the worker
// until the operation ends or asyncTimeout has passed. S_OK means Completed, a cancelled operation
// gives E_ABORT and a failed one gives its own error code.
HRESULT WinRtTethering::Await(IInspectable* operation) {
    ComRef<IAsyncInfo> info;
    HRESULT hr = operation->QueryInterface(IID_IAsyncInfo_, info.PutVoid());
    if (FAILED(hr) || !info) {
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.asyncTimeout;
    AsyncStatus status = Started;
    while (SUCCEEDED(hr = info->get_Status(&status)) && status == Started) {
        if (std::chrono::steady_clock::now() >= deadline) {
            info->Cancel();
            info->Close();
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        Sleep(static_cast<DWORD>(options_.pollStep.count()));
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (status == Error) {
        HRESULT error = E_FAIL;
        info->get_ErrorCode(&error);
        // An error code that is not a failure would read as success to the callers, so E_FAIL
        // takes its place.
        return FAILED(error) ? error : E_FAIL;
    }
    return status == Completed ? S_OK : E_ABORT;
}

// Failure has two layers. If waiting or fetching the result fails, that HRESULT is returned and
// *why is left alone; if the operation ran but was refused, *why gets the reason and the status is
// mapped to an HRESULT.
HRESULT WinRtTethering::RunOperation(ITetheringOperation* operation, std::u16string* why) {
    HRESULT hr = Await(operation);
    ComRef<INetworkOperatorTetheringOperationResult> result;
    if (SUCCEEDED(hr)) {
        hr = operation->GetResults(result.Put());
    }
    INT32 status = TetheringOperationStatus_Unknown;
    if (SUCCEEDED(hr) && result) {
        hr = result->get_Status(&status);
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (status == TetheringOperationStatus_Success) {
        return S_OK;
    }
    HString message(fn_);
    result->get_AdditionalErrorMessage(message.Put());
    // Stop passes null. Further text from the runtime is joined on: status WiFiDeviceOff with
    // "radio disabled" gives "the Wi-Fi adapter is off: radio disabled".
    if (why != nullptr) {
        *why = StatusName(status);
        const std::u16string more = message.Text();
        if (!more.empty()) {
            *why += u": " + more;
        }
    }
    return StatusResult(status);
}

HRESULT WinRtTethering::CurrentAccessPoint(const qm::Guid& profile, AccessPoint* accessPoint) {
    return Run([&]() -> HRESULT {
        ComRef<INetworkOperatorTetheringManager> manager;
        ComRef<INetworkOperatorTetheringAccessPointConfiguration> configuration;
        HRESULT hr = ManagerFor(profile, &manager);
        if (SUCCEEDED(hr)) {
            hr = manager->GetCurrentAccessPointConfiguration(configuration.Put());
        }
        HString ssid(fn_);
        HString passphrase(fn_);
        if (SUCCEEDED(hr) && configuration) {
            hr = configuration->get_Ssid(ssid.Put());
        }
        if (SUCCEEDED(hr) && configuration) {
            hr = configuration->get_Passphrase(passphrase.Put());
        }
        if (SUCCEEDED(hr) && !configuration) {
            hr = E_POINTER;
        }
        if (FAILED(hr)) {
            return hr;
        }
        AccessPoint read;
        // Both texts must convert before *accessPoint is written, so the caller does not get a new
        // name with an old passphrase.
        if (!WideToAnsi(ssid.Text(), &read.ssid) ||
            !WideToAnsi(passphrase.Text(), &read.passphrase)) {
            return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
        }
        *accessPoint = std::move(read);
        return S_OK;
    });
}

HRESULT WinRtTethering::Start(const qm::Guid& profile, const AccessPoint& accessPoint,
                              std::u16string* why) {
    return Run([&]() -> HRESULT {
        std::wstring ssidText;
        std::wstring passphraseText;
        // Converted first, so text that does not fit the code page fails before the runtime is
        // asked for anything, and running_ stays as it was.
        if (!AnsiToWide(accessPoint.ssid, &ssidText) ||
            !AnsiToWide(accessPoint.passphrase, &passphraseText)) {
            return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
        }
        ComRef<INetworkOperatorTetheringManager> manager;
        HRESULT hr = ManagerFor(profile, &manager);
        // The access point's settings, on a configuration object of the runtime's own.
        HString className(fn_);
        ComRef<IInspectable> instance;
        ComRef<INetworkOperatorTetheringAccessPointConfiguration> configuration;
        if (SUCCEEDED(hr)) {
            hr = className.Make(kAccessPointConfiguration);
        }
        if (SUCCEEDED(hr)) {
            hr = fn_.roActivateInstance(className.Get(), instance.Put());
        }
        if (SUCCEEDED(hr) && !instance) {
            hr = E_POINTER;
        }
        if (SUCCEEDED(hr)) {
            hr = instance->QueryInterface(IID_INetworkOperatorTetheringAccessPointConfiguration,
                                          configuration.PutVoid());
        }
        HString ssid(fn_);
        HString passphrase(fn_);
        if (SUCCEEDED(hr)) {
            hr = ssid.Make(ssidText);
        }
        if (SUCCEEDED(hr)) {
            hr = passphrase.Make(passphraseText);
        }
        if (SUCCEEDED(hr)) {
            hr = configuration->put_Ssid(ssid.Get());
        }
        if (SUCCEEDED(hr)) {
            hr = configuration->put_Passphrase(passphrase.Get());
        }
        ComRef<IAsyncAction> configuring;
        if (SUCCEEDED(hr)) {
            hr = manager->ConfigureAccessPointAsync(configuration.Get(), configuring.Put());
        }
        // The settings have to be in place before the start, so the configuring action is waited
        // for, and its GetResults must succeed as well. A null action counts as done.
        if (SUCCEEDED(hr) && configuring) {
            hr = Await(configuring.Get());
        }
        if (SUCCEEDED(hr) && configuring) {
            hr = configuring->GetResults();
        }
        ComRef<ITetheringOperation> starting;
        if (SUCCEEDED(hr)) {
            hr = manager->StartTetheringAsync(starting.Put());
        }
        if (SUCCEEDED(hr) && !starting) {
            hr = E_POINTER;
        }
        // Kept from here on: a stop after a failed start reaches the same manager.
        running_ = std::move(manager);
        // *why is filled only by this step; errors from the earlier steps come back as an HRESULT
        // alone.
        if (SUCCEEDED(hr)) {
            hr = RunOperation(starting.Get(), why);
        }
        return hr;
    });
}

HRESULT WinRtTethering::Stop() {
    return Run([&]() -> HRESULT {
        if (!running_) {
            return S_OK;
        }
        ComRef<ITetheringOperation> stopping;
        HRESULT hr = running_->StopTetheringAsync(stopping.Put());
        if (SUCCEEDED(hr) && stopping) {
            hr = RunOperation(stopping.Get(), nullptr);
        }
        // Dropped whatever the stop returned, so a second Stop gives S_OK without another attempt
        // and State reports kOff.
        running_.Reset();
        return hr;
    });
}

HRESULT WinRtTethering::State(OperationalState* state) {
    return Run([&]() -> HRESULT {
        if (!running_) {
            *state = OperationalState::kOff;
            return S_OK;
        }
        INT32 value = 0;
        const HRESULT hr = running_->get_TetheringOperationalState(&value);
        // The cast depends on OperationalState numbering its values as the runtime does, from 0 to
        // 3; a 4 or a -1 becomes kUnknown. After a failed call *state is not written.
        if (SUCCEEDED(hr)) {
            *state = value >= 0 && value <= 3 ? static_cast<OperationalState>(value)
                                              : OperationalState::kUnknown;
        }
        return hr;
    });
}

HRESULT WinRtTethering::Clients(std::vector<Client>* clients) {
    return Run([&]() -> HRESULT {
        std::vector<Client> found;
        if (!running_) {
            *clients = std::move(found);
            return S_OK;
        }
        ComRef<INetworkOperatorTetheringClientManager> manager;
        ComRef<IVectorViewOf<INetworkOperatorTetheringClient>> list;
        UINT32 count = 0;
        HRESULT hr =
            running_->QueryInterface(IID_INetworkOperatorTetheringClientManager, manager.PutVoid());
        if (SUCCEEDED(hr) && manager) {
            hr = manager->GetTetheringClients(list.Put());
        }
        if (SUCCEEDED(hr) && list) {
            hr = list->get_Size(&count);
        }
        if (FAILED(hr)) {
            return hr;
        }
        for (UINT32 i = 0; i < count; ++i) {
            ComRef<INetworkOperatorTetheringClient> item;
            HString macText(fn_);
            Client client;
            if (FAILED(list->GetAt(i, item.Put())) || !item ||
                FAILED(item->get_MacAddress(macText.Put())) ||
                !ParseDeviceMac(macText.Text(), &client.mac)) {
                continue;  // a client without a usable address is not listed
            }
            ComRef<IVectorViewOf<IHostName>> names;
            UINT32 nameCount = 0;
            // Host names are extra: if they cannot be read, the client is still listed, with the
            // names found so far.
            if (SUCCEEDED(item->get_HostNames(names.Put())) && names &&
                SUCCEEDED(names->get_Size(&nameCount))) {
                for (UINT32 n = 0; n < nameCount; ++n) {
                    ComRef<IHostName> name;
                    HString text(fn_);
                    if (SUCCEEDED(names->GetAt(n, name.Put())) && name &&
                        SUCCEEDED(name->get_DisplayName(text.Put()))) {
                        client.hostNames.push_back(text.Text());
                    }
                }
            }
            found.push_back(std::move(client));
        }
        *clients = std::move(found);
        return S_OK;
    });
}

std::uint32_t WinRtTethering::MaxClients() {
    // Returned when Open has not started the worker, since Run then gives E_UNEXPECTED without
    // running the function. Otherwise maxClients_ is read on the worker, the thread that also
    // writes it.
    std::uint32_t limit = 8;
    Run([&]() -> HRESULT {
        limit = maxClients_;
        return S_OK;
    });
    return limit;
}
