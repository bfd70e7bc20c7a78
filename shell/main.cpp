// The korvane program. Until the desktop shell exists it runs a short headless
// demonstration: it loads the ROMs, reports where each came from and runs a few frames.

#include <cstdio>
#include <string>

#include "core/memory.h"
#include "core/roms.h"
#include "core/run_loop.h"
#include "shell/headless_host.h"

using namespace korvane;

int main(int argc, char** argv) {
    std::string rom_dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rom-dir") rom_dir = argv[i + 1];
    auto m = make_machine();
    RomReport report = load_roms(*m, rom_search_path(rom_dir, ""));
    std::fputs(describe_rom_report(report).c_str(), stderr);
    HeadlessHost host(50);
    m->host = &host;
    m->unpaced = true;
    m->settings.spectrum_model = 0;
    reset_machine(*m);
    run_loop(*m);
    std::printf("korvane: headless demonstration ran 50 frames of the 48K; PC is now %04X\n",
                m->state.regs.pc);
    return 0;
}
