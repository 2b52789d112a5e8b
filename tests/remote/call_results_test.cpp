// What failed calls mean to the WLAN API's and the sharing objects' callers.
#include "remote/bus/call_results.h"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

struct MappingCase {
    const char* errorName;
    const char* errorMessage;
    Win32Error win32;
    HRESULT hresult;
    bool missing;
};

class CallResultsMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(CallResultsMapping, MapsToTheCodesTheCoreExpects) {
    const MappingCase& c = GetParam();
    const CallOutcome outcome{c.errorName, c.errorMessage};
    EXPECT_EQ(Win32FromOutcome(outcome), c.win32);
    EXPECT_EQ(HResultFromOutcome(outcome), c.hresult);
    EXPECT_EQ(ServiceMissing(outcome), c.missing);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CallResultsMapping,
    ::testing::Values(
        MappingCase{"", "", ERROR_SUCCESS, S_OK, false},
        // A refusal shows the window's administrator message path.
        MappingCase{"org.quillmoor.Quillmoor1.Error.NotAuthorized", "refused", ERROR_ACCESS_DENIED,
                    QM_HR(0x80070005), false},
        MappingCase{"org.freedesktop.DBus.Error.AccessDenied", "policy", ERROR_ACCESS_DENIED,
                    QM_HR(0x80070005), false},
        MappingCase{"org.quillmoor.Quillmoor1.Error.UnknownConnection", "", ERROR_NOT_FOUND,
                    QM_HR(0x80070490), false},
        MappingCase{"org.quillmoor.Quillmoor1.Error.Failed", "0x80040154 not registered",
                    0x80040154u, REGDB_E_CLASSNOTREG, false},
        // Nobody there: the service is not running, whatever the bus's words for it.
        MappingCase{"org.freedesktop.DBus.Error.ServiceUnknown", "", ERROR_SERVICE_NOT_ACTIVE,
                    QM_HR(0x80070426), true},
        MappingCase{"org.freedesktop.DBus.Error.NameHasNoOwner", "", ERROR_SERVICE_NOT_ACTIVE,
                    QM_HR(0x80070426), true},
        MappingCase{"org.freedesktop.DBus.Error.Disconnected", "", ERROR_SERVICE_NOT_ACTIVE,
                    QM_HR(0x80070426), true},
        MappingCase{"org.freedesktop.DBus.Error.NoServer", "", ERROR_SERVICE_NOT_ACTIVE,
                    QM_HR(0x80070426), true},
        MappingCase{"org.freedesktop.DBus.Error.Spawn.ChildExited", "", ERROR_SERVICE_NOT_ACTIVE,
                    QM_HR(0x80070426), true},
        // A call that got no answer in time is no proof that the service is gone.
        MappingCase{"org.freedesktop.DBus.Error.NoReply", "", 1460u, QM_HR(0x800705B4), false}));

TEST(DescribeOutcome, SaysTheServicesReasonWithoutItsCode) {
    EXPECT_EQ(DescribeOutcome(
                  {"org.quillmoor.Quillmoor1.Error.Failed", "0x0000001F hostapd did not start"}),
              "hostapd did not start");
    EXPECT_EQ(DescribeOutcome({"org.quillmoor.Quillmoor1.Error.NotAuthorized",
                               "org.quillmoor.control is needed"}),
              "org.quillmoor.control is needed");
    EXPECT_EQ(DescribeOutcome({"org.freedesktop.DBus.Error.ServiceUnknown", ""}),
              "org.freedesktop.DBus.Error.ServiceUnknown");
}

}  // namespace
}  // namespace qm::remote
