#pragma once
// The AY-3-8912's generators and the run's sample buffer. The AY register file itself is
// part of MachineState.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvane {

struct AyGenerators {
    uint16_t tone_counter[3] = {0, 0, 0};
    uint8_t tone_output[3] = {0, 0, 0};
    uint8_t noise_counter = 0;
    uint8_t noise_period_latch = 0;
    uint16_t noise_lfsr = 0;
    uint8_t noise_output = 0;
    uint16_t env_counter = 0;
    uint8_t env_state = 0;   // 0 falling, 1 rising, 2 holding at 0, 3 holding at 15
    uint8_t env_volume = 0;  // 0-15
};

struct SoundOutput {
    uint16_t beeper_level = 0;  // 0 or 15000, bit 4 of the last ULA write
    std::vector<uint8_t> sample_buffer;  // empty until sound_init
    uint32_t sample_write_pos = 0;
    uint32_t ring_write_offset = 0;
    uint32_t ring_check_offset = 0;
    bool device_playing = false;
    std::FILE* wav_file = nullptr;
    uint32_t wav_data_bytes = 0;
    std::string wav_last_name;
};

} // namespace korvane
