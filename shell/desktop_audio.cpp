#include "shell/desktop_audio.h"

namespace korvane {

// Stand-in until the desktop's audio device arrives: no device opens.
std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open() { return nullptr; }

} // namespace korvane
