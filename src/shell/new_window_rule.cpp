/*
 * Settles a request for a new window in two steps: whether the address may go anywhere, then
 * whether it stays in the program's window.
 */
#include "shell/new_window_rule.h"

#include "base/web_origin.h"
#include "page/failure_page.h"

namespace korvel {

NewWindowOpening where_new_window_opens(std::string_view address, std::string_view base_url,
                                        bool by_click) {
  if (!by_click || !web_origin(address)) {
    return NewWindowOpening::kNothing;
  }
  return is_platform_address(address, base_url) ? NewWindowOpening::kInTheWindow
                                                : NewWindowOpening::kInTheBrowser;
}

}  // namespace korvel
