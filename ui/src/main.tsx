import { createRoot } from "react-dom/client";
import { DashboardApp } from "./app/dashboard-app";
import "./styles/app.css";

const root = document.getElementById("root");
if (!root) throw new Error("The page document has no #root element");

// No StrictMode: its doubled effects in development would run the start-up steps twice.
createRoot(root).render(<DashboardApp />);
