#pragma once
// The readable export: the exchange document as a text for people, in the active language, one
// LF after every line. A title underlined with as many "=" as it has characters, the intro, the
// notes of what was left out, then each item under a line of 48 hyphens with its present fields,
// documents, maintenance and repairs, and the moving lists. It never fails.
#include <string>

#include "apps/house/house_exchange.hpp"

namespace zelvo::apps::house {

[[nodiscard]] std::string render_readable_inventory(const HouseTransfer& transfer);

}  // namespace zelvo::apps::house
