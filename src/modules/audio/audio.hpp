#pragma once
// The audio module's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::audio {

// The system-audio engine at its place in the start-up order, its recording, audio-file and
// sound-profile commands, its report on the audio entry of the shell snapshot and the quick
// actions of that entry no neighbour names, and its stop at exit.
extern const hub::ModuleDescriptor audio_descriptor;

// The media preview engine in <data>/previews/media and its six commands.
extern const hub::ModuleDescriptor media_preview_descriptor;

}  // namespace zelvo::audio
