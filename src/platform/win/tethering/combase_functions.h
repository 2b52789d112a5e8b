// The Windows Runtime's entry points, looked up in combase.dll at run time: Windows 7 has no
// Windows Runtime, and the program must still start there. Tests hand the tethering binding
// their own functions (a fake activation factory).
#pragma once

#include <windows.h>

#include <hstring.h>
#include <inspectable.h>

namespace winrt_abi {

enum RoInitType : INT32 { kRoSingleThreaded = 0, kRoMultiThreaded = 1 };

struct CombaseFunctions {
    HRESULT(WINAPI* roInitialize)(RoInitType type) = nullptr;
    void(WINAPI* roUninitialize)() = nullptr;
    HRESULT(WINAPI* roGetActivationFactory)(HSTRING classId, REFIID iid, void** factory) = nullptr;
    HRESULT(WINAPI* roActivateInstance)(HSTRING classId, IInspectable** instance) = nullptr;
    HRESULT(WINAPI* windowsCreateString)(LPCWSTR text, UINT32 length, HSTRING* string) = nullptr;
    HRESULT(WINAPI* windowsDeleteString)(HSTRING string) = nullptr;
    PCWSTR(WINAPI* windowsGetStringRawBuffer)(HSTRING string, UINT32* length) = nullptr;

    bool Complete() const {
        return roInitialize != nullptr && roUninitialize != nullptr &&
               roGetActivationFactory != nullptr && roActivateInstance != nullptr &&
               windowsCreateString != nullptr && windowsDeleteString != nullptr &&
               windowsGetStringRawBuffer != nullptr;
    }
};

// combase.dll from the system folder, kept loaded for the life of the object.
class Combase {
public:
    Combase();
    ~Combase();
    Combase(const Combase&) = delete;
    Combase& operator=(const Combase&) = delete;

    // S_OK when every function was found; else why not (the DLL or a function missing).
    HRESULT Result() const { return result_; }
    const CombaseFunctions& Functions() const { return functions_; }

private:
    HMODULE module_ = nullptr;
    CombaseFunctions functions_;
    HRESULT result_ = S_OK;
};

}  // namespace winrt_abi
