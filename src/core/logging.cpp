#include "core/logging.hpp"
