#include "platform/gtk/history_keys.h"

namespace korvel::gtk {

std::optional<HistoryStep> history_step_for_key(const GdkEventKey& event) {
  switch (event.keyval) {
    case GDK_KEY_Back:
      return HistoryStep::kBack;
    case GDK_KEY_Forward:
      return HistoryStep::kForward;
    case GDK_KEY_HomePage:
      return HistoryStep::kDashboard;
    default:
      break;
  }
  // Alt alone: Ctrl+Alt+Left switches workspaces on many desktops, Shift+Alt is someone's own.
  if ((event.state & gtk_accelerator_get_default_mod_mask()) != GDK_MOD1_MASK) {
    return std::nullopt;
  }
  switch (event.keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return HistoryStep::kBack;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return HistoryStep::kForward;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return HistoryStep::kDashboard;
    default:
      return std::nullopt;
  }
}

std::optional<HistoryStep> history_step_for_button(const GdkEventButton& event) {
  // The press only, once: a double click brings a second press event of its own.
  if (event.type != GDK_BUTTON_PRESS) {
    return std::nullopt;
  }
  switch (event.button) {
    case 8:
      return HistoryStep::kBack;
    case 9:
      return HistoryStep::kForward;
    default:
      return std::nullopt;
  }
}

}  // namespace korvel::gtk
