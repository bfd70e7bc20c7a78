#pragma once
// The monitor screen: the text engine over the MonitorBuffer and the debugger's layout.

#include <cstdint>

#include "core/machine.h"

namespace korvane {

// Draws the whole monitor screen; while the emulation is stopped it ends with a full
// Spectrum frame and a display update.
void monitor_redraw(Machine& m);
// Fills the MonitorBuffer (whole, or from pixel row 18 down) with text_paper and homes the cursor.
void clear_monitor_buffer(Machine& m, bool whole);

} // namespace korvane
