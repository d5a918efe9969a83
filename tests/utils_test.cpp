// The kit's small text helpers.
#include "ofUtils.h"

#include <gtest/gtest.h>

namespace {

// GL and GLX list extensions separated by spaces; a name must match a whole entry, or a
// driver that lists only a longer name would be taken to have the shorter one.
TEST(ExtensionList, NamesMatchWholeEntriesOnly) {
    const struct {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GLX_EXT_swap_control GLX_MESA_swap_control", "GLX_EXT_swap_control", true},
        {"GLX_EXT_swap_control GLX_MESA_swap_control", "GLX_MESA_swap_control", true},
        {"GLX_EXT_swap_control_tear", "GLX_EXT_swap_control", false},
        {"GLX_EXT_swap_control_tear GLX_EXT_swap_control", "GLX_EXT_swap_control", true},
        {"XGLX_EXT_swap_control", "GLX_EXT_swap_control", false},
        {"GL_ARB_texture_rectangle ", "GL_ARB_texture_rectangle", true},
        {"", "GL_ARB_texture_rectangle", false},
        {nullptr, "GL_ARB_texture_rectangle", false},
        {"GL_ARB_texture_rectangle", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ofHasExtension(c.list, c.name), c.found)
            << "\"" << (c.list != nullptr ? c.list : "(null)") << "\" / \"" << c.name << "\"";
    }
}

} // namespace
