// Fuzz target: arbitrary bytes as a tape image, then the browser's lines, the load trap,
// the save trap and many calls of the pulse player. None may crash, hang or touch memory
// outside the image.
//
// Input: [options] [flag] [DE low] [DE high] [image ...]
//   options bit 0-1: model; bit 2: accurate tape loading; bits 3-7: the player's step size

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/bus.h"
#include "tape/tape.h"
#include "tape/tape_browser.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    auto m = make_machine();
    uint8_t options = data[0];
    m->state.model = static_cast<MachineModel>(options & 3);
    m->settings.accurate_tape = (options >> 2) & 1;
    m->tape.save_tape_name = "/dev/null";
    load_tape_image(*m, std::vector<uint8_t>(data + 4, data + size));
    (void)tape_browser_lines(*m);

    Z80Registers& r = m->state.regs;
    uint8_t step = static_cast<uint8_t>(((options >> 3) * 8) | 1);
    for (int round = 0; round < 6; ++round) {
        r.sp = 0xFF00;
        r.pc = 0x0564;
        r.ix.w = static_cast<uint16_t>(0x4000 + round * 0x1800);
        r.de.w = static_cast<uint16_t>(data[2] | (data[3] << 8));
        r.af_alt.b.hi = round & 1 ? data[1] : 0;
        load_trap(*m);
        if (round == 3) {
            r.sp = 0xFF00;
            r.ix.w = 0xFFF0;
            r.de.w = 0x0021;
            save_trap(*m);
        }
        m->tape.tape_playing = true;
        for (int i = 0; i < 20000 && m->tape.tape_playing; ++i) {
            m->step_tstates = static_cast<uint8_t>(step + (i & 7));
            tape_step(*m);
            if ((i & 1023) == 0) {
                r.pc = static_cast<uint16_t>(0x4000 + i);
                detect_loader(*m);
                tape_frame_end(*m);
            }
        }
        if (m->tape.block_count) tape_browser_choose(*m, static_cast<uint16_t>(round % m->tape.block_count));
    }
    eject_tape(*m);
    return 0;
}
