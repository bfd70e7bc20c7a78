#include "sound/sound.h"

namespace korvane {

// Stand-ins until the sound subsystem arrives.
void ay_select(Machine& m, uint8_t value) { m.state.ay_selected = value & 0x0F; }
void ay_write(Machine& m, uint8_t value) { m.state.ay_registers[m.state.ay_selected & 0x0F] = value; }
void ay_reset(Machine& m) {
    for (uint8_t r = 0; r < 15; ++r) {
        ay_select(m, r);
        ay_write(m, 0);
    }
    ay_select(m, 7);
    ay_write(m, 0xFF);
}
void produce_sample(Machine&) {}
void sound_init(Machine&) {}
void sound_shutdown(Machine&) {}
void audio_begin_run(Machine&) {}
void audio_end_frame_group(Machine&) {}
void audio_end_run(Machine&) {}
void set_audio_speed(Machine&, uint8_t) {}
void wav_begin(Machine&) {}
void wav_end(Machine&) {}

} // namespace korvane
