#include "core/encoding.hpp"
