#include "settings_store.hpp"
