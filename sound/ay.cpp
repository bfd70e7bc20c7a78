// The AY-3-8912: register file, envelope, noise and tone generators, and the sample mix.
//
// Registers (written through port 0xBFFD after selecting with 0xFFFD):
//   R0/R1 R2/R3 R4/R5  tone period of A, B, C: 8 low bits, 4 high bits (R1, R3, R5 & 0x0F)
//   R6                 noise period (& 0x1F)
//   R7                 mixer: bits 0-2 tone off A B C, bits 3-5 noise off A B C, bit 7 port B out
//   R8 R9 R10          amplitude of A, B, C: bits 0-3 fixed level, bit 4 follow the envelope
//   R11/R12            envelope period, low and high byte
//   R13                envelope shape (& 0x0F); writing it restarts the envelope
//   R14 R15            I/O ports A and B, stored only
//
// Timing: one sample is 64 T-states = 32 AY clock cycles (the AY runs at half the CPU clock).
// The envelope steps twice per sample, so one envelope step lasts 16 x period AY cycles;
// the tone counter advances by 4 per sample, so a channel toggles every 8 x period cycles.

#include "sound/sound.h"

#include <bit>
#include <cstring>

namespace korvane {

namespace {

// Mask applied on write to each register.
constexpr uint8_t kRegisterMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
constexpr uint8_t kMixer = 7;
constexpr uint8_t kAmplitudeA = 8;
constexpr uint8_t kEnvelopeShape = 13;
constexpr uint8_t kUseEnvelope = 0x10;  // amplitude register bit 4

void restart_envelope(AyGenerators& ay, uint8_t shape) {
    // Shapes with bit 2 (attack) clear start at the top and fall; the others rise from 0.
    if (shape & 0x04) {
        ay.env_state = kEnvRising;
        ay.env_volume = 0;
    } else {
        ay.env_state = kEnvFalling;
        ay.env_volume = 15;
    }
}

} // namespace

void ay_select(Machine& m, uint8_t value) { m.state.ay_selected = value & 0x0F; }

void ay_write(Machine& m, uint8_t value) {
    uint8_t reg = m.state.ay_selected & 0x0F;
    m.state.ay_registers[reg] = value & kRegisterMask[reg];
    if (reg == kEnvelopeShape) restart_envelope(m.ay, m.state.ay_registers[reg]);
}

void ay_reset(Machine& m) {
    for (uint8_t reg = 0; reg < 15; ++reg) {
        ay_select(m, reg);
        ay_write(m, 0);
    }
    ay_select(m, kMixer);
    ay_write(m, 0xFF);
}

namespace {

// The envelope's volume walk for each shape, one step. Shapes 0-3 and 9 fall once and hold
// 0, 4-7 and 15 rise once and drop to 0, 8 and 12 are saw-tooths that never hold their end
// level, 10 and 14 are triangles, 11 and 13 end holding 15.
void envelope_walk(AyGenerators& ay, const std::array<uint8_t, 16>& regs) {
    uint8_t& v = ay.env_volume;
    uint8_t& state = ay.env_state;
    switch (regs[kEnvelopeShape] & 0x0F) {
    case 0: case 1: case 2: case 3: case 9:
        if (state == kEnvHoldLow) break;
        if (v > 0) --v;
        if (v == 0) state = kEnvHoldLow;
        break;
    case 4: case 5: case 6: case 7: case 15:
        if (state == kEnvHoldLow) break;
        if (v < 15) ++v;
        if (v == 15) {
            state = kEnvHoldLow;
            v = 0;
        }
        break;
    case 8:
        if (v > 0) --v;
        if (v == 0) {
            state = kEnvFalling;
            v = 15;
        }
        break;
    case 10:
        if (state == kEnvFalling) {
            if (v > 0) --v;
            if (v == 0) state = kEnvRising;
        } else {
            if (v < 15) ++v;
            if (v == 15) state = kEnvFalling;
        }
        break;
    case 11:
        if (state == kEnvHoldHigh) break;
        if (v > 0) --v;
        if (v == 0) {
            state = kEnvHoldHigh;
            v = 15;
        }
        break;
    case 12:
        if (v < 15) ++v;
        if (v == 15) {
            state = kEnvRising;
            v = 0;
        }
        break;
    case 13:
        if (state == kEnvHoldHigh) break;
        if (v < 15) ++v;
        if (v == 15) state = kEnvHoldHigh;
        break;
    case 14:
        if (state == kEnvRising) {
            if (v < 15) ++v;
            if (v == 15) state = kEnvFalling;
        } else {
            if (v > 0) --v;
            if (v == 0) state = kEnvRising;
        }
        break;
    }
}

// The generators' steps, shared by produce_sample and the single steps below.
[[gnu::always_inline]] inline void envelope_tick(AyGenerators& ay, const std::array<uint8_t, 16>& regs) {
    const uint16_t period = static_cast<uint16_t>(regs[11] | (regs[12] << 8));
    ay.env_counter = static_cast<uint16_t>(ay.env_counter + 1);
    if (ay.env_counter < period) return;
    ay.env_counter = 0;
    envelope_walk(ay, regs);
}

// A 16-bit shift register with feedback from bits 15, 11, 2 and 0. The counter runs at
// two per sample and compares with the period latched at the previous step, so a new R6
// takes effect one noise step late.
[[gnu::always_inline]] inline void noise_tick(AyGenerators& ay, const std::array<uint8_t, 16>& regs) {
    unsigned counter = ay.noise_counter + 2u;
    ay.noise_counter = static_cast<uint8_t>(counter);
    if (counter <= 0xFF && ay.noise_counter < ay.noise_period_latch) return;
    ay.noise_counter = 0;
    uint8_t period = regs[6] & 0x1F;
    ay.noise_period_latch = period ? period : 1;
    uint16_t r = ay.noise_lfsr;
    uint16_t f = static_cast<uint16_t>(((r >> 15) ^ (r >> 11) ^ (r >> 2) ^ r) & 1);
    ay.noise_lfsr = static_cast<uint16_t>((r << 1) | f);
    ay.noise_output = static_cast<uint8_t>(f);
}

// Periods below 5 hold the channel's output where it is.
[[gnu::always_inline]] inline void tone_tick(AyGenerators& ay, const std::array<uint8_t, 16>& regs, int ch) {
    const unsigned period = regs[2 * ch] | ((regs[2 * ch + 1] & 0x0F) << 8);
    if (period < 5) return;
    const unsigned counter = ay.tone_counter[ch] + 4u;
    if (counter > 0xFFFF || counter >= period) {
        ay.tone_counter[ch] = 0;
        ay.tone_output[ch] ^= 1;
    } else {
        ay.tone_counter[ch] = static_cast<uint16_t>(counter);
    }
}

// A channel is heard while (tone output or tone off) and (noise output or noise off), at its
// fixed level or the envelope's. At fixed level 0 it adds nothing either way.
[[gnu::always_inline]] inline int channel_level(const AyGenerators& ay, const std::array<uint8_t, 16>& regs,
                                                int ch) {
    const uint8_t amplitude = regs[kAmplitudeA + ch];
    if ((amplitude & (kUseEnvelope | 0x0F)) == 0) return 0;
    const unsigned mixer = regs[kMixer];
    const unsigned tone = ay.tone_output[ch] | ((mixer >> ch) & 1);
    const unsigned noise = ay.noise_output | ((mixer >> (ch + 3)) & 1);
    if ((tone & noise) == 0) return 0;
    const uint8_t level = (amplitude & kUseEnvelope) ? ay.env_volume : amplitude;
    return volume_table[level & 0x0F];
}

[[gnu::always_inline]] inline int16_t mix(const Machine& m) {
    const AyGenerators& ay = m.ay;
    const auto& regs = m.state.ay_registers;
    int sum = kSilenceSample + channel_level(ay, regs, 0) + channel_level(ay, regs, 1) + channel_level(ay, regs, 2);
    sum += m.sound.beeper_level;
    if (m.tape.tape_playing) sum += m.tape.tape_noise_level;
    return static_cast<int16_t>(sum);
}

} // namespace

void envelope_step(Machine& m) { envelope_tick(m.ay, m.state.ay_registers); }

void noise_step(Machine& m) { noise_tick(m.ay, m.state.ay_registers); }

void tone_step(Machine& m) {
    for (int ch = 0; ch < 3; ++ch) tone_tick(m.ay, m.state.ay_registers, ch);
}

int16_t mix_sample(const Machine& m) { return mix(m); }

// The same value in both stereo halves, little-endian: lo hi lo hi.
void produce_sample(Machine& m) {
    SoundOutput& s = m.sound;
    if (s.sample_buffer.empty()) return;
    AyGenerators& ay = m.ay;
    const auto& regs = m.state.ay_registers;
    envelope_tick(ay, regs);
    envelope_tick(ay, regs);
    noise_tick(ay, regs);
    tone_tick(ay, regs, 0);
    tone_tick(ay, regs, 1);
    tone_tick(ay, regs, 2);
    if (s.sample_write_pos + kSampleBytes > s.sample_buffer.size()) return;  // no group is this long
    static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");
    const uint16_t value = static_cast<uint16_t>(mix(m));
    const uint32_t both = value * 0x00010001u;
    std::memcpy(s.sample_buffer.data() + s.sample_write_pos, &both, kSampleBytes);
    s.sample_write_pos += kSampleBytes;
}

} // namespace korvane
