#pragma once

// Window modes for ofSetupOpenGL.
constexpr int OF_WINDOW = 0;
constexpr int OF_FULLSCREEN = 1;

// Key codes as keyPressed and keyReleased receive them: characters as their codes, and the
// window system's special keys (arrows, function keys) after the 256 character codes.
constexpr int OF_KEY_ESC = 27;
constexpr int OF_KEY_SPECIAL_OFFSET = 256;

// Modifier bits that backends report with a key.
constexpr int OF_KEY_MOD_SHIFT = 1;
constexpr int OF_KEY_MOD_CTRL = 2;
constexpr int OF_KEY_MOD_ALT = 4;
