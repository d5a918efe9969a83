// How a child's ending is told: its status, or the signal that ended it, by name.
#include "child_case.h"
#include "child_process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Ends by the signal its one argument names, or with status 3 when there is none.
const ChildCase endBySignal("end-by-signal", [](const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        std::signal(std::stoi(arguments[0]), SIG_DFL);
        std::raise(std::stoi(arguments[0]));
    }
    return 3;
});

TEST(ChildProcessTest, DescribesAnExitByStatusAndAnEndBySignalByName) {
    const struct {
        std::vector<std::string> arguments;
        int returned;
        const char* description;
    } cases[] = {
        {{}, 3, "exited with status 3"},
        {{std::to_string(SIGPIPE)}, -2, "killed by SIGPIPE (Broken pipe)"},
        {{std::to_string(SIGTERM)}, -2, "killed by SIGTERM (Terminated)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ChildProcess child = endBySignal.start(c.arguments);
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(child.describeExit(), "not waited for");
        EXPECT_EQ(child.waitForExit(60.0), c.returned);
        EXPECT_EQ(child.describeExit(), c.description);
    }
}

} // namespace
