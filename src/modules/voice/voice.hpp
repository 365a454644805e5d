#pragma once
// The voice module's face: what its neighbours use of it. The preview render's request and
// effects, and the conversion of 16-bit PCM to float samples (the audio module's media preview).
#include "modules/voice/voice_devices.hpp"
#include "modules/voice/voice_requests.hpp"
