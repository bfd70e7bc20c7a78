#pragma once
// Beeper and AY-3-8912 synthesis, the paced audio output and WAV recording.

#include <cstdint>

#include "core/machine.h"

namespace korvane {

// --- AY register file ---
void ay_select(Machine& m, uint8_t value);
void ay_write(Machine& m, uint8_t value);
void ay_reset(Machine& m);

// --- Synthesis ---
void produce_sample(Machine& m);  // one stereo sample, once per 64 T-states in run mode

// --- Audio output ---
void sound_init(Machine& m);
void sound_shutdown(Machine& m);
void audio_begin_run(Machine& m);
void audio_end_frame_group(Machine& m);
void audio_end_run(Machine& m);
void set_audio_speed(Machine& m, uint8_t speed_percent);

// --- WAV recording ---
void wav_begin(Machine& m);
void wav_end(Machine& m);

} // namespace korvane
