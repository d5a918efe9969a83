#pragma once

#include <string>

// Decimal text: a leading minus for negatives, no padding.
std::string ofToString(int value);

// Whether a space-separated extension list, as GL and GLX give them, names this extension
// as a whole word. False for a null list.
bool ofHasExtension(const char* list, const char* name);
