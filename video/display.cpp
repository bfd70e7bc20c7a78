#include "video/display.h"

namespace korvane {

// Stand-ins until the display output arrives.
ColourTable make_colour_table(const PixelFormat&) { return ColourTable{}; }
bool build_colour_table(Machine&) { return true; }
void display_update(Machine&) {}
void draw_view_into_monitor(Machine&) {}

} // namespace korvane
