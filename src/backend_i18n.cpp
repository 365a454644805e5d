#include "backend_i18n.hpp"
