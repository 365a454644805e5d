#include "apps/shared/picker.hpp"
