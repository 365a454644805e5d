#include "apps/shared/plans.hpp"
