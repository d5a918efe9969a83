#pragma once

#include <gtest/gtest.h>

// Whether blending is on in the current GL context with the factors of the kit's alpha
// blending, source alpha and one minus source alpha; for EXPECT_TRUE, which then says what
// the context has instead.
::testing::AssertionResult sourceAlphaBlendingIsOn();
