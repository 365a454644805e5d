#include "apps/shared/handles.hpp"
