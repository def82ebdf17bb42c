#pragma once

#include <string>
#include <string_view>

namespace korvel {

// `document` with `root_class` added to the classes of its root element, the first `<html>` tag
// (letter case aside): into its class attribute when it has one, else as a new one. Being in the
// markup, the class is there before the first paint and before any script has run. Unchanged
// when `root_class` is empty or the document has no `<html>` tag.
std::string with_root_class(std::string_view document, std::string_view root_class);

}  // namespace korvel
