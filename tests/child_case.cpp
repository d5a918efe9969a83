/*
 * Runs a test body in a fresh copy of the test program. Constructing a case records its body under
 * its name, and start launches this same executable with that name as the first argument. In the
 * copy, runChildCaseIfAsked looks the name up and calls the body, so registration must come before
 * it. The remaining functions measure and cap address space through the soft limit.
 */
#include "child_case.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr char flag[] = "--child-case=";
// Set in every child case's environment: a child that runs GoogleTest instead of its case,
// which a program linked with GTest::gtest_main would do, must not start children in turn.
constexpr char marker[] = "SKETCH_CHILD_CASE";

// A function's static, so that cases registered from other files at start-up find it built.
std::map<std::string, ChildCase::Body>& registry() {
    static std::map<std::string, ChildCase::Body> cases;
    return cases;
}

} // namespace

size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    // The first field of statm counts pages: 1000 pages of 4096 bytes give 4096000.
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

ChildCase::ChildCase(const char* name, Body body) : name(name) {
    // emplace keeps the earlier entry and reports false for a duplicate name, which ends the
    // program.
    if (!registry().emplace(name, body).second) {
        std::fprintf(stderr, "two child cases named %s\n", name);
        std::abort();
    }
}

ChildProcess ChildCase::start(const std::vector<std::string>& arguments) const {
    if (std::getenv(marker) != nullptr) {
        std::fprintf(stderr,
                     "child case %s started from a child case: this program runs "
                     "GoogleTest's main instead of test_support's\n",
                     name.c_str());
        std::_Exit(2);
    }
    std::vector<std::string> words = {flag + name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The link's target is the running executable, whatever argv[0] or the working folder is.
    return ChildProcess(std::filesystem::read_symlink("/proc/self/exe").string(), words,
                        {std::string(marker) + "=" + name});
}

std::optional<int> runChildCaseIfAsked(int argc, char** argv) {
    // sizeof counts the closing NUL, so 13 characters are compared, and only in argv[1].
    if (argc < 2 || std::strncmp(argv[1], flag, sizeof flag - 1) != 0) {
        return std::nullopt;
    }
    const std::string name = argv[1] + sizeof flag - 1;
    const auto found = registry().find(name);
    if (found == registry().end()) {
        std::fprintf(stderr, "no child case named %s\n", name.c_str());
        return 2;
    }
    return found->second(std::vector<std::string>(argv + 2, argv + argc));
}

bool limitAddressSpace(size_t spareBytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    // Only the soft limit changes. Keeping rlim_max as it was is what lets liftAddressSpaceLimit
    // raise the cap again.
    limit.rlim_cur = addressSpaceInUse() + spareBytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool liftAddressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
