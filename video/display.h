#pragma once
// Display output: the colour table for the surface's pixel format and the copy of the
// Spectrum picture or the monitor screen into the surface.

#include "core/machine.h"
#include "video/display_surface.h"

namespace korvane {

// The 17 colour values for a surface with these channel masks (low 16 bits used).
ColourTable make_colour_table(const PixelFormat& format);
// Reads the surface's pixel format and builds m.display.colours. False if it cannot be read.
bool build_colour_table(Machine& m);
// Draws the current picture into the surface in the layout the state selects.
void display_update(Machine& m);
// Copies lines 24-263 of the FrameBuffer into the MonitorBuffer at the view position.
void draw_view_into_monitor(Machine& m);

} // namespace korvane
