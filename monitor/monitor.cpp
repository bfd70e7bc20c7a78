#include "monitor/monitor.h"

namespace korvane {

// Stand-ins until the monitor screen arrives.
void monitor_redraw(Machine& m) { m.monitor.full_redraw_pending = false; }
void clear_monitor_buffer(Machine& m, bool) {
    m.monitor.text.text_row = 0;
    m.monitor.text.text_column = 0;
}

} // namespace korvane
