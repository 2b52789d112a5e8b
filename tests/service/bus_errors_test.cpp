#include "service/api/bus_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "service/api/bus_names.h"

namespace qm::bus {
namespace {

// Every code with a name of its own goes out under that name and comes back as the same code,
// whether it travels as a Win32 code or as an HRESULT made from it.
TEST(BusErrors, NamedCodesRoundTrip) {
    struct Case {
        Win32Error code;
        const char* name;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, kErrorNotAuthorized},
        {ERROR_INVALID_STATE, kErrorInvalidState},
        {ERROR_INVALID_PARAMETER, kErrorInvalidParameter},
        {ERROR_BAD_CONFIGURATION, kErrorBadConfiguration},
        {ERROR_NOT_FOUND, kErrorUnknownConnection},
    };
    for (const Case& c : cases) {
        const BusError fromCode = ErrorFromWin32(c.code, "what failed");
        EXPECT_EQ(fromCode.name, c.name) << c.code;
        EXPECT_EQ(fromCode.message, "what failed") << c.code;
        EXPECT_EQ(Win32FromError(fromCode.name, fromCode.message), c.code);

        const HRESULT hr = HRESULT_FROM_WIN32(c.code);
        const BusError fromHr = ErrorFromHResult(hr, "what failed");
        EXPECT_EQ(fromHr.name, c.name) << c.code;
        EXPECT_EQ(HResultFromError(fromHr.name, fromHr.message), hr) << c.code;
        EXPECT_EQ(ErrorText(fromHr.name, fromHr.message), "what failed");
    }
}

// Codes without a name go as Failed with the code in front of the words, and come back whole.
TEST(BusErrors, OtherCodesGoAsFailedWithTheCodeInFront) {
    struct Case {
        bool isHResult;
        std::uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {false, ERROR_GEN_FAILURE, "0x0000001F hostapd did not start"},
        {false, ERROR_FILE_NOT_FOUND, "0x00000002 hostapd did not start"},
        {false, 0x12345678u, "0x12345678 hostapd did not start"},
        {true, 0x80004005u, "0x80004005 hostapd did not start"},  // E_FAIL
        {true, 0x800401F0u, "0x800401F0 hostapd did not start"},  // not initialised
        {true, 0x8007001Fu, "0x8007001F hostapd did not start"},  // a Win32 code
        {true, 0x00000001u, "0x00000001 hostapd did not start"},  // S_FALSE as given
    };
    for (const Case& c : cases) {
        const BusError e =
            c.isHResult ? ErrorFromHResult(static_cast<HRESULT>(c.value), "hostapd did not start")
                        : ErrorFromWin32(c.value, "hostapd did not start");
        EXPECT_EQ(e.name, kErrorFailed) << c.message;
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(ErrorText(e.name, e.message), "hostapd did not start");
        if (c.isHResult && (c.value & 0x80000000u) != 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(HResultFromError(e.name, e.message)), c.value);
        } else if (!c.isHResult) {
            EXPECT_EQ(Win32FromError(e.name, e.message), c.value);
            EXPECT_EQ(HResultFromError(e.name, e.message), HRESULT_FROM_WIN32(c.value));
        }
    }
    // An HRESULT of a Win32 code read as a Win32 code gives that code back.
    const BusError wrapped = ErrorFromHResult(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), "x");
    EXPECT_EQ(Win32FromError(wrapped.name, wrapped.message), ERROR_GEN_FAILURE);
}

// The bus's own errors and anything unreadable still give a failure code, never success.
TEST(BusErrors, ForeignAndMalformedErrorsGiveAFailureCode) {
    struct Case {
        const char* name;
        const char* message;
        Win32Error code;
    };
    const Case cases[] = {
        {"org.freedesktop.DBus.Error.ServiceUnknown", "no such name", ERROR_SERVICE_NOT_ACTIVE},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", "", ERROR_SERVICE_NOT_ACTIVE},
        {"org.freedesktop.DBus.Error.AccessDenied", "policy", ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.InvalidArgs", "bad", ERROR_INVALID_PARAMETER},
        {"org.freedesktop.DBus.Error.NoReply", "", kErrorTimeout},
        {"org.freedesktop.DBus.Error.UnknownMethod", "", ERROR_GEN_FAILURE},
        {kErrorFailed, "no code here", ERROR_GEN_FAILURE},
        {kErrorFailed, "0x0000001", ERROR_GEN_FAILURE},         // too short
        {kErrorFailed, "0x0000001Gx", ERROR_GEN_FAILURE},       // not hex
        {kErrorFailed, "0x0000000A9 text", ERROR_GEN_FAILURE},  // no space after 8 digits
        {kErrorFailed, "0x00000000 zero", ERROR_GEN_FAILURE},   // success is no failure
        {kErrorFailed, "0x0000000a", 10},                       // lower-case hex, no text
        {"", "", ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Win32FromError(c.name, c.message), c.code) << c.name << " " << c.message;
        EXPECT_TRUE(FAILED(HResultFromError(c.name, c.message))) << c.name << " " << c.message;
    }
    EXPECT_EQ(ErrorText(kErrorFailed, "no code here"), "no code here");
    EXPECT_EQ(ErrorText(kErrorFailed, "0x0000000a"), "");
    EXPECT_EQ(ErrorText(kErrorNotAuthorized, "0x00000005 kept"), "0x00000005 kept");
}

}  // namespace
}  // namespace qm::bus
