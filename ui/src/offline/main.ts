import { readFailureDetails } from "./failure-details";
import { renderFailurePage } from "./failure-page";
import "./failure-page.css";

// The build's platform setting, read here directly rather than through ../config/platform: a
// module shared with the dashboard would become a third script of the packed page.
declare const __KORVEL_PLATFORM_BASE_URL__: string;

// The shell shows this page in place of the engine's bare error page when any page could
// not be loaded, so the learner always has a way on.
const root = document.getElementById("failure");
if (!root) throw new Error("The failure page has no #failure element");

renderFailurePage(
  root,
  readFailureDetails(window.location.search, window.location.hash, __KORVEL_PLATFORM_BASE_URL__),
  {
    navigate: (address) => window.location.assign(address),
  },
);
