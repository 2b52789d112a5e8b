/*
 * Loads combase.dll and fills a table with the seven entry points declared in CombaseFunctions.
 * The outcome is kept in result_ and not thrown, so construction also works on a system without
 * the DLL, and the caller checks Result() before using Functions().
 */
#include "platform/win/tethering/combase_functions.h"

#include "platform/win/common/proc_address.h"

namespace winrt_abi {

Combase::Combase() : module_(winplat::LoadSystemLibrary(L"combase.dll")) {
    if (module_ == nullptr) {
        // Read at once, before another call can change it. A missing module, error 126, becomes
        // 0x8007007E, and the table stays all null.
        result_ = HRESULT_FROM_WIN32(GetLastError());
        return;
    }
    using winplat::ProcAddress;
    auto& f = functions_;
    f.roInitialize = ProcAddress<decltype(f.roInitialize)>(module_, "RoInitialize");
    f.roUninitialize = ProcAddress<decltype(f.roUninitialize)>(module_, "RoUninitialize");
    f.roGetActivationFactory =
        ProcAddress<decltype(f.roGetActivationFactory)>(module_, "RoGetActivationFactory");
    f.roActivateInstance =
        ProcAddress<decltype(f.roActivateInstance)>(module_, "RoActivateInstance");
    f.windowsCreateString =
        ProcAddress<decltype(f.windowsCreateString)>(module_, "WindowsCreateString");
    f.windowsDeleteString =
        ProcAddress<decltype(f.windowsDeleteString)>(module_, "WindowsDeleteString");
    f.windowsGetStringRawBuffer =
        ProcAddress<decltype(f.windowsGetStringRawBuffer)>(module_, "WindowsGetStringRawBuffer");
    // One missing function fails the whole set, but the module stays loaded until the destructor.
    if (!f.Complete()) {
        result_ = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
}

Combase::~Combase() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

}  // namespace winrt_abi
