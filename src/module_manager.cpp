#include "module_manager.hpp"
