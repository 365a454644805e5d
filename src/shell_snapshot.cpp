#include "shell_snapshot.hpp"
