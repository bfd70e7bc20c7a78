#include "shell/desktop_program.h"

#include <cstdio>

#include "resources/messages.h"
#include "shell/clock_audio.h"
#include "shell/desktop_audio.h"
#include "shell/desktop_platform.h"
#include "shell/program.h"

namespace korvane {

int run_desktop(const CommandLine& cl) {
    std::unique_ptr<DesktopPlatform> platform = DesktopPlatform::create(cl.windowed);
    std::unique_ptr<AudioDevice> audio = SdlAudioDevice::open();
    if (!audio) {
        std::fputs("korvane: no audio device opened; the emulation keeps time by the clock\n", stderr);
        audio = std::make_unique<ClockAudioDevice>();
    }
    platform->set_audio(audio.get());
    int status;
    {
        Session session(cl, *platform);
        std::string error;
        if (!session.start_up(false, error)) {
            std::fprintf(stderr, "korvane: %s\n", error.c_str());
            session.shut_down(false);
            return kExitUsage;
        }
        if (!session.missing_rom_report().empty())
            platform->message_box({session.missing_rom_report().c_str(), message::kFatalCaption, MessageButtons::Ok,
                                   MessageIcon::Exclamation});
        session.start_emulation(false);
        platform->message_loop(session.shell());
        status = session.shut_down(true, [&] { platform->release_display(); });
    }
    platform.reset();
    return status;
}

} // namespace korvane
