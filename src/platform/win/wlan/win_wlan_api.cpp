/*
 * Adapts the WlanApi seam to the system's WLAN functions, which the constructor resolves from a
 * DLL into a table of pointers. Each forwarding method tests its own pointer, calls through it and
 * hands back the service's result, with buffers passed on uncopied. Notifications take the reverse
 * path: the service calls a static-style function whose context is a heap record holding the
 * seam's callback. Those records are kept per client handle under a mutex and freed only after the
 * handle is closed. The destructor closes the handles that are left before it releases the DLL
 * that the pointers lead into.
 */
#include "platform/win/wlan/win_wlan_api.h"

#include <utility>

#include "platform/win/common/guid_conversion.h"
#include "platform/win/common/proc_address.h"

namespace winwlan {

// Runs without taking the object's lock, so the seam's callback may call back into WinWlanApi
// methods that lock, such as RegisterNotification.
void WINAPI DeliverNotification(PWLAN_NOTIFICATION_DATA data, PVOID context) {
    const auto* registration = static_cast<const Registration*>(context);
    if (registration == nullptr || registration->callback == nullptr) {
        return;
    }
    // A notification without data is still passed on, so the seam's callback has to accept null.
    if (data == nullptr) {
        registration->callback(nullptr, registration->context);
        return;
    }
    // The copy lives on this stack frame and pData still points at the service's payload, so a
    // callback that needs either one later must copy it before it returns.
    wlan::WLAN_NOTIFICATION_DATA copy{};
    copy.NotificationSource = data->NotificationSource;
    copy.NotificationCode = data->NotificationCode;
    copy.InterfaceGuid = winplat::FromGuid(data->InterfaceGuid);
    copy.dwDataSize = data->dwDataSize;
    copy.pData = data->pData;  // the payload records have the seam's layout
    registration->callback(&copy, registration->context);
}

}  // namespace winwlan

namespace {
constexpr Win32Error kMissing = ERROR_CALL_NOT_IMPLEMENTED;
}  // namespace

// The table is filled once here and not changed afterwards, which is why the other methods read it
// without the lock. Each pointer is tested separately at its call, so one absent function leaves
// the rest usable.
WinWlanApi::WinWlanApi(const wchar_t* dllName) : module_(winplat::LoadSystemLibrary(dllName)) {
    using winplat::ProcAddress;
    using namespace winwlan;
    fn_.openHandle = ProcAddress<PFN_WlanOpenHandle>(module_, "WlanOpenHandle");
    fn_.closeHandle = ProcAddress<PFN_WlanCloseHandle>(module_, "WlanCloseHandle");
    fn_.registerNotification =
        ProcAddress<PFN_WlanRegisterNotification>(module_, "WlanRegisterNotification");
    fn_.allocateMemory = ProcAddress<PFN_WlanAllocateMemory>(module_, "WlanAllocateMemory");
    fn_.freeMemory = ProcAddress<PFN_WlanFreeMemory>(module_, "WlanFreeMemory");
    fn_.initSettings =
        ProcAddress<PFN_WlanHostedNetworkInitSettings>(module_, "WlanHostedNetworkInitSettings");
    fn_.queryProperty =
        ProcAddress<PFN_WlanHostedNetworkQueryProperty>(module_, "WlanHostedNetworkQueryProperty");
    fn_.setProperty =
        ProcAddress<PFN_WlanHostedNetworkSetProperty>(module_, "WlanHostedNetworkSetProperty");
    fn_.queryStatus =
        ProcAddress<PFN_WlanHostedNetworkQueryStatus>(module_, "WlanHostedNetworkQueryStatus");
    // The four control functions share one pointer type, so the compiler cannot catch a swapped
    // name here: the string has to match the field.
    fn_.startUsing =
        ProcAddress<PFN_WlanHostedNetworkControl>(module_, "WlanHostedNetworkStartUsing");
    fn_.stopUsing =
        ProcAddress<PFN_WlanHostedNetworkControl>(module_, "WlanHostedNetworkStopUsing");
    fn_.forceStart =
        ProcAddress<PFN_WlanHostedNetworkControl>(module_, "WlanHostedNetworkForceStart");
    fn_.forceStop =
        ProcAddress<PFN_WlanHostedNetworkControl>(module_, "WlanHostedNetworkForceStop");
    fn_.querySecondaryKey = ProcAddress<PFN_WlanHostedNetworkQuerySecondaryKey>(
        module_, "WlanHostedNetworkQuerySecondaryKey");
    fn_.setSecondaryKey = ProcAddress<PFN_WlanHostedNetworkSetSecondaryKey>(
        module_, "WlanHostedNetworkSetSecondaryKey");
}

