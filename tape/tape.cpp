#include "tape/tape.h"

namespace korvane {

// Stand-ins until the tape deck arrives. Without a tape the traps do what an undefined
// ED instruction does: nothing beyond their 8 T-states.
void insert_tape(Machine&) {}
void insert_tape_file(Machine&, const std::string&) {}
void eject_tape(Machine&) {}
bool tape_inserted(const Machine& m) { return m.tape.file != nullptr; }
void load_trap(Machine&) {}
void save_trap(Machine&) {}
void insert_save_tape(Machine&) {}
void tape_step(Machine&) {}
void detect_loader(Machine&) {}
void tape_frame_end(Machine& m) {
    if (!m.tape.loader_seen) {
        if (m.tape.tape_stop_countdown == 0) m.tape.tape_playing = false;
        else --m.tape.tape_stop_countdown;
    }
}
void reset_player(Machine& m) {
    m.tape.player_state = PlayerState::NextBlock;
    m.tape.pause_remaining_ms = 0;
    m.tape.tape_playing = false;
}

} // namespace korvane
