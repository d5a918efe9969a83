/*
 * Points descriptor 1 at a temporary file until finish or the destructor calls restore, which does
 * its work once.
 */
#include "captured_stdout.h"

#include <gtest/gtest.h>
#include <unistd.h>

CapturedStdout::CapturedStdout() {
    // Text already buffered must go to the old output, not into the capture.
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    file = std::tmpfile();
    if (saved >= 0 && file != nullptr) {
        capturing = dup2(fileno(file), STDOUT_FILENO) >= 0;
    }
    if (!capturing) {
        ADD_FAILURE() << "cannot redirect standard output";
    }
}

CapturedStdout::~CapturedStdout() {
    restore();
    if (file != nullptr) {
        std::fclose(file);
    }
}

std::string CapturedStdout::finish() {
    restore();
    std::string text;
    if (file == nullptr) {
        return text;
    }
    // The duplicated descriptor shares its offset with the file, so reading would otherwise start
    // where the writes ended.
    std::rewind(file);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

void CapturedStdout::restore() {
    if (saved < 0) {
        return;
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    saved = -1;
}
