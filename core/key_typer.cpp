#include "core/key_typer.h"

namespace korvane {

// Stand-ins until the key typer arrives.
bool key_typer_start(KeyTyper& typer, const std::string& text, std::string&) {
    typer = KeyTyper{};
    typer.text = text;
    return true;
}
void key_typer_frame(Machine&, KeyTyper&) {}
bool key_typer_done(const KeyTyper&) { return true; }

} // namespace korvane