// The order matters: handles first, then the records their callbacks use, then the DLL.
WinWlanApi::~WinWlanApi() {
    std::map<HANDLE, std::vector<std::unique_ptr<winwlan::Registration>>> open;
    {
        // The map is emptied under the lock but the handles are closed outside it. Closing waits
        // for a running callback, and if that callback needed the lock, both threads would wait
        // forever.
        std::lock_guard<std::mutex> guard(lock_);
        open.swap(registrations_);
    }
    // Closing waits for callbacks in progress, so the registrations can go afterwards.
    for (auto& entry : open) {
        if (fn_.closeHandle != nullptr) {
            fn_.closeHandle(entry.first, nullptr);
        }
    }
    open.clear();
    // Last, because closeHandle and the other pointers refer to code inside this module.
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

Win32Error WinWlanApi::OpenHandle(std::uint32_t clientVersion, std::uint32_t* negotiatedVersion,
                                  wlan::HANDLE* clientHandle) {
    if (fn_.openHandle == nullptr) {
        return kMissing;
    }
    // Both outputs start at zero and null and are copied out even on failure, so unless the
    // service writes them, a failed open gives the caller version 0 and a null handle.
    DWORD negotiated = 0;
    HANDLE handle = nullptr;
    const DWORD result = fn_.openHandle(clientVersion, nullptr, &negotiated, &handle);
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> guard(lock_);
        // The empty entry is what lets the destructor find and close a handle that never
        // registered for notifications.
        registrations_[handle];  // known from now on, with no registration yet
    }
    if (negotiatedVersion != nullptr) {
        *negotiatedVersion = negotiated;
    }
    if (clientHandle != nullptr) {
        *clientHandle = handle;
    }
    return result;
}

Win32Error WinWlanApi::CloseHandle(wlan::HANDLE clientHandle) {
    if (fn_.closeHandle == nullptr) {
        return kMissing;
    }
    // Called without the lock, since it may wait for a callback that itself needs the lock.
    const DWORD result = fn_.closeHandle(clientHandle, nullptr);
    // On failure the entry stays, so the records remain valid and the destructor tries the handle
    // again.
    if (result == ERROR_SUCCESS) {
        // No callback for this handle runs any more: its registrations can go.
        std::vector<std::unique_ptr<winwlan::Registration>> done;
        // Declared after `done`, so it is destroyed first: the lock is released before the records
        // are freed.
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = registrations_.find(clientHandle);
        if (found != registrations_.end()) {
            done.swap(found->second);
            registrations_.erase(found);
        }
    }
    return result;
}

// Each call adds a record and removes none, even when it replaces a registration, unregisters or
// fails. An earlier record may still be in use by a callback, so all of them wait for the handle
// to close.
Win32Error WinWlanApi::RegisterNotification(wlan::HANDLE clientHandle, std::uint32_t source,
                                            bool ignoreDuplicate,
                                            wlan::WLAN_NOTIFICATION_CALLBACK callback,
                                            void* context) {
    if (fn_.registerNotification == nullptr) {
        return kMissing;
    }
    auto registration = std::make_unique<winwlan::Registration>();
    registration->callback = callback;
    registration->context = context;
    // Taken before the move. The record is on the heap, so this address stays valid when the
    // vector grows or is swapped.
    winwlan::Registration* const raw = registration.get();
    {
        // Kept before the call: the service may call back before the call returns.
        std::lock_guard<std::mutex> guard(lock_);
        registrations_[clientHandle].push_back(std::move(registration));
    }
    // Without a callback, or with source 0 (NONE), the service gets null for both function and
    // context.
    const bool withCallback = callback != nullptr && source != WLAN_NOTIFICATION_SOURCE_NONE;
    return fn_.registerNotification(clientHandle, source, ignoreDuplicate ? TRUE : FALSE,
                                    withCallback ? &winwlan::DeliverNotification : nullptr,
                                    withCallback ? raw : nullptr, nullptr, nullptr);
}

Win32Error WinWlanApi::HostedNetworkInitSettings(wlan::HANDLE clientHandle) {
    if (fn_.initSettings == nullptr) {
        return kMissing;
    }
    return fn_.initSettings(clientHandle, nullptr, nullptr);
}

Win32Error WinWlanApi::HostedNetworkQueryProperty(wlan::HANDLE clientHandle,
                                                  wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                  std::uint32_t* dataSize, void** data,
                                                  wlan::WLAN_OPCODE_VALUE_TYPE* valueType) {
    if (fn_.queryProperty == nullptr) {
        return kMissing;
    }
    DWORD size = 0;
    PVOID buffer = nullptr;
    // Starts as invalid, so a call that leaves the type unset does not look like query_only, which
    // is 0.
    winwlan::WLAN_OPCODE_VALUE_TYPE type = wlan::wlan_opcode_value_type_invalid;
    const DWORD result = fn_.queryProperty(clientHandle, opCode, &size, &buffer, &type, nullptr);
    if (dataSize != nullptr) {
        *dataSize = size;
    }
    // The buffer goes to the caller, who then owns it; if the caller passed no place for it, it is
    // freed here, as nobody else could.
    if (data != nullptr) {
        *data = buffer;
    } else if (buffer != nullptr && fn_.freeMemory != nullptr) {
        fn_.freeMemory(buffer);
    }
    if (valueType != nullptr) {
        *valueType = type;
    }
    return result;
}

