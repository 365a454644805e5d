#include "apps/shared/transport/session_hub.hpp"
