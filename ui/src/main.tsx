import "./script-running";
import { createRoot, hydrateRoot } from "react-dom/client";
import { DashboardApp } from "./app/dashboard-app";
import { loadIconSheet } from "./lib/icon-sheet";
import { markStart, TAKE_OVER_MARK } from "./lib/start-marks";
import "./styles/app.css";

const root = document.getElementById("root");
if (!root) throw new Error("The page document has no #root element");

// Before the first render, so the sheet is on its way while the dashboard draws without it.
loadIconSheet();

// The packed document already shows the dashboard (the build writes it in); the page takes that
// markup over instead of drawing it again, so the first frame stays and its entrance animations
// run on. The development server's document has an empty root, drawn from scratch.
// No StrictMode: its doubled effects in development would run the start-up steps twice.
markStart(TAKE_OVER_MARK);
if (root.hasChildNodes()) hydrateRoot(root, <DashboardApp />);
else createRoot(root).render(<DashboardApp />);
