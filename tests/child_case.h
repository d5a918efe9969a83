#pragma once

#include "child_process.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Part of a test that needs a process of its own: it ends the process, or caps what the
// process may use. Registered under a name at start-up; the tests' main (test_main.cpp) runs
// it alone, outside GoogleTest, when the program is started with --child-case=NAME. The test
// starts it and checks its exit status, standard output and error.
class ChildCase {
  public:
    // The body's result is the process's exit status, for a body that returns at all.
    using Body = int (*)(const std::vector<std::string>& arguments);
    ChildCase(const char* name, Body body);
    ChildCase(const ChildCase&) = delete;
    ChildCase& operator=(const ChildCase&) = delete;

    // A fresh copy of this test program, running only this case with these arguments.
    ChildProcess start(const std::vector<std::string>& arguments = {}) const;

  private:
    std::string name;
};

// For the tests' main: the exit status of the case the command line names, if it names one.
std::optional<int> runChildCaseIfAsked(int argc, char** argv);

// The address space this process maps now, as its limit counts it.
size_t addressSpaceInUse();
// Caps this process's address space at what it maps now plus spareBytes, for the rest of its
// life: meant for a child case. False when the limit could not be set.
bool limitAddressSpace(size_t spareBytes);
// Takes that cap away again: the address space may grow to the hard limit.
bool liftAddressSpaceLimit();
