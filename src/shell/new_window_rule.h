#pragma once

#include <string_view>

namespace korvel {

// Where a page's request for a new window (a link with a target, `window.open`) takes its
// address. The program has one window, so nothing ever opens a second one.
enum class NewWindowOpening {
  kNothing,       // not asked for by a click, or not an address to hand on
  kInTheWindow,   // a platform address: shown in the main window, as the dashboard's links are
  kInTheBrowser,  // another web address: handed to the desktop's default browser, which has
                  // nothing of the device's identity
};

// The decision for `address`, asked for through a click of the learner's (`by_click`) or not.
// Only web addresses ("http", "https") ever go anywhere: a local file, a script or the program's
// own schemes are nothing to hand to a browser.
NewWindowOpening where_new_window_opens(std::string_view address, std::string_view base_url,
                                        bool by_click);

}  // namespace korvel
