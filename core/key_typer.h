#pragma once
// Typing on the Spectrum's keyboard as a person would, for automated runs (--type): each
// character of a text is the key (or keys) that give it, held for a few frames and released
// before the next.

#include <string>

#include "core/machine.h"

namespace korvane {

struct KeyTyper {
    std::string text;
    size_t position = 0;
    unsigned frame = 0;
    bool finished = true;
};

// Prepares typer for text (backslash-n, or a newline, is ENTER; {A+B} presses keys together).
// False, with the reason in error, when the text holds something no key gives.
bool key_typer_start(KeyTyper& typer, const std::string& text, std::string& error);
// Called once a frame: presses, holds and releases the keys of the text in turn.
void key_typer_frame(Machine& m, KeyTyper& typer);
bool key_typer_done(const KeyTyper& typer);

} // namespace korvane
