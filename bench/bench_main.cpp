// korvane-bench prints, for the build it belongs to, the speed of the Z80 core and of whole
// machines, and the peak memory of the run. Figures are to be compared as ratios within one
// run; nothing here is asserted.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench.h"

namespace korvane::bench {

std::string shared_dir() {
    if (const char* env = std::getenv("KORVANE_SHARED"); env && *env) return env;
    return KORVANE_SHARED_DIR;
}

void print_figure(const std::string& name, double value, const std::string& unit) {
    std::printf("%-52s %12.1f %s\n", (name + ":").c_str(), value, unit.c_str());
    std::fflush(stdout);
}

void print_note(const std::string& name, const std::string& text) {
    std::printf("%-52s %s\n", (name + ":").c_str(), text.c_str());
    std::fflush(stdout);
}

void ula_full_system_48k();
void monitor_redraw_speed();
void sound_sampler();
void sound_realtime_pacing();
void tape_load_figure();
void desktop_speed();

// One line per figure; each subsystem adds its function here.
using Figure = void (*)();
static const Figure kFigures[] = {
    z80_zexdoc_speed,
    nullptr,
    ula_full_system_48k,
    monitor_redraw_speed,
    sound_sampler,
    sound_realtime_pacing,
    tape_load_figure,
    desktop_speed,
};

} // namespace korvane::bench

int main() {
    using namespace korvane::bench;
    for (Figure figure : kFigures)
        if (figure) figure();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    print_figure("peak resident memory", usage.ru_maxrss / 1024.0, "MB");
    return 0;
}
