#pragma once

#include <string>

// Decimal text: a leading minus for negatives, no padding.
std::string ofToString(int value);
