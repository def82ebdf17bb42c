#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace korvel::gtk {

// A step through the view's history that the learner asked for with a key or a mouse button.
enum class HistoryStep { kBack, kForward, kDashboard };

// Alt+Left, Alt+Right and Alt+Home, and the keyboards' own Back, Forward and Home page keys.
std::optional<HistoryStep> history_step_for_key(const GdkEventKey& event);

// The mouse's back (8) and forward (9) buttons.
std::optional<HistoryStep> history_step_for_button(const GdkEventButton& event);

}  // namespace korvel::gtk
