#pragma once
// The virtual tape deck: one tape image held whole in memory, its block index, the head
// position and the pulse player's resume state.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvane {

enum class TapeFormat : uint8_t { Tap, Tzx };

inline constexpr size_t kTapeIndexEntries = 2048;  // at most 2047 blocks and an empty end
inline constexpr uint32_t kNoBlock = 0xFFFFFFFF;   // an empty index entry

// Entry n is the offset in the image of block n: a TZX block's ID byte, or a TAP record's
// two-byte length. The list ends at the first empty entry.
using TapeBlockIndex = std::array<uint32_t, kTapeIndexEntries>;

enum class PlayerState : uint8_t {
    NextBlock,
    Pilot,
    Sync1,
    Sync2,
    DataByte,
    DataBit,
    PureTone,
    PulseSequence,
    DirectRecording,
    EndOfBlock,
    Pause,
    CallNext,
};

struct TapeDeck {
    std::vector<uint8_t> image;
    uint32_t image_size = 0;
    TapeFormat format = TapeFormat::Tap;
    TapeBlockIndex index{};
    uint16_t block_count = 0;
    uint16_t current_block = 0;
    std::FILE* file = nullptr;  // open while a tape is inserted

    // Pulse player (tape_step and friends).
    bool tape_playing = false;
    bool loader_seen = false;
    uint8_t tape_stop_countdown = 0;
    uint16_t pause_remaining_ms = 0;
    uint16_t tstate_accumulator = 0;
    PlayerState player_state = PlayerState::NextBlock;
    uint8_t ear_level = 0;           // 0 or 0x40: bit 6 of the ULA port read
    uint16_t tape_noise_level = 0;   // 0 or 4000, mixed into the sound while playing

    // Where SAVE appends its records.
    std::string save_tape_name = "default.tap";
};

} // namespace korvane
