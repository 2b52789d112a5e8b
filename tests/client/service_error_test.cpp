// What a failed call means: each error name of the service's API and of the bus as one kind,
// and the sentence a person reads.
#include "client/service_error.h"

#include <gtest/gtest.h>

namespace qm::client {
namespace {

struct NameCase {
    const char* name;
    ErrorKind kind;
};

class ErrorNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ErrorNames, StandForOneKind) {
    const ServiceError error = ErrorOf(CallOutcome{GetParam().name, "words"});
    EXPECT_EQ(error.kind, GetParam().kind);
    EXPECT_EQ(error.Ok(), GetParam().kind == ErrorKind::kNone);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorNames,
    ::testing::Values(
        NameCase{"", ErrorKind::kNone},
        NameCase{"org.quillmoor.Quillmoor2.Error.NotAuthorized", ErrorKind::kNotAuthorized},
        NameCase{"org.quillmoor.Quillmoor2.Error.InvalidArgument", ErrorKind::kInvalidArgument},
        NameCase{"org.quillmoor.Quillmoor2.Error.Busy", ErrorKind::kBusy},
        NameCase{"org.quillmoor.Quillmoor2.Error.RadioBlocked", ErrorKind::kRadioBlocked},
        NameCase{"org.quillmoor.Quillmoor2.Error.NoRadio", ErrorKind::kNoRadio},
        NameCase{"org.quillmoor.Quillmoor2.Error.RegulatoryRefused", ErrorKind::kRegulatoryRefused},
        NameCase{"org.quillmoor.Quillmoor2.Error.NotFound", ErrorKind::kNotFound},
        NameCase{"org.quillmoor.Quillmoor2.Error.Failed", ErrorKind::kFailed},
        // A name of the old API or one added later is a failure, not a success.
        NameCase{"org.quillmoor.Quillmoor1.Error.NotAuthorized", ErrorKind::kFailed},
        NameCase{"org.quillmoor.Quillmoor2.Error.SomethingNew", ErrorKind::kFailed},
        // The bus refuses for the service: still a refusal.
        NameCase{"org.freedesktop.DBus.Error.AccessDenied", ErrorKind::kNotAuthorized},
        NameCase{"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                 ErrorKind::kNotAuthorized},
        // Nobody there, whatever the bus's words for it.
        NameCase{"org.freedesktop.DBus.Error.ServiceUnknown", ErrorKind::kServiceMissing},
        NameCase{"org.freedesktop.DBus.Error.NameHasNoOwner", ErrorKind::kServiceMissing},
        NameCase{"org.freedesktop.DBus.Error.Disconnected", ErrorKind::kServiceMissing},
        NameCase{"org.freedesktop.DBus.Error.Spawn.ChildExited", ErrorKind::kServiceMissing},
        // No answer in time is no proof that the service is gone.
        NameCase{"org.freedesktop.DBus.Error.NoReply", ErrorKind::kNoAnswer},
        NameCase{"org.freedesktop.DBus.Error.UnknownMethod", ErrorKind::kFailed}));

// The link's own failures come as errno names: a lost connection means no service, a reply the
// reader refused means a bad reply.
TEST(ServiceErrors, LocalFailuresHaveTheirKinds) {
    EXPECT_EQ(ErrorOf(CallOutcome::FromErrno(-ECONNRESET)).kind, ErrorKind::kServiceMissing);
    EXPECT_EQ(ErrorOf(CallOutcome::FromErrno(-EBADMSG)).kind, ErrorKind::kBadReply);
    EXPECT_EQ(ErrorOf(CallOutcome::FromErrno(-ETIMEDOUT)).kind, ErrorKind::kNoAnswer);
}

TEST(ServiceErrors, TheSentenceIsTheServicesOrOneForTheKind) {
    EXPECT_EQ(Describe(ErrorOf(
                  {"org.quillmoor.Quillmoor2.Error.RadioBlocked", "Wi-Fi is switched off."})),
              "Wi-Fi is switched off.");
    EXPECT_EQ(Describe(ErrorOf({"org.freedesktop.DBus.Error.ServiceUnknown", ""})),
              "the Quillmoor service is not running");
    EXPECT_EQ(Describe(ErrorOf({"org.example.Odd", ""})), "org.example.Odd");
}

}  // namespace
}  // namespace qm::client
