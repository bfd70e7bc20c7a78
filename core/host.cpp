#include "core/host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/machine.h"

namespace korvane {

void Host::sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

void print_message(const char* text, const char* caption) {
    if (caption && *caption) std::fprintf(stderr, "korvane: %s: %s\n", caption, text);
    else std::fprintf(stderr, "korvane: %s\n", text);
}

} // namespace

void Host::show_message(const char* text, const char* caption) { print_message(text, caption); }

void Host::fatal_error(const char* text) {
    std::fprintf(stderr, "korvane: %s\n", text);
    std::fflush(stderr);
    std::_Exit(1);
}

void show_message(Machine& m, const char* text, const char* caption) {
    if (m.host) m.host->show_message(text, caption);
    else print_message(text, caption);
}

void fatal_error(Machine& m, const char* text) {
    if (m.host) m.host->fatal_error(text);
    std::fprintf(stderr, "korvane: %s\n", text);
    std::fflush(stderr);
    std::_Exit(1);
}

void send_request(Machine& m, UiRequest request) {
    if (m.host) {
        m.host->send_request(m, request);
    } else {
        m.ui.request_result = 0;
    }
}

static bool file_dialog(Machine& m, bool save, const char* title, const char* description,
                        const char* pattern, const char* extension) {
    m.ui.file_dialog = FileDialogRequest{title, description, pattern, extension, save};
    m.ui.request_result = 0;
    send_request(m, save ? UiRequest::SaveFileDialog : UiRequest::OpenFileDialog);
    return m.ui.request_result != 0;
}

bool open_file_dialog(Machine& m, const char* title, const char* description, const char* pattern,
                      const char* extension) {
    return file_dialog(m, false, title, description, pattern, extension);
}

bool save_file_dialog(Machine& m, const char* title, const char* description, const char* pattern,
                      const char* extension) {
    return file_dialog(m, true, title, description, pattern, extension);
}

} // namespace korvane
