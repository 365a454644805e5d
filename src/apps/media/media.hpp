#pragma once
// The media app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::media {

// The media state with its batch queue, offered to the intents; the media commands; and the
// stop of its running batches at exit.
extern const hub::ModuleDescriptor media_descriptor;

}  // namespace zelvo::apps::media
