// Runs a test binary inside a fresh network namespace of its own, so tests can add
// interfaces, addresses and rules without touching the machine. Needs root; without it the
// tests that need the namespace skip with a message.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"

namespace qm::lnx::testing {

inline bool& InPrivateNetns() {
    static bool inside = false;
    return inside;
}

class PrivateNetnsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0) {
            InPrivateNetns() = true;
            RunTool({FindSystemTool("ip"), "link", "set", "lo", "up"});
        }
    }
};

// Runs `ip` with the arguments; fails the test when it does not succeed.
inline void Ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {FindSystemTool("ip")};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult r = RunTool(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

#define QM_REQUIRE_PRIVATE_NETNS()                                                          \
    do {                                                                                    \
        if (!::qm::lnx::testing::InPrivateNetns()) {                                        \
            GTEST_SKIP() << "needs root to make a private network namespace (run as root)"; \
        }                                                                                   \
    } while (0)

}  // namespace qm::lnx::testing
