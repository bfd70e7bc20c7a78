#pragma once
// The monitor's records: the text engine that draws into the MonitorBuffer, and the
// debugger's breakpoint, break condition and history.

#include <array>
#include <cstdint>

namespace korvane {

// The text engine: an 80 x 60 grid of 8 x 8 cells drawn with the 48K ROM's character set.
struct TextEngine {
    uint8_t text_column = 0;
    uint8_t text_row = 0;
    uint8_t text_paper = 16;
    uint8_t text_ink = 0;
    bool suppress_text = false;
};

enum class BreakCondition : uint8_t { None, MemoryAccess, MemoryRead, MemoryWrite, StepOver };

inline constexpr int kAddressHistorySize = 100;

struct DebugState {
    bool breakpoint_set = false;
    uint16_t breakpoint_address = 0;
    BreakCondition break_condition = BreakCondition::None;
    uint16_t break_address = 0;
    bool stop_requested = false;
    bool stop_at_access = false;
    std::array<uint16_t, kAddressHistorySize> address_history{};
    uint8_t address_history_count = 0;
    // Facts about the first line of the listing, kept by the disassembly.
    uint8_t first_line_length = 1;
    bool first_line_has_address = false;
    uint16_t first_line_address = 0;
};

struct MonitorState {
    TextEngine text;
    uint16_t current_address = 0;
    bool full_redraw_pending = true;
};

} // namespace korvane
