#include "ofUtils.h"

std::string ofToString(int value) {
    return std::to_string(value);
}
