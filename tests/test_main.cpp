// The main of every test program that links test_support: GoogleTest, unless the command line
// names a child case, which then runs alone.
#include "child_case.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (const std::optional<int> status = runChildCaseIfAsked(argc, argv)) {
        return *status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
