// What a failed call means to the WLAN API's and the sharing objects' callers: each kind of
// the service's errors as the Win32 code and HRESULT the window's core expects.
#include "remote/bus/call_results.h"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

using client::ErrorKind;

struct MappingCase {
    ErrorKind kind;
    Win32Error win32;
    HRESULT hresult;
};

class CallResultsMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(CallResultsMapping, MapsToTheCodesTheCoreExpects) {
    const client::ServiceError error{GetParam().kind, "words", "name"};
    EXPECT_EQ(Win32FromError(error), GetParam().win32);
    EXPECT_EQ(HResultFromError(error), GetParam().hresult);
    EXPECT_EQ(ServiceMissing(error), GetParam().kind == ErrorKind::kServiceMissing);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CallResultsMapping,
    ::testing::Values(
        MappingCase{ErrorKind::kNone, ERROR_SUCCESS, S_OK},
        // A refusal shows the window's administrator message.
        MappingCase{ErrorKind::kNotAuthorized, ERROR_ACCESS_DENIED, QM_HR(0x80070005)},
        MappingCase{ErrorKind::kInvalidArgument, ERROR_INVALID_PARAMETER, E_INVALIDARG},
        MappingCase{ErrorKind::kBusy, ERROR_INVALID_STATE, QM_HR(0x8007139F)},
        MappingCase{ErrorKind::kNoRadio, ERROR_INVALID_STATE, QM_HR(0x8007139F)},
        MappingCase{ErrorKind::kRadioBlocked, ERROR_NOT_READY, QM_HR(0x80070015)},
        MappingCase{ErrorKind::kRegulatoryRefused, ERROR_NOT_SUPPORTED, QM_HR(0x80070032)},
        // The sharing objects' "connection gone".
        MappingCase{ErrorKind::kNotFound, ERROR_NOT_FOUND, QM_HR(0x80070490)},
        MappingCase{ErrorKind::kFailed, ERROR_GEN_FAILURE, QM_HR(0x8007001F)},
        MappingCase{ErrorKind::kBadReply, ERROR_GEN_FAILURE, QM_HR(0x8007001F)},
        MappingCase{ErrorKind::kServiceMissing, ERROR_SERVICE_NOT_ACTIVE, QM_HR(0x80070426)},
        // A call that got no answer in time is no proof that the service is gone.
        MappingCase{ErrorKind::kNoAnswer, 1460u, QM_HR(0x800705B4)}));

}  // namespace
}  // namespace qm::remote
