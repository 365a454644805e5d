#include "apps/shared/transport/certificate.hpp"
