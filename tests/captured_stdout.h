#pragma once

#include <cstdio>
#include <string>

// Standard output redirected into an anonymous file for the life of the object, at the level
// of the file descriptor, so that it catches printf and writes alike. A test failure when it
// cannot redirect, so that an expected silence cannot pass unheard.
class CapturedStdout {
  public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    bool active() const { return capturing; }

    // Puts standard output back and returns what was written meanwhile.
    std::string finish();

  private:
    void restore();

    int saved = -1;
    std::FILE* file = nullptr;
    bool capturing = false;
};
