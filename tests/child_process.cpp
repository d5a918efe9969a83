/*
 * Starts a program with posix_spawn, sends its output to two files and follows it until it ends.
 * The constructor prepares the argument and environment arrays and leaves id at -1 if the spawn
 * fails. waitForExit and running both poll with waitpid, and whichever sees the end records it in
 * reaped and waitStatus, from which describeExit builds its text. The output files can be read at
 * any time until the destructor removes them.
 */
#include "child_process.h"

#include "nap.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// In the test's working folder (its build folder), named apart from every other test
// process that CTest runs at the same time.
std::string outputPath(const char* stream) {
    // Atomic: tests may start children from several threads.
    static std::atomic<int> serial{0};
    std::ostringstream name;
    // The pid separates test processes and the serial separates calls, so one child's two files
    // differ in number too: child-4120-0-stdout.txt, then child-4120-1-stderr.txt.
    name << "child-" << getpid() << "-" << serial++ << "-" << stream << ".txt";
    return name.str();
}

// A file that is missing or empty gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test's environment with the overlay's entries in place of those of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& overlay) {
    std::vector<std::string> variables = overlay;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an overlay entry PATH=/x replaces PATH=... but leaves
        // PATHS=... alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : overlay) {
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            variables.push_back(entry);
        }
    }
    return variables;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged. The closing null marks the end of the array, as argv and envp require.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& environment)
    : ChildProcess(path, {}, environment) {}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment)
    : outPath(outputPath("stdout")), errPath(outputPath("stderr")) {
    std::vector<std::string> variables = environmentWith(environment);
    std::vector<char*> envp = pointersTo(variables);
    // By convention argv[0] is the program itself, so the caller's arguments start at argv[1].
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersTo(words);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // These opens happen in the child, so the test's own descriptors stay as they are.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&id, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        // After a failure the pid is unspecified. The fixed -1 is what the other methods test for,
        // and it must never reach kill, where -1 means every process that may be signalled.
        id = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (id > 0 && !reaped) {
        kill(id, SIGKILL);
        waitpid(id, nullptr, 0);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

int ChildProcess::waitForExit(double seconds) {
    if (id <= 0) {
        return -1;
    }
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (Clock::now() < end) {
        // WNOHANG returns 0 while the child still runs, which keeps the deadline in force. With
        // seconds at 0 the loop is never entered and the child is killed straight away.
        const pid_t done = waitpid(id, &status, WNOHANG);
        if (done == id) {
            reaped = true;
            waitStatus = status;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        nap();
    }
    kill(id, SIGKILL);
    waitpid(id, nullptr, 0);
    reaped = true;
    // The status of this forced end is not kept; the flag tells describeExit what happened.
    timedOut = true;
    return -1;
}

std::string ChildProcess::describeExit() const {
    if (id <= 0) {
        return "not started";
    }
    // Tested before the wait status, which is still 0 after a timeout and would read as a normal
    // exit with status 0.
    if (timedOut) {
        return "did not end in time and was killed";
    }
    if (!reaped) {
        return "not waited for";
    }
    if (WIFEXITED(waitStatus)) {
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    }
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // Both lookups return null for an unknown signal, hence the fallback to its number. Signal
        // 9 gives "killed by SIGKILL (Killed)".
        const char* abbreviation = sigabbrev_np(signal);
        const char* description = sigdescr_np(signal);
        return "killed by " +
               (abbreviation != nullptr ? "SIG" + std::string(abbreviation)
                                        : "signal " + std::to_string(signal)) +
               (description != nullptr ? " (" + std::string(description) + ")" : "") +
               (WCOREDUMP(waitStatus) ? ", core dumped" : "");
    }
    return "ended with wait status " + std::to_string(waitStatus);
}

bool ChildProcess::running() {
    if (id <= 0 || reaped) {
        return false;
    }
    int status = 0;
    // This call reaps a child that has ended, and its status can be collected only once, so it is
    // stored for describeExit.
    if (waitpid(id, &status, WNOHANG) == id) {
        reaped = true;
        waitStatus = status;
        return false;
    }
    return true;
}

std::string ChildProcess::stdoutText() const {
    return readAll(outPath);
}

std::string ChildProcess::stderrText() const {
    return readAll(errPath);
}

bool ChildProcess::waitForStderrLine(const std::string& line, double seconds) const {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // The file is read afresh from its start on each turn, and a line must match in full, not
        // just contain the text.
        std::istringstream lines(stderrText());
        for (std::string l; std::getline(lines, l);) {
            if (l == line) {
                return true;
            }
        }
        nap();
    }
    return false;
}
