// Result codes: 32-bit HRESULTs and the Win32 error codes the program produces or meets,
// with the same numeric values on every OS. On Windows, <windows.h> already defines most of
// these as macros; platform code includes it before this header and ours then step aside.
#pragma once

#include <cstdint>

#if defined(_WIN32)
typedef long HRESULT;  // same type as the Windows headers' typedef
#else
typedef std::int32_t HRESULT;
#endif
typedef std::uint32_t Win32Error;

#define QM_HR(v) static_cast<HRESULT>(static_cast<std::uint32_t>(v))

#ifndef S_OK
#define S_OK QM_HR(0x00000000)
#endif
#ifndef S_FALSE
#define S_FALSE QM_HR(0x00000001)
#endif
#ifndef E_FAIL
#define E_FAIL QM_HR(0x80004005)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED QM_HR(0x8000FFFF)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL QM_HR(0x80004001)
#endif
#ifndef E_POINTER
#define E_POINTER QM_HR(0x80004003)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE QM_HR(0x80004002)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY QM_HR(0x8007000E)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG QM_HR(0x80070057)
#endif
#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG QM_HR(0x80040154)
#endif
#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE QM_HR(0x80010106)
#endif
#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
#define STRSAFE_E_INSUFFICIENT_BUFFER QM_HR(0x8007007A)
#endif
#ifndef STRSAFE_E_INVALID_PARAMETER
#define STRSAFE_E_INVALID_PARAMETER QM_HR(0x80070057)
#endif

// Win32 error codes.
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0UL
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2UL
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5UL
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6UL
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8UL
#endif
#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11UL
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13UL
#endif
#ifndef ERROR_OUTOFMEMORY
#define ERROR_OUTOFMEMORY 14UL
#endif
#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21UL
#endif
#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24UL
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50UL
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87UL
#endif
#ifndef ERROR_CALL_NOT_IMPLEMENTED
#define ERROR_CALL_NOT_IMPLEMENTED 120UL
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122UL
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126UL
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127UL
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234UL
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113UL
#endif
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004UL
#endif
#ifndef ERROR_SERVICE_NOT_ACTIVE
#define ERROR_SERVICE_NOT_ACTIVE 1062UL
#endif
#ifndef ERROR_INTERNAL_ERROR
#define ERROR_INTERNAL_ERROR 1359UL
#endif
#ifndef ERROR_BAD_CONFIGURATION
#define ERROR_BAD_CONFIGURATION 1610UL
#endif
#ifndef ERROR_INVALID_STATE
#define ERROR_INVALID_STATE 5023UL
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31UL
#endif
#ifndef ERROR_BUSY
#define ERROR_BUSY 170UL
#endif
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168UL
#endif

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif

namespace qm {

// The standard rule: a positive code c becomes (c AND 0xFFFF) OR 0x80070000;
// zero and negative values pass unchanged.
constexpr HRESULT HResultFromWin32(std::int64_t code) noexcept {
    if (static_cast<std::int32_t>(code) <= 0) {
        return static_cast<HRESULT>(static_cast<std::int32_t>(code));
    }
    return static_cast<HRESULT>((static_cast<std::uint32_t>(code) & 0x0000FFFFu) | 0x80070000u);
}

}  // namespace qm

#ifndef HRESULT_FROM_WIN32
#define HRESULT_FROM_WIN32(x) (::qm::HResultFromWin32(static_cast<std::int64_t>(x)))
#endif

// 0x8007139F: the hosted network manager is not initialised, or the hosted network is not active.
#define QM_E_INVALID_STATE QM_HR(0x8007139F)

static_assert(qm::HResultFromWin32(ERROR_INVALID_STATE) == QM_HR(0x8007139F));
static_assert(qm::HResultFromWin32(ERROR_BAD_LENGTH) == QM_HR(0x80070018));
static_assert(qm::HResultFromWin32(ERROR_INVALID_PARAMETER) == E_INVALIDARG);
static_assert(qm::HResultFromWin32(0) == S_OK);
