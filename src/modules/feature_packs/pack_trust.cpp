// The one file that reads the build's catalogue key.
#include <cstdlib>
#include <string>

#include "modules/feature_packs/pack_hub.hpp"

namespace zelvo::feature_packs {

std::string catalogue_key_text() {
#ifdef ZELVO_FEATURE_PACKS_TEST_TRUST
    if (const char* given = std::getenv("ZELVO_TEST_FEATURE_PACKS_KEY")) return given;
#endif
    return ZELVO_FEATURE_PACKS_KEY;
}

}  // namespace zelvo::feature_packs
