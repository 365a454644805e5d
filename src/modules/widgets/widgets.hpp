#pragma once
// The widgets module's face: quotes, spot prices, exchange rates and the weather for the
// interface's widgets, through `get_widget_data`.
#include "hub/module.hpp"

namespace zelvo::widgets {

extern const hub::ModuleDescriptor widgets_descriptor;

}  // namespace zelvo::widgets
