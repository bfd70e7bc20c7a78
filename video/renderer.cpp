// The raster renderer. The ULA sends the picture to the television 8 pixels (one "chunk")
// every 4 T-states; a line of 40 chunks is 32 border + 256 paper + 32 border pixels. The
// renderer is a chain of small steps, each due at a frame T-state; whoever is about to
// change what the picture shows (a memory write, a border change, the frame end) first
// runs the steps that are due.
//
// The resulting timetable (T-state at which each chunk is drawn), 48K / 128K-class:
//
//   top border line k (0-47), chunk i (0-39)   3580 + 224k + 4i   / 3412 + 228k + 4i
//   screen line j, left border chunk i (0-3)  14320 + 224j + 4i   / 14344 + 228j + 4i
//   screen line j, paper column c (0-31)      14336 + 224j + 4c   / 14360 + 228j + 4c
//   screen line j, right border chunk i       14464 + 224j + 4i   / 14488 + 228j + 4i
//   bottom border line m (0-47), chunk i      57328 + 224m + 4i   / 58120 + 228m + 4i
//
// The top border lines sit 12 T-states later on the line grid than the screen lines.

#include "video/renderer.h"

#include <cstring>

#include "core/memory.h"

namespace korvane {

namespace {

constexpr uint8_t kChunksPerLine = 40;
constexpr uint8_t kSideBorderChunks = 4;
constexpr uint8_t kPaperChunks = 32;
constexpr uint8_t kBorderLines = 48;
constexpr uint8_t kScreenLines = 192;
constexpr uint32_t kChunkTstates = 4;
constexpr uint32_t kLineLeadIn = 8;         // from a line's start to its first chunk
constexpr uint32_t kTopLineDelay = 12;      // the top border's lag against the line grid
constexpr uint32_t kIdleTstate = 72000;     // never reached within a frame
constexpr uint32_t kPastLastChunk = 71000;  // later than the last chunk of every model
constexpr uint16_t kAttributeStart = 6144;  // 0x1800
constexpr uint8_t kFlashSwapFrom = 16;      // flash_counter 16-31: ink and paper swapped

void write_border_chunk(Machine& m) {
    Renderer& r = m.renderer;
    uint32_t colours = m.state.border_colour;  // the colour in each of the four bytes
    uint8_t* p = m.frame_buffer.data() + r.write_pos;
    std::memcpy(p, &colours, 4);
    std::memcpy(p + 4, &colours, 4);
    r.write_pos += 8;
}

// Attribute byte: bit 7 FLASH, bit 6 BRIGHT, bits 5-3 PAPER, bits 2-0 INK.
void write_paper_chunk(Machine& m) {
    Renderer& r = m.renderer;
    const uint8_t* screen = display_memory(m);
    uint8_t bitmap = screen[r.bitmap_offset];
    uint8_t attribute = screen[r.attribute_offset];
    r.last_bitmap_byte = bitmap;
    r.last_attribute_byte = attribute;
    uint8_t ink = attribute & 7;
    uint8_t paper = (attribute >> 3) & 7;
    if (attribute & 0x40) {
        ink += 8;
        paper += 8;
    }
    if ((attribute & 0x80) && m.flash_counter >= kFlashSwapFrom) {
        uint8_t t = ink;
        ink = paper;
        paper = t;
    }
    uint8_t* p = m.frame_buffer.data() + r.write_pos;
    for (int bit = 7; bit >= 0; --bit) *p++ = (bitmap >> bit) & 1 ? ink : paper;
    r.write_pos += 8;
}

// The screen's interleave: pixel line y = (y7 y6)(y2 y1 y0)(y5 y4 y3) takes its 32 bitmap
// bytes from offset  y7 y6 y2 y1 y0 y5 y4 y3 0 0 0 0 0  and its attributes from
// 6144 + (y >> 3) * 32. Seen as high byte H and low byte L of the offset, the next line is
// H + 1 within a character row; after the eighth line L moves on by 32 (H back by 8), and
// when L wraps the next third of the screen begins (H + 8).
void advance_screen_addresses(Renderer& r) {
    r.bitmap_offset = static_cast<uint16_t>(r.bitmap_offset - kPaperChunks);
    r.attribute_offset = static_cast<uint16_t>(r.attribute_offset - kPaperChunks);
    uint8_t h = static_cast<uint8_t>((r.bitmap_offset >> 8) + 1);
    uint8_t l = static_cast<uint8_t>(r.bitmap_offset);
    if (h & 7) {
        r.bitmap_offset = static_cast<uint16_t>(h << 8 | l);
        return;
    }
    h = static_cast<uint8_t>(h - 8);
    r.attribute_offset = static_cast<uint16_t>(r.attribute_offset + 32);
    l = static_cast<uint8_t>(l + 32);
    if ((l & 0xE0) == 0) h = static_cast<uint8_t>(h + 8);
    r.bitmap_offset = static_cast<uint16_t>(h << 8 | l);
}

// Runs one step; each draws at most one chunk and names the next step and when it is due.
void run_step(Machine& m) {
    Renderer& r = m.renderer;
    switch (r.render_step) {
    case RenderStep::TopLineStart:
        r.next_event_tstate += kLineLeadIn;
        r.chunk_count = kChunksPerLine;
        r.render_step = RenderStep::TopBorderChunk;
        break;
    case RenderStep::TopBorderChunk:
        write_border_chunk(m);
        if (--r.chunk_count != 0) {
            r.next_event_tstate += kChunkTstates;
            break;
        }
        r.line_start_tstate += m.line_tstates;
        r.next_event_tstate = r.line_start_tstate;
        if (--r.top_lines_left != 0) {
            r.render_step = RenderStep::TopLineStart;
            break;
        }
        r.line_start_tstate -= kTopLineDelay;
        r.next_event_tstate = r.line_start_tstate + kLineLeadIn;
        r.chunk_count = kSideBorderChunks;
        r.render_step = RenderStep::LeftBorderChunk;
        break;
    case RenderStep::ScreenLineStart:
        r.next_event_tstate += kLineLeadIn;
        r.chunk_count = kSideBorderChunks;
        r.render_step = RenderStep::LeftBorderChunk;
        break;
    case RenderStep::LeftBorderChunk:
        write_border_chunk(m);
        r.next_event_tstate += kChunkTstates;
        if (--r.chunk_count == 0) {
            r.chunk_count = kPaperChunks;
            r.render_step = RenderStep::PaperChunk;
        }
        break;
    case RenderStep::PaperChunk:
        write_paper_chunk(m);
        ++r.bitmap_offset;
        ++r.attribute_offset;
        r.next_event_tstate += kChunkTstates;
        if (--r.chunk_count == 0) {
            r.chunk_count = kSideBorderChunks;
            r.render_step = RenderStep::RightBorderChunk;
        }
        break;
    case RenderStep::RightBorderChunk:
        write_border_chunk(m);
        if (--r.chunk_count != 0) {
            r.next_event_tstate += kChunkTstates;
            break;
        }
        advance_screen_addresses(r);
        r.line_start_tstate += m.line_tstates;
        r.next_event_tstate = r.line_start_tstate;
        if (++r.screen_line < kScreenLines) {
            r.render_step = RenderStep::ScreenLineStart;
            break;
        }
        r.next_event_tstate += kLineLeadIn;
        r.chunk_count = kChunksPerLine;
        r.render_step = RenderStep::BottomBorderChunk;
        break;
    case RenderStep::BottomLineStart:
        r.next_event_tstate += kLineLeadIn;
        r.chunk_count = kChunksPerLine;
        r.render_step = RenderStep::BottomBorderChunk;
        break;
    case RenderStep::BottomBorderChunk:
        write_border_chunk(m);
        if (--r.chunk_count != 0) {
            r.next_event_tstate += kChunkTstates;
            break;
        }
        r.line_start_tstate += m.line_tstates;
        r.next_event_tstate = r.line_start_tstate;
        if (--r.bottom_lines_left != 0) {
            r.render_step = RenderStep::BottomLineStart;
            break;
        }
        r.render_step = RenderStep::Idle;
        r.next_event_tstate = kIdleTstate;
        break;
    case RenderStep::Idle: break;
    }
}

} // namespace

void renderer_reset(Machine& m) {
    Renderer& r = m.renderer;
    r.render_step = RenderStep::TopLineStart;
    r.write_pos = 0;
    r.top_lines_left = kBorderLines;
    r.bottom_lines_left = kBorderLines;
    r.screen_line = 0;
    r.bitmap_offset = 0;
    r.attribute_offset = kAttributeStart;
    r.line_start_tstate = model_info(m.state.model).first_line_tstate + kTopLineDelay;
    r.next_event_tstate = r.line_start_tstate;
}

void renderer_run_due(Machine& m) {
    Renderer& r = m.renderer;
    while (m.frame_tstates >= r.next_event_tstate) {
        if (r.render_step == RenderStep::Idle) {
            r.next_event_tstate = kIdleTstate;
            return;
        }
        run_step(m);
    }
}

void render_full_frame(Machine& m) {
    renderer_reset(m);
    uint32_t saved = m.frame_tstates;
    m.frame_tstates = kPastLastChunk;
    renderer_catch_up(m);
    m.frame_tstates = saved;
}

} // namespace korvane
