#include "module_catalogue.hpp"
