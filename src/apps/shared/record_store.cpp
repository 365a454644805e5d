#include "apps/shared/record_store.hpp"
