#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A program started with its standard output and error going to files of its own, and its
// standard input from /dev/null. Spawned, never forked: a fork of a test process whose GL
// driver has started its threads would have the driver's state but none of the threads.
class ChildProcess {
  public:
    // environment: NAME=value entries that replace or add to the test's own.
    explicit ChildProcess(const std::string& path,
                          const std::vector<std::string>& environment = {});
    // arguments: what follows the program's name on its command line.
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);
    // Kills it if it still runs, and removes the two files.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // -1 when it could not be started.
    pid_t pid() const { return id; }
    // Exit status, or -1 when it did not end in time (it is then killed), -2 when it was
    // killed by a signal; describeExit() then names the signal.
    int waitForExit(double seconds);
    // How it ended, for failure messages: "exited with status 1", "killed by SIGPIPE
    // (Broken pipe)", "did not end in time and was killed", "not waited for", ...
    std::string describeExit() const;
    bool running();
    std::string stdoutText() const;
    std::string stderrText() const;
    // Waits until standard error holds the line.
    bool waitForStderrLine(const std::string& line, double seconds) const;

  private:
    pid_t id = -1;
    bool reaped = false;
    // The wait status of the ending waitForExit saw, when it saw one.
    int waitStatus = 0;
    bool timedOut = false;
    std::string outPath;
    std::string errPath;
};
