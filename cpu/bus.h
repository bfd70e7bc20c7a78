#pragma once
// The CPU's bus operations: every instruction, the tape traps and the monitor reach memory
// through these. One slot lookup per access; contention is taken once, at the T-state the
// access starts, before the cycle's own length is added by the caller.

#include <cstdint>

#include "core/machine.h"
#include "core/ports.h"
#include "video/renderer.h"

namespace korvane {

inline void add_tstates(Machine& m, uint32_t n) { m.frame_tstates += n; }

// Applies the contention of an address and does nothing else.
inline void contend(Machine& m, uint16_t address) {
    if (m.bus_observer) [[unlikely]] m.bus_observer->memory_contend(m.frame_tstates, address);
    if (m.slot_contended[address >> 13]) contend_now(m);
}

inline uint8_t read_byte(Machine& m, uint16_t address) {
    m.cpu.last_access_address = address;
    m.cpu.last_access_kind = 0;
    unsigned slot = address >> 13;
    if (m.bus_observer) [[unlikely]] m.bus_observer->memory_contend(m.frame_tstates, address);
    if (m.slot_contended[slot]) contend_now(m);
    uint8_t value = m.slot_read[slot][address & 0x1FFF];
    if (m.bus_observer) [[unlikely]] m.bus_observer->memory_read(m.frame_tstates, address, value);
    return value;
}

inline void write_byte(Machine& m, uint16_t address, uint8_t value) {
    m.cpu.last_access_address = address;
    m.cpu.last_access_kind = 1;
    unsigned slot = address >> 13;
    if (m.bus_observer) [[unlikely]] m.bus_observer->memory_contend(m.frame_tstates, address);
    if (m.slot_contended[slot]) contend_now(m);
    // In a frame that will be shown, the raster is brought up to date before memory changes.
    if (m.video_countdown == 1) renderer_catch_up(m);
    if (m.bus_observer) [[unlikely]] m.bus_observer->memory_write(m.frame_tstates, address, value);
    m.slot_write[slot][address & 0x1FFF] = value;
}

inline uint8_t fetch_operand(Machine& m) { return read_byte(m, m.state.regs.pc++); }

// Side-effect-free access for the monitor, the snapshots and the IM 2 vector: no contention,
// no T-states, no record, no renderer catch-up.
inline uint8_t peek_byte(const Machine& m, uint16_t address) {
    return m.slot_read[address >> 13][address & 0x1FFF];
}
inline uint16_t peek_word(const Machine& m, uint16_t address) {
    return static_cast<uint16_t>(peek_byte(m, address) | (peek_byte(m, static_cast<uint16_t>(address + 1)) << 8));
}
inline void poke_byte(Machine& m, uint16_t address, uint8_t value) {
    m.slot_write[address >> 13][address & 0x1FFF] = value;
}
inline void poke_word(Machine& m, uint16_t address, uint16_t value) {
    poke_byte(m, address, static_cast<uint8_t>(value));
    poke_byte(m, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

// High byte at sp - 1 first, then the low byte at sp - 2; 3 T-states each.
inline void push_word(Machine& m, uint16_t value) {
    uint16_t sp = m.state.regs.sp;
    write_byte(m, static_cast<uint16_t>(sp - 1), static_cast<uint8_t>(value >> 8));
    add_tstates(m, 3);
    write_byte(m, static_cast<uint16_t>(sp - 2), static_cast<uint8_t>(value));
    add_tstates(m, 3);
    m.state.regs.sp = static_cast<uint16_t>(sp - 2);
}

inline uint16_t pop_word(Machine& m) {
    uint16_t sp = m.state.regs.sp;
    uint8_t lo = read_byte(m, sp);
    add_tstates(m, 3);
    uint8_t hi = read_byte(m, static_cast<uint16_t>(sp + 1));
    add_tstates(m, 3);
    m.state.regs.sp = static_cast<uint16_t>(sp + 2);
    return static_cast<uint16_t>(lo | (hi << 8));
}

inline void call_to(Machine& m, uint16_t target) {
    push_word(m, m.state.regs.pc);
    m.state.regs.pc = target;
    ++m.cpu.call_depth;
}

// Also the end of "Exit Subroutine": the return that brings call_depth to 0 stops the run.
inline void return_from_call(Machine& m) {
    m.state.regs.pc = pop_word(m);
    if (--m.cpu.call_depth == 0 && m.cpu.stop_at_return) {
        m.cpu.stop_at_return = false;
        m.emulation_running = false;
    }
}

inline uint16_t index_register(const Machine& m) {
    const Z80Registers& r = m.state.regs;
    return m.cpu.index_mode == 0 ? r.hl.w : (m.cpu.index_mode == 1 ? r.ix.w : r.iy.w);
}

} // namespace korvane
