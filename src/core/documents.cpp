#include "core/documents.hpp"
