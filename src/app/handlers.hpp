// Handlers of the message kinds that are built, one per kind; the dispatch table (dispatch.cpp)
// registers them by kind and points every other kind at the shared no-op of unbuilt features.
#pragma once

#include "app/app.hpp"
#include "app/composer/handlers.hpp"
#include "app/requests.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

// The status line: a line worded in the window's language now and again when it changes while the
// line stands; or a text of the table with its placeholders filled (context.cpp).
void set_status(App& app, NoticeText text);
void set_status(App& app, ui::UiTextKey key, const ui::FillPairs& pairs = {});
// Carries out at once what App code that is no handler (a Host reply's chain) put into `effects`,
// in order with the steps around it; the tasks among them go out with the message being handled
// (App::keep_started_work; context.cpp).
void carry_out_now(App& app, EffectSink& effects);
// The task of a message followed by the task of the messages it queued; the view changes when
// either changes it (dispatch.cpp).
Task join_tasks(Task own, Task queued);

}  // namespace veknative::app

namespace veknative::app::handlers {

using Handler = Task (*)(App&, Message&);

Task unbuilt(App& app, Message& message);  // logs at debug level and does nothing

Task tick(App& app, Message& message);                    // Tick
Task services_reported(App& app, Message& message);       // ServicesReported
Task waits_due(App& app, Message& message);               // WaitsDue
Task host_event_arrived(App& app, Message& message);      // HostEventArrived
Task reports_step(App& app, Message& message);            // ReportsStep
Task attach_image_pick(App& app, Message& message);       // AttachImagePick
Task file_dialog_failed(App& app, Message& message);      // FileDialogFailed
Task window_services_due(App& app, Message& message);     // WindowServicesDue
Task global_shortcuts_retry(App& app, Message& message);  // GlobalShortcutsReset (window_runners.cpp)
#define VEK_DECLARE_HANDLER(Kind, fn) Task fn(App& app, Message& message);
VEK_REQUEST_HANDLERS(VEK_DECLARE_HANDLER)
#undef VEK_DECLARE_HANDLER

}  // namespace veknative::app::handlers
