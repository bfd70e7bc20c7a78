#pragma once
// Pictures and text read back from the emulated machine, for headless runs and tests.

#include <string>

#include "core/machine.h"

namespace korvane {

// The 24 lines of 32 characters of the displayed screen, each cell matched (ink or paper
// either way) against the 96 glyphs of the 48K ROM font; unmatched cells are spaces.
std::string screen_text(const Machine& m);
// Writes the visible 320 x 240 picture (FrameBuffer lines 24-263) as a PNG file.
bool save_screenshot(const Machine& m, const std::string& path);

} // namespace korvane
