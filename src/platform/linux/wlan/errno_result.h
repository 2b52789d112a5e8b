// An errno value as the Win32 error code that the WLAN API returns for it.
#pragma once

#include <cerrno>

#include "util/hresult.h"

namespace qm::lnx {

inline Win32Error Win32FromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case EPERM:
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace qm::lnx
