/*
 * Formats integers as text and finds whole names in space-separated lists.
 */
#include "ofUtils.h"

#include <cstring>

std::string ofToString(int value) {
    return std::to_string(value);
}

bool ofHasExtension(const char* list, const char* name) {
    if (list == nullptr || name == nullptr || *name == '\0') {
        return false;
    }
    const size_t length = std::strlen(name);
    // GL_EXT_texture also matches inside GL_EXT_texture3D; such a hit is passed over and the
    // search resumes one character on.
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}
