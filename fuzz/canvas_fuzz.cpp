// Fuzz target for the canvas. The input is decoded into a sequence of canvas operations with
// hostile arguments (non-finite and huge floats, colour components far outside 0-255, text
// that is not UTF-8 or is very long, odd and refused sizes), and after every operation the
// export is checked against what must hold whatever the arguments. A broken rule traps, so
// libFuzzer (or the corpus replay) stops on the input that broke it.
//
// Input format, read front to back; reads past the end yield zeros, so any input is valid:
//   operation byte (modulo the number of operations), then its arguments:
//   float: a selector byte picking a special value, 4 raw bytes, or a 16-bit count of
//          quarter pixels; int: a selector byte picking a special value, 4 raw bytes or a byte;
//   text:  a mode byte, then a length and the bytes.
#include "ofAppEglWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxCairo.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kGrey = 90;
// Operations per input: enough for long sequences, bounded so one input stays fast.
constexpr int kMaxSteps = 256;

[[noreturn]] void fail(const char* rule) {
    std::fprintf(stderr, "canvas rule broken: %s\n", rule);
    std::fflush(stderr);
    __builtin_trap();
}

void require(bool holds, const char* rule) {
    if (!holds) {
        fail(rule);
    }
}

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool done() const { return pos >= size; }

    uint8_t byte() { return pos < size ? data[pos++] : 0; }

    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | byte();
        }
        return v;
    }

    float hostileFloat() {
        static const float specials[] = {
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
            std::numeric_limits<float>::min(),
            std::numeric_limits<float>::denorm_min(),
            -0.0f,
            0.0f,
            1e30f,
            -1e30f,
            8388608.0f,  // where cairo's 24.8 fixed point runs out
            -8388608.0f, //
            16777226.0f, // wraps onto the surface if nothing stops it
            -16777226.0f,
            4194304.0f,
            1e7f,
            -1e7f,
            65535.0f, // the largest font size the font engine takes
            65535.5f,
            65536.0f,
            100000.0f,
            -65535.0f,
            0.5f,
            1.0f,
            3.0f,
            125.0f,
            -1.0f,
            300.0f,
            32767.0f,
            2147483648.0f,
        };
        constexpr int kSpecials = sizeof specials / sizeof specials[0];
        const uint8_t selector = byte();
        if (selector < kSpecials) {
            return specials[selector];
        }
        if (selector < 64) {
            const uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        // Mostly ordinary coordinates around a surface of up to 300 pixels a side.
        const int16_t quarter = static_cast<int16_t>(byte() << 8 | byte());
        return static_cast<float>(quarter) / 4.0f;
    }

    int hostileInt() {
        static const int specials[] = {std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max(),
                                       -1,
                                       0,
                                       255,
                                       256,
                                       -255,
                                       100,
                                       65535,
                                       -65536};
        constexpr int kSpecials = sizeof specials / sizeof specials[0];
        const uint8_t selector = byte();
        if (selector < kSpecials) {
            return specials[selector];
        }
        if (selector < 32) {
            return static_cast<int>(u32());
        }
        return byte();
    }

    std::string text() {
        std::string s;
        const uint8_t mode = byte() % 4;
        if (mode == 0) {
            // Digits and letters, like the sketch's counter.
            const int n = byte() % 24;
            for (int i = 0; i < n; ++i) {
                s += static_cast<char>('0' + byte() % 75);
            }
        } else if (mode == 1) {
            // Raw bytes: invalid UTF-8, NULs, anything.
            const int n = byte() % 64;
            for (int i = 0; i < n; ++i) {
                s += static_cast<char>(byte());
            }
        } else if (mode == 2) {
            // A short chunk repeated into a long text.
            const int chunk = 1 + byte() % 8;
            const int total = (byte() << 8 | byte()) % 8192;
            std::string piece;
            for (int i = 0; i < chunk; ++i) {
                piece += static_cast<char>(byte());
            }
            while (static_cast<int>(s.size()) < total) {
                s += piece;
            }
        }
        return s;
    }

  private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

int component(int v) {
    return std::clamp(v, 0, 255);
}

// What the checks know of the canvas, kept from the arguments alone.
struct Model {
    bool begun = false;
    int w = 0;
    int h = 0;
    const unsigned char* pixels = nullptr;
    int bg[3] = {kGrey, kGrey, kGrey};
    // The cairo source colour: the background after begin or background, else setColor's.
    int source[4] = {kGrey, kGrey, kGrey, 255};
    double tx = 0.0;
    double ty = 0.0;
    double width = 2.0; // cairo's default
    // Only text that is not plain ASCII may put the context into an error state.
    bool mayBeInert = false;
    bool inert = false;
    std::vector<unsigned char> before;
};

bool finite(float a, float b) {
    return std::isfinite(a) && std::isfinite(b);
}

bool plainAscii(const std::string& text) {
    // cairo reads the text up to its first NUL.
    for (char c : text) {
        if (c == '\0') {
            break;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool uniform(const unsigned char* p, size_t bytes, int r, int g, int b) {
    for (size_t i = 0; i < bytes; i += 4) {
        if (p[i] != r || p[i + 1] != g || p[i + 2] != b) {
            return false;
        }
    }
    return true;
}

size_t byteCount(const Model& m) {
    return static_cast<size_t>(m.w) * static_cast<size_t>(m.h) * 4;
}

// A stroke whose band lies wholly beyond one edge of the surface cannot touch it.
bool segmentOffSurface(const Model& m, double ax, double ay, double bx, double by) {
    const double margin = std::fabs(m.width) / 2.0 + 1.0;
    return (ax < -margin && bx < -margin) || (ay < -margin && by < -margin) ||
           (ax > m.w + margin && bx > m.w + margin) || (ay > m.h + margin && by > m.h + margin);
}

// For an opaque stroke at least 3 wide: the pixel under the point of the segment nearest
// the surface's centre, when that point is well inside the surface and well away from both
// ends, is wholly covered and so takes the source colour exactly. Returns its byte offset.
bool coveredPixel(const Model& m, double ax, double ay, double bx, double by, size_t* offset) {
    if (m.source[3] != 255 || m.width < 3.0 || m.w < 8 || m.h < 8) {
        return false;
    }
    // Beyond this the checker's own arithmetic is not exact enough to the pixel.
    const double limit = 1e12;
    if (std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}) > limit) {
        return false;
    }
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    if (len2 < 16.0) {
        return false;
    }
    const double cx = m.w / 2.0;
    const double cy = m.h / 2.0;
    const double t = std::clamp(((cx - ax) * dx + (cy - ay) * dy) / len2, 0.0, 1.0);
    const double qx = ax + t * dx;
    const double qy = ay + t * dy;
    const double len = std::sqrt(len2);
    if (t * len < 2.0 || (1.0 - t) * len < 2.0) {
        return false;
    }
    if (qx < 2.0 || qy < 2.0 || qx > m.w - 2.0 || qy > m.h - 2.0) {
        return false;
    }
    *offset = (static_cast<size_t>(qy) * static_cast<size_t>(m.w) + static_cast<size_t>(qx)) * 4;
    return true;
}

void checkFresh(ofxCairo& canvas) {
    require(canvas.getPixels() == nullptr, "a fresh canvas exports nothing");
    require(canvas.getWidth() == 0 && canvas.getHeight() == 0, "a fresh canvas has no size");
}

// The export after a step: same buffer, opaque, and unchanged when the canvas is inert.
const unsigned char* exportAfterStep(ofxCairo& canvas, Model& m) {
    const unsigned char* p = canvas.getPixels();
    require(p == m.pixels, "getPixels returns the same buffer until the next begin");
    const size_t bytes = byteCount(m);
    for (size_t i = 3; i < bytes; i += 4) {
        require(p[i] == 255, "every exported alpha is 255");
    }
    if (m.inert) {
        require(std::memcmp(p, m.before.data(), bytes) == 0, "an inert canvas never changes");
    }
    return p;
}

void beginCanvas(ofxCairo& canvas, Model& m, Input& in) {
    int w = 0;
    int h = 0;
    bool accepted = true;
    const uint8_t kind = in.byte() % 8;
    if (kind < 5) {
        w = 1 + (in.byte() << 8 | in.byte()) % 300;
        h = 1 + (in.byte() << 8 | in.byte()) % 300;
    } else if (kind == 5) {
        // Thin strips at the largest side cairo takes.
        const bool wide = in.byte() & 1;
        w = wide ? 32767 : 1 + in.byte() % 3;
        h = wide ? 1 + in.byte() % 3 : 32767;
    } else {
        static const int refused[][2] = {{0, 10},
                                         {10, 0},
                                         {-1, 5},
                                         {-300, -300},
                                         {70000, 10},
                                         {10, 70000},
                                         {32768, 1},
                                         {1, 32768},
                                         {2147483647, 2147483647},
                                         {-2147483647 - 1, 1}};
        const auto& size = refused[in.byte() % (sizeof refused / sizeof refused[0])];
        w = size[0];
        h = size[1];
        accepted = false;
    }

    canvas.begin(w, h);
    // Everything but the host's background colour starts over with the new context.
    int bg[3];
    std::copy(m.bg, m.bg + 3, bg);
    m = Model{};
    std::copy(bg, bg + 3, m.bg);
    std::copy(bg, bg + 3, m.source);
    if (!accepted) {
        checkFresh(canvas);
        return;
    }
    m.begun = true;
    m.w = w;
    m.h = h;
    require(canvas.getWidth() == w && canvas.getHeight() == h, "begin takes the given size");
    m.pixels = canvas.getPixels();
    require(m.pixels != nullptr, "an accepted begin exports pixels");
}

} // namespace

namespace {

ofAppEglWindow* window = nullptr;
// Text drawn on one canvas must not change what other canvases draw later in the process:
// cairo shares the font face between them. A small canvas is drawn after every input, at a
// size seen before (the picture must stay the same) and at a size new to cairo, whose font
// set-up a broken face fails (the text must still be there).
std::vector<unsigned char> canaryPicture;
int canarySerial = 0;

constexpr int kCanaryWidth = 96;
constexpr int kCanaryHeight = 48;

std::vector<unsigned char> drawCanary(float size) {
    ofBackground(kGrey, kGrey, kGrey);
    ofxCairo canvas;
    canvas.begin(kCanaryWidth, kCanaryHeight);
    canvas.setColor(255, 255, 255, 255);
    canvas.drawString("Hg8", 4.0f, 36.0f, size);
    const unsigned char* p = canvas.getPixels();
    return std::vector<unsigned char>(p, p + kCanaryWidth * kCanaryHeight * 4);
}

void checkCanary() {
    require(drawCanary(30.0f) == canaryPicture,
            "text drawn on one canvas leaves later canvases' text unchanged");
    // Sizes from 30 up in steps of 1/4096, a new one each time.
    const float fresh = 30.0f + static_cast<float>(++canarySerial % 65536) / 4096.0f;
    const std::vector<unsigned char> picture = drawCanary(fresh);
    int white = 0;
    for (size_t i = 0; i < picture.size(); i += 4) {
        white += picture[i] == 255;
    }
    require(white > 50, "text at a size new to cairo is still drawn");
}

void resetGl() {
    glMatrixMode(GL_MODELVIEW);
    GLint depth = 1;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    for (; depth > 1; --depth) {
        glPopMatrix();
    }
    glLoadIdentity();
    while (glGetError() != GL_NO_ERROR) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The canvas calls the host's GL state: it needs a current context, made once.
    window = new ofAppEglWindow;
    ofSetupOpenGL(window, 64, 64, OF_WINDOW);
    if (!window->isReady()) {
        std::fprintf(stderr, "no offscreen GL context for the canvas\n");
        std::exit(1);
    }
    canaryPicture = drawCanary(30.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    resetGl();
    ofBackground(kGrey, kGrey, kGrey);
    {
        ofxCairo canvas;
        Model m;
        checkFresh(canvas);
        for (int step = 0; step < kMaxSteps && !in.done(); ++step) {
            const uint8_t op = in.byte() % 12;
            if (op == 10) {
                // The host's background colour, which begin and background paint.
                const int r = in.hostileInt();
                const int g = in.hostileInt();
                const int b = in.hostileInt();
                ofBackground(r, g, b);
                m.bg[0] = component(r);
                m.bg[1] = component(g);
                m.bg[2] = component(b);
                continue;
            }
            if (op == 0) {
                beginCanvas(canvas, m, in);
                if (!m.begun) {
                    continue;
                }
                // A new context: it paints the whole surface with the host's background.
                require(uniform(m.pixels, byteCount(m), m.bg[0], m.bg[1], m.bg[2]),
                        "begin paints every pixel with the host's background colour");
                m.before.assign(m.pixels, m.pixels + byteCount(m));
                continue;
            }
            if (!m.begun) {
                // A fresh canvas: only what never reaches cairo, and the host's colour.
                switch (op) {
                case 2:
                    canvas.setColor(in.hostileInt(), in.hostileInt(), in.hostileInt(),
                                    in.hostileInt());
                    break;
                case 3:
                    canvas.setLineWidth(in.hostileFloat());
                    break;
                case 5:
                    canvas.line(in.hostileFloat(), in.hostileFloat(), in.hostileFloat(),
                                in.hostileFloat());
                    break;
                case 6:
                    canvas.translate(in.hostileFloat(), in.hostileFloat());
                    break;
                case 7:
                    canvas.pushMatrix();
                    break;
                case 8:
                    canvas.popMatrix();
                    break;
                case 9: {
                    const std::string text = in.text();
                    canvas.drawString(text, in.hostileFloat(), in.hostileFloat(),
                                      in.hostileFloat());
                    break;
                }
                default:
                    canvas.fill();
                    break;
                }
                checkFresh(canvas);
                continue;
            }

            const size_t bytes = byteCount(m);
            switch (op) {
            case 1: {
                canvas.background();
                const unsigned char* p = canvas.getPixels();
                const bool painted = uniform(p, bytes, m.bg[0], m.bg[1], m.bg[2]);
                if (!m.inert && !painted) {
                    // Nothing may have changed, or the paint was partial.
                    require(m.mayBeInert, "background paints the whole surface");
                    require(std::memcmp(p, m.before.data(), bytes) == 0,
                            "a canvas that does not paint its background changes nothing");
                    m.inert = true;
                }
                std::copy(m.bg, m.bg + 3, m.source);
                m.source[3] = 255;
                break;
            }
            case 2: {
                const int r = in.hostileInt();
                const int g = in.hostileInt();
                const int b = in.hostileInt();
                const int a = in.hostileInt();
                canvas.setColor(r, g, b, a);
                m.source[0] = component(r);
                m.source[1] = component(g);
                m.source[2] = component(b);
                m.source[3] = component(a);
                const float* host = ofGetColorPtr();
                require(host[0] == m.source[0] / 255.0f && host[3] == m.source[3] / 255.0f,
                        "setColor sets the host's colour, clamped");
                break;
            }
            case 3: {
                const float w = in.hostileFloat();
                canvas.setLineWidth(w);
                // A width cairo cannot use leaves the previous one in force.
                if (std::isfinite(w)) {
                    m.width = w;
                }
                break;
            }
            case 4:
                canvas.fill();
                break;
            case 5: {
                const float x1 = in.hostileFloat();
                const float y1 = in.hostileFloat();
                const float x2 = in.hostileFloat();
                const float y2 = in.hostileFloat();
                canvas.line(x1, y1, x2, y2);
                const unsigned char* p = canvas.getPixels();
                if (m.inert) {
                    break;
                }
                if (!finite(x1, y1) || !finite(x2, y2)) {
                    require(std::memcmp(p, m.before.data(), bytes) == 0,
                            "a line with a non-finite end draws nothing");
                    break;
                }
                const double ax = x1 + m.tx;
                const double ay = y1 + m.ty;
                const double bx = x2 + m.tx;
                const double by = y2 + m.ty;
                if (segmentOffSurface(m, ax, ay, bx, by)) {
                    require(std::memcmp(p, m.before.data(), bytes) == 0,
                            "a stroke wholly beyond one edge of the surface draws nothing");
                }
                size_t at = 0;
                if (!m.mayBeInert && coveredPixel(m, ax, ay, bx, by, &at)) {
                    require(p[at] == m.source[0] && p[at + 1] == m.source[1] &&
                                p[at + 2] == m.source[2],
                            "an opaque stroke across the surface covers the pixels under it");
                }
                break;
            }
            case 6: {
                const float x = in.hostileFloat();
                const float y = in.hostileFloat();
                canvas.translate(x, y);
                if (finite(x, y)) {
                    m.tx += x;
                    m.ty += y;
                }
                break;
            }
            case 7:
                canvas.pushMatrix();
                break;
            case 8:
                canvas.popMatrix();
                m.tx = m.ty = 0.0;
                break;
            case 9: {
                const std::string text = in.text();
                const float x = in.hostileFloat();
                const float y = in.hostileFloat();
                const float fontSize = in.hostileFloat();
                canvas.drawString(text, x, y, fontSize);
                m.tx = m.ty = 0.0;
                if (!plainAscii(text)) {
                    m.mayBeInert = true;
                }
                break;
            }
            default:
                // An export with no drawing in between shows the same picture.
                require(std::memcmp(canvas.getPixels(), m.before.data(), bytes) == 0,
                        "an export without drawing shows the same picture");
                break;
            }
            const unsigned char* p = exportAfterStep(canvas, m);
            m.before.assign(p, p + bytes);
        }
    }
    resetGl();
    checkCanary();
    return 0;
}
