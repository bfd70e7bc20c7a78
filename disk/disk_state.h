#pragma once
// The +3's floppy disk controller and the DSK image in its drive.

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace korvane {

struct FloppyController {
    uint8_t msr = 0x80;
    uint8_t st0 = 0, st1 = 0, st2 = 0, st3 = 0;
    uint8_t pcn = 0;
    bool interrupt_pending = false;
    uint8_t command = 0;
    std::array<uint8_t, 8> params{};
    bool not_ready = false;
    std::array<uint8_t, 7> results{};
};

struct DiskDrive {
    std::FILE* file = nullptr;  // open while a disk is inserted
    std::array<uint8_t, 256> disk_info{};
    std::vector<uint8_t> track_buffer;
};

} // namespace korvane
