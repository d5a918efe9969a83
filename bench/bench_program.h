#pragma once

#include "child_process.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// A program of the measured ones, ended with SIGTERM when the case is over (and killed if
// that does not do).
class Program {
  public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : child(arguments.front(), {arguments.begin() + 1, arguments.end()}, environment) {}
    ~Program() {
        if (child.running()) {
            kill(child.pid(), SIGTERM);
            child.waitForExit(5.0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return child.pid() > 0; }
    bool running() { return child.running(); }

    // User and system time of all its threads so far, in seconds; negative once it is gone.
    double cpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(child.pid()) + "/stat");
        std::string line;
        if (!std::getline(in, line)) {
            return -1.0;
        }
        // The name in parentheses may hold spaces; the fields after it do not.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        // After the name: state is field 3, utime 14 and stime 15.
        for (int n = 3; n <= 13; ++n) {
            fields >> field;
        }
        fields >> utime >> stime;
        if (!fields) {
            return -1.0;
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

  private:
    ChildProcess child;
};
