#include "ofLog.h"

#include "ofState.h"

#include <cstdio>

namespace {

const char* prefixOf(ofLogLevel level) {
    switch (level) {
    case OF_LOG_VERBOSE:
        return "OF_VERBOSE: ";
    case OF_LOG_NOTICE:
        return "OF_NOTICE: ";
    case OF_LOG_WARNING:
        return "OF_WARNING: ";
    case OF_LOG_ERROR:
        return "OF_ERROR: ";
    case OF_LOG_FATAL_ERROR:
        return "OF_FATAL_ERROR: ";
    case OF_LOG_SILENT:
        break;
    }
    return nullptr;
}

} // namespace

void ofLog(ofLogLevel level, const char* message) {
    const char* prefix = prefixOf(level);
    if (prefix == nullptr || level < ofKit().logLevel) {
        return;
    }
    // One write per line and a flush, so lines stay whole and in order with other output.
    std::fprintf(stdout, "%s%s\n", prefix, message != nullptr ? message : "");
    // Output nobody reads any more (a closed pipe) is dropped; later lines are still tried.
    if (std::fflush(stdout) != 0) {
        std::clearerr(stdout);
    }
}

void ofLog(ofLogLevel level, const std::string& message) {
    ofLog(level, message.c_str());
}

void ofSetLogLevel(ofLogLevel level) {
    ofKit().logLevel = level;
}

ofLogLevel ofGetLogLevel() {
    return ofKit().logLevel;
}
