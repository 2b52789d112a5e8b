#include "service/api/bus_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "service/api/bus_names.h"

namespace qm::bus {
namespace {

constexpr ErrorKind kAllKinds[] = {
    ErrorKind::kNotAuthorized, ErrorKind::kInvalidArgument, ErrorKind::kBusy,
    ErrorKind::kRadioBlocked,  ErrorKind::kNoRadio,         ErrorKind::kRegulatoryRefused,
    ErrorKind::kNotFound,      ErrorKind::kFailed,
};

// Each kind has a name of its own in the contract's namespace, and the name gives the kind back.
TEST(BusErrors, EveryKindHasItsOwnNameAndComesBack) {
    std::set<std::string> names;
    for (const ErrorKind kind : kAllKinds) {
        const std::string name = ErrorName(kind);
        EXPECT_EQ(name.rfind("org.quillmoor.Quillmoor2.Error.", 0), 0u) << name;
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        EXPECT_EQ(ErrorKindOf(name), kind) << name;
    }
    // The bus's own refusals read as the nearest kind; anything else is Failed.
    EXPECT_EQ(ErrorKindOf("org.freedesktop.DBus.Error.AccessDenied"), ErrorKind::kNotAuthorized);
    EXPECT_EQ(ErrorKindOf("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
              ErrorKind::kNotAuthorized);
    EXPECT_EQ(ErrorKindOf("org.freedesktop.DBus.Error.InvalidArgs"), ErrorKind::kInvalidArgument);
    EXPECT_EQ(ErrorKindOf("org.freedesktop.DBus.Error.ServiceUnknown"), ErrorKind::kFailed);
    EXPECT_EQ(ErrorKindOf("org.quillmoor.Quillmoor1.Error.InvalidParameter"), ErrorKind::kFailed);
    EXPECT_EQ(ErrorKindOf(""), ErrorKind::kFailed);
}

// The back end's failures: what stops a start (rfkill, no access-point radio, the regulatory
// domain, another program on the interface, a hotspot not allowed) each become their kind,
// whether they come as a Win32 code or inside an HRESULT; anything else is Failed.
TEST(BusErrors, TheBackEndsFailuresBecomeTheirKinds) {
    struct Case {
        Win32Error code;
        ErrorKind kind;
    };
    const Case cases[] = {
        {ERROR_NOT_READY, ErrorKind::kRadioBlocked},
        {ERROR_NOT_SUPPORTED, ErrorKind::kNoRadio},
        {ERROR_BAD_CONFIGURATION, ErrorKind::kRegulatoryRefused},
        {ERROR_BUSY, ErrorKind::kBusy},
        {ERROR_INVALID_STATE, ErrorKind::kBusy},
        {ERROR_NOT_FOUND, ErrorKind::kNotFound},
        {ERROR_ACCESS_DENIED, ErrorKind::kNotAuthorized},
        {ERROR_INVALID_PARAMETER, ErrorKind::kInvalidArgument},
        {ERROR_GEN_FAILURE, ErrorKind::kFailed},
        {ERROR_FILE_NOT_FOUND, ErrorKind::kFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindOfWin32(c.code), c.kind) << c.code;
        EXPECT_EQ(KindOfHResult(HRESULT_FROM_WIN32(c.code)), c.kind) << c.code;
    }
    EXPECT_EQ(KindOfHResult(E_FAIL), ErrorKind::kFailed);
    EXPECT_EQ(KindOfHResult(static_cast<HRESULT>(0x800401F0u)), ErrorKind::kFailed);
}

}  // namespace
}  // namespace qm::bus
