#pragma once

#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT
};

// Messages below the level are dropped; shown ones go to standard output as
// "<prefix><message>\n". The default level is OF_LOG_WARNING.
void ofLog(ofLogLevel level, const char* message);
void ofLog(ofLogLevel level, const std::string& message);
void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();
