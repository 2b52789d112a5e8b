// The window as another user than root against quillmoord --simulate: the lab (a bus that
// denies by default with our policy, polkit stood in, the daemon) is made here as root, and
// service_window_check runs the window as nobody inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/ctl/run_program.h"
#include "tests/service/service_lab.h"

namespace {

using qm::service::testing::ServiceLab;

struct LabCase {
    bool polkitAllows;
    const char* check;  // the window check to run
};

class ServiceWindowTest : public ::testing::TestWithParam<LabCase> {};

TEST_P(ServiceWindowTest, TheWindowRunsAsNobody) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the window is run as nobody against root's service";
    }
    const bool allow = GetParam().polkitAllows;
    ServiceLab lab;
    ASSERT_TRUE(lab.Ready());
    ASSERT_TRUE(lab.StartPolkit());
    ASSERT_TRUE(lab.PolkitAllows(allow));
    ASSERT_TRUE(lab.StartDaemon()) << lab.DaemonLog();

    // A home of its own for the window's user (the toolkit's caches and runtime files).
    const std::string home = lab.Folder() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    ::setenv("TMPDIR", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const qm::testing::ProgramResult r = qm::testing::RunProgram(
        {QM_WINDOW_CHECK_PATH, std::string("--gtest_filter=") + GetParam().check}, "",
        /*asNobody=*/true);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << "\n---- quillmoord ----\n" << lab.DaemonLog();
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(
    Polkit, ServiceWindowTest,
    ::testing::Values(LabCase{true, "ServiceWindow.AnAllowedUserStartsAndSeesEachClientOnce"},
                      LabCase{false, "ServiceWindow.ARefusedUserGetsTheAdministratorMessage"}));

}  // namespace
