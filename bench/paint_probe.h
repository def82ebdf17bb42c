#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace korvel::bench {

// Reports the first paint of a page the same way for every window the benchmark measures: a
// script added at document start waits until `selector` matches, lets two animation frames
// pass (the second one starts only after the frame holding the content was rendered) and then
// tells the native side, which calls `on_painted` once. Must be added before the page loads.
// The message handler lives in the page's own world; that is acceptable here only because this
// code never ships.
void install_paint_probe(WebKitUserContentManager* manager, const std::string& selector,
                         std::function<void()> on_painted);

}  // namespace korvel::bench
