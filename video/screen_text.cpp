#include "video/screen_text.h"

namespace korvane {

// Stand-ins until the picture and text read-back arrive.
std::string screen_text(const Machine&) { return {}; }
bool save_screenshot(const Machine&, const std::string&) { return false; }

} // namespace korvane
