// filled by the dispatcher
