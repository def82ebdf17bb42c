// Imported first by the page's entry, so it runs before any other module of the script.
import { markStart, SCRIPT_RUNNING_MARK } from "./lib/start-marks";

markStart(SCRIPT_RUNNING_MARK);
