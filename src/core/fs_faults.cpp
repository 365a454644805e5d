#include "core/fs_faults.hpp"
