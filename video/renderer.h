#pragma once
// The raster renderer: draws the FrameBuffer chunk by chunk at the T-states the ULA would.

#include "core/machine.h"

namespace korvane {

// Schedules a new frame for the current model.
void renderer_reset(Machine& m);
// Runs every step whose T-state frame_tstates has reached (call renderer_catch_up).
void renderer_run_due(Machine& m);
// Draws everything due up to frame_tstates. A catch-up with nothing due is one comparison.
inline void renderer_catch_up(Machine& m) {
    if (m.frame_tstates >= m.renderer.next_event_tstate) renderer_run_due(m);
}
// Draws a whole frame from the current memory and border, whatever the emulated time.
void render_full_frame(Machine& m);

} // namespace korvane
