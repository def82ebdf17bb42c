import { createRoot } from "react-dom/client";
import { DashboardApp } from "./app/dashboard-app";
import { loadIconSheet } from "./lib/icon-sheet";
import "./styles/app.css";

const root = document.getElementById("root");
if (!root) throw new Error("The page document has no #root element");

// Before the first render, so the sheet is on its way while the dashboard draws without it.
loadIconSheet();

// No StrictMode: its doubled effects in development would run the start-up steps twice.
createRoot(root).render(<DashboardApp />);
