// The window as another user than root against the service's stand-in (the API the service
// speaks, with three clients that join after each start): the same checks as against
// quillmoord, service_window_check run as nobody on a private bus the test makes as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/ctl/run_program.h"
#include "tests/remote/private_bus.h"

namespace {

struct StandInCase {
    bool refuse;        // the stand-in refuses every change, as polkit would
    const char* check;  // the window check to run
};

class ServiceWindowStandInTest : public ::testing::TestWithParam<StandInCase> {};

TEST_P(ServiceWindowStandInTest, TheWindowRunsAsNobody) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the window is run as nobody";
    }
    qm::testing::PrivateSystemBus bus;
    ASSERT_TRUE(bus.Ready());
    ASSERT_EQ(::chmod(bus.Folder().c_str(), 0755), 0);  // nobody reaches the bus's socket
    auto service =
        qm::testing::MockService::StandIn(bus.Folder(), QM_STAND_IN_TEMPLATE, "{\"joins\": 3}");
    ASSERT_TRUE(service->Ready());
    ASSERT_TRUE(service->CallHook("org.quillmoor.Test", "SetRefuse", "b", GetParam().refuse));

    // A home of its own for the window's user (the toolkit's caches and runtime files).
    const std::string home = bus.Folder() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    ::setenv("TMPDIR", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const qm::testing::ProgramResult r = qm::testing::RunProgram(
        {QM_WINDOW_CHECK_PATH, std::string("--gtest_filter=") + GetParam().check}, "",
        /*asNobody=*/true);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, ServiceWindowStandInTest,
    ::testing::Values(StandInCase{false, "ServiceWindow.AnAllowedUserStartsAndSeesEachClientOnce"},
                      StandInCase{true, "ServiceWindow.ARefusedUserGetsTheAdministratorMessage"}));

}  // namespace
