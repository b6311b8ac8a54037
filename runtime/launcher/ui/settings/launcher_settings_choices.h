// The fixed choices of the display panel's combos.
#pragma once
#include <cstdint>

struct LuiChoice {
    int32_t value;
    const char *label;
};

inline constexpr LuiChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
inline constexpr LuiChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
inline constexpr LuiChoice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// A choice is identified by value, not by position: Off is 2 and On is 1 here, so lookups must
// compare value instead of indexing the array.
inline constexpr LuiChoice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
