// The Z80 core's speed: zexdoc run whole under the CP/M shim on flat memory, in emulated MHz
// (a real Spectrum runs at 3.5).

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "core/machine.h"
#include "cpu/cpm.h"

namespace korvane::bench {

void z80_zexdoc_speed() {
    const std::string name = "Z80 core on zexdoc";
    const std::string path = shared_dir() + "/testdata/zex/zexdoc.com";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (program.empty() || program.size() > kCpmMaxProgramSize) {
        print_note(name, "skipped: needs " + path);
        return;
    }
    auto m = make_machine();
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const CpmRun run = run_cpm(*m, program, [&output](char c) { output += c; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_figure(name, run.tstates / seconds / 1e6, "emulated MHz");
    print_note(name + ", work",
               std::to_string(run.tstates) + " T-states in " + std::to_string(seconds) + " s");
    // A speed is only worth reading when the CPU got every group right.
    if (output.find("ERROR") != std::string::npos || output.find("Tests complete") == std::string::npos)
        print_note(name + ", result", "zexdoc did not pass: the figure measures a faulty CPU");
}

} // namespace korvane::bench
