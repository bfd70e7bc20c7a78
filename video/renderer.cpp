#include "video/renderer.h"

namespace korvane {

// Stand-ins until the raster renderer arrives: nothing is ever due.
void renderer_reset(Machine& m) { m.renderer.next_event_tstate = 72000; }
void renderer_run_due(Machine& m) { m.renderer.next_event_tstate = 72000; }
void render_full_frame(Machine&) {}

} // namespace korvane
