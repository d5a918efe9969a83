// X11 backend: the one open backend, for the callbacks that carry no pointer.
#include "x11_backend_state.h"

namespace {

X11BackendState* current = nullptr;

} // namespace

X11BackendState* x11Backend() {
    return current;
}

void x11SetBackend(X11BackendState* state) {
    current = state;
}
