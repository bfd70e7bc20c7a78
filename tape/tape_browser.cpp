#include "tape/tape_browser.h"

namespace korvane {

// Stand-ins until the tape browser's descriptions arrive.
std::vector<std::string> tape_browser_lines(const Machine&) { return {}; }
void tape_browser_choose(Machine&, uint16_t) {}

} // namespace korvane
