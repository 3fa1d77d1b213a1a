// The runner of the model picker's handlers: it gives them their room and contexts and carries
// out their effects and operations in order (models_runner.cpp).
#pragma once

#include "app/models/picker_handlers.hpp"

namespace veknative::app {
class App;
}

namespace veknative::app::handlers {

toolkit::Task run_model_picker_handler(App& app, Message& message,
                              toolkit::Task (*handler)(models_feature::PickerRoom&, models_feature::PickerContext&, Message&));

template <auto Fn>
toolkit::Task model_picker_handler(App& app, Message& message) {
  return run_model_picker_handler(app, message, Fn);
}

}  // namespace veknative::app::handlers
