// The games web domain, compiled in from the build's configuration; the test tree also takes
// it from ZELVO_TEST_GAMES_WEB_DOMAIN, so the tests see the addresses they expect.
#include <cstdlib>

#include "modules/games/standalone_library.hpp"

namespace zelvo::games {

std::string games_web_domain() {
#ifdef ZELVO_GAMES_TEST_SETTINGS
    if (const char* given = std::getenv("ZELVO_TEST_GAMES_WEB_DOMAIN"); given != nullptr && *given != '\0')
        return given;
#endif
    return ZELVO_GAMES_WEB_DOMAIN;
}

}  // namespace zelvo::games
