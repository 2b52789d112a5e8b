// A single-threaded COM apartment for the life of a scope: the shell and other COM clients need
// one on their thread. A thread that already has one joins it; a multithreaded one keeps its own.
#pragma once

#include <windows.h>

#include <objbase.h>

namespace winplat {

class ScopedApartment {
public:
    ScopedApartment()
        : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ScopedApartment() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();  // S_OK and S_FALSE each count once
        }
    }
    ScopedApartment(const ScopedApartment&) = delete;
    ScopedApartment& operator=(const ScopedApartment&) = delete;

    // S_OK, S_FALSE (the thread had one), or the failure (RPC_E_CHANGED_MODE: multithreaded).
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

}  // namespace winplat
