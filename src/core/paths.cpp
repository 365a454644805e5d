#include "core/paths.hpp"
