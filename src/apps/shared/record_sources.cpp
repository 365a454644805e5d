#include "apps/shared/record_sources.hpp"
