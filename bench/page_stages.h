#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace korvel::bench {

// Notes, on the page's own clock, the start-up stages that the engine does not time itself: the
// device-information round trip as the page's command wrapper makes it, and the page taking over
// its document's markup (its first effects fill the particle layer). Runs in the page's world at
// document start. Must be added before the page loads.
void add_stage_recorder(WebKitUserContentManager* manager);

// Collects the stages once the page has painted, as JSON on the page's clock (milliseconds since
// its navigation began) with its wall-clock origin ("timeOrigin"): the engine's navigation and
// paint timings, the page's own performance marks, the recorder's stages, and "painted", the
// moment of the call; it answers a second and a half later, so that the stages that follow the
// first paint are in. Stages a page does not reach are null. `done` gets the JSON text, or an
// empty text when the page could not answer.
void report_stages(WebKitWebView* view, std::function<void(const std::string& json)> done);

}  // namespace korvel::bench
