#include "core/multiface.h"

namespace korvane {

// Stand-ins until the Multiface arrives: nothing pages in.
uint8_t multiface_page_in(Machine&, uint16_t) { return 0xFF; }
uint8_t multiface_page_out(Machine&) { return 0xFF; }

} // namespace korvane
