#pragma once

#include "ofAppBaseWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct X11BackendState;

// The desktop backend: a window and GL context through freeglut on X11, and its event loop.
// Its parts, each in a file of its own in kit/x11: x11_backend_state (what the window keeps),
// x11_display (the connection and the start-up diagnostics), x11_error_policy,
// x11_screen_watch, x11_window_watch, x11_window_properties, x11_drawing_area,
// x11_sync_control (the GLX calls), and this, the freeglut glue.
class ofAppGlutWindow : public ofAppBaseWindow {
  public:
    ofAppGlutWindow();
    // Ends the app in the window's context (ofCore::windowReleased) and puts back the
    // handlers the window set, so that none points at what is freed here.
    ~ofAppGlutWindow() override;

    // The window's icon for task bars and switchers, in _NET_WM_ICON's layout: for each size its
    // width, its height, then width × height pixels 0xAARRGGBB, rows from the top. Call before
    // ofSetupOpenGL; the data must outlive the window.
    void setIcon(const std::uint32_t* data, std::size_t count);

    // Ends the process with one line on standard error and status 1 when the display
    // cannot be reached, refuses the connection, has no OpenGL, or goes away during the
    // start.
    bool setupOpenGL(int w, int h, int mode) override;
    void runAppViaInfiniteLoop() override;
    void pollEvents() override;
    void waitEvents() override;
    void swapBuffers() override;
    // Asks the driver to sync swaps to the display where it offers swap control. Whether a
    // swap then waits is for the core's frame clock to see: some drivers ignore the request,
    // and some sync without offering it.
    void setVerticalSync(bool enabled) override;
    // The size of the drawing area (see kit/x11/x11_drawing_area.h), as the server has it now.
    void getDrawableSize(int& w, int& h) override;
    // The rate of the output under the window, followed as the window moves and the screen
    // changes; 0 where the server does not say.
    double getRefreshRate() const override;
    // GLX_OML_sync_control's rate and latest retrace, where the driver offers it
    // (kit/x11/x11_sync_control).
    double getDriverRefreshRate() override;
    bool getLatestRetrace(std::int64_t& ns) override;
    // The screen as it is now, followed through the server's screen changes.
    int getScreenWidth() const override;
    int getScreenHeight() const override;

  private:
    std::unique_ptr<X11BackendState> state;
};