Win32Error WinWlanApi::HostedNetworkSetProperty(wlan::HANDLE clientHandle,
                                                wlan::WLAN_HOSTED_NETWORK_OPCODE opCode,
                                                std::uint32_t dataSize, const void* data) {
    if (fn_.setProperty == nullptr) {
        return kMissing;
    }
    // The service only reads the settings; its declaration lacks the const.
    return fn_.setProperty(clientHandle, opCode, dataSize, const_cast<void*>(data), nullptr,
                           nullptr);
}

Win32Error WinWlanApi::HostedNetworkQueryStatus(wlan::HANDLE clientHandle,
                                                wlan::WLAN_HOSTED_NETWORK_STATUS** status) {
    if (fn_.queryStatus == nullptr) {
        return kMissing;
    }
    // The reply is one block with the peers inline: with 3 peers it takes 40 + 3 * 12 = 76 bytes,
    // and a single FreeMemory releases it all.
    winwlan::WLAN_HOSTED_NETWORK_STATUS* reply = nullptr;
    const DWORD result = fn_.queryStatus(clientHandle, &reply, nullptr);
    if (status != nullptr) {
        // Same layout (checked in hosted_network_decls.h): the service's buffer goes on as is.
        *status = reinterpret_cast<wlan::WLAN_HOSTED_NETWORK_STATUS*>(reply);
    } else if (reply != nullptr && fn_.freeMemory != nullptr) {
        fn_.freeMemory(reply);
    }
    return result;
}

// Shared body of the four start and stop methods; the caller picks the table entry, which may be
// null.
Win32Error WinWlanApi::Control(winwlan::PFN_WlanHostedNetworkControl function,
                               wlan::HANDLE clientHandle) {
    if (function == nullptr) {
        return kMissing;
    }
    return function(clientHandle, nullptr, nullptr);
}

Win32Error WinWlanApi::HostedNetworkStartUsing(wlan::HANDLE clientHandle) {
    return Control(fn_.startUsing, clientHandle);
}

Win32Error WinWlanApi::HostedNetworkStopUsing(wlan::HANDLE clientHandle) {
    return Control(fn_.stopUsing, clientHandle);
}

Win32Error WinWlanApi::HostedNetworkForceStart(wlan::HANDLE clientHandle) {
    return Control(fn_.forceStart, clientHandle);
}

Win32Error WinWlanApi::HostedNetworkForceStop(wlan::HANDLE clientHandle) {
    return Control(fn_.forceStop, clientHandle);
}

Win32Error WinWlanApi::HostedNetworkQuerySecondaryKey(wlan::HANDLE clientHandle,
                                                      std::uint32_t* keyLength,
                                                      std::uint8_t** keyData, bool* isPassPhrase,
                                                      bool* persistent) {
    if (fn_.querySecondaryKey == nullptr) {
        return kMissing;
    }
    // These defaults reach the caller if the service sets nothing: length 0, null data and both
    // flags false. The length is passed on unadjusted, so a passphrase of 8 characters counts as 9
    // with its NUL.
    DWORD length = 0;
    PUCHAR bytes = nullptr;
    BOOL passPhrase = FALSE;
    BOOL keep = FALSE;
    const DWORD result =
        fn_.querySecondaryKey(clientHandle, &length, &bytes, &passPhrase, &keep, nullptr, nullptr);
    if (keyLength != nullptr) {
        *keyLength = length;
    }
    if (keyData != nullptr) {
        *keyData = bytes;
    } else if (bytes != nullptr && fn_.freeMemory != nullptr) {
        fn_.freeMemory(bytes);
    }
    // BOOL is an int in which any nonzero value means true, hence the comparison with FALSE.
    if (isPassPhrase != nullptr) {
        *isPassPhrase = passPhrase != FALSE;
    }
    if (persistent != nullptr) {
        *persistent = keep != FALSE;
    }
    return result;
}

Win32Error WinWlanApi::HostedNetworkSetSecondaryKey(wlan::HANDLE clientHandle,
                                                    std::uint32_t keyLength,
                                                    const std::uint8_t* keyData, bool isPassPhrase,
                                                    bool persistent) {
    if (fn_.setSecondaryKey == nullptr) {
        return kMissing;
    }
    // The service only reads the key; its declaration lacks the const.
    return fn_.setSecondaryKey(clientHandle, keyLength, const_cast<PUCHAR>(keyData),
                               isPassPhrase ? TRUE : FALSE, persistent ? TRUE : FALSE, nullptr,
                               nullptr);
}

void* WinWlanApi::AllocateMemory(std::uint32_t size) {
    if (fn_.allocateMemory == nullptr) {
        // Null alone carries no reason, so the error is stored where LastError() will read it.
        SetLastError(kMissing);
        return nullptr;
    }
    return fn_.allocateMemory(size);
}

void WinWlanApi::FreeMemory(void* memory) {
    if (memory != nullptr && fn_.freeMemory != nullptr) {
        fn_.freeMemory(memory);
    }
}

// The value belongs to the calling thread and later Windows calls may overwrite it, so read it
// directly after the failed AllocateMemory.
Win32Error WinWlanApi::LastError() {
    return GetLastError();
}
