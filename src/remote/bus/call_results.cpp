/*
 * Translates the service client's error kinds into Win32 codes, and those into HRESULTs, so that
 * callers need only the Windows vocabulary.
 */
#include "remote/bus/call_results.h"

namespace qm::remote {

Win32Error Win32FromError(const client::ServiceError& error) {
    using client::ErrorKind;
    switch (error.kind) {
        case ErrorKind::kNone:
            return ERROR_SUCCESS;
        case ErrorKind::kNotAuthorized:
            return ERROR_ACCESS_DENIED;
        case ErrorKind::kInvalidArgument:
            return ERROR_INVALID_PARAMETER;
        // Both are reported as a wrong state, so the code alone does not tell a caller which one
        // it was.
        case ErrorKind::kBusy:
        case ErrorKind::kNoRadio:
            return ERROR_INVALID_STATE;
        case ErrorKind::kRadioBlocked:
            return ERROR_NOT_READY;
        case ErrorKind::kRegulatoryRefused:
            return ERROR_NOT_SUPPORTED;
        case ErrorKind::kNotFound:
            return ERROR_NOT_FOUND;
        case ErrorKind::kServiceMissing:
            return ERROR_SERVICE_NOT_ACTIVE;
        case ErrorKind::kNoAnswer:
            return kErrorTimeout;
        case ErrorKind::kFailed:
        case ErrorKind::kBadReply:
            break;
    }
    return ERROR_GEN_FAILURE;
}

// For example, kNotAuthorized becomes ERROR_ACCESS_DENIED (5) and then 0x80070005, which is
// E_ACCESSDENIED.
HRESULT HResultFromError(const client::ServiceError& error) {
    return error.Ok() ? S_OK : HRESULT_FROM_WIN32(Win32FromError(error));
}

}  // namespace qm::remote
