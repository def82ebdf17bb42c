import { FLOATING_NAV_ENTRIES } from "../config/navigation";
import { ICON_SHEET_URL, PLATFORM_BASE_URL } from "../config/platform";

const FLOATING_NAV_STYLE = `
#zarn-floating-nav {
  position: fixed; bottom: 0; left: 0; right: 0;
  background: rgba(18, 20, 45, 0.95);
  backdrop-filter: blur(20px); -webkit-backdrop-filter: blur(20px);
  border-top: 1px solid rgba(255, 255, 255, 0.1);
  padding: 10px 0; z-index: 999999;
  font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', 'Roboto', sans-serif;
}
#zarn-floating-nav .floating-nav-items {
  display: flex; justify-content: space-around; align-items: center;
  max-width: 800px; margin: 0 auto;
}
#zarn-floating-nav .floating-nav-item {
  background: none; border: none; color: #a8a9c1; padding: 10px 20px; cursor: pointer;
  transition: all 0.3s ease; display: flex; flex-direction: column; align-items: center;
  gap: 5px; text-decoration: none;
}
#zarn-floating-nav .floating-nav-item:hover { color: #ffffff; }
#zarn-floating-nav .floating-nav-item.active { color: #667eea; }
#zarn-floating-nav .floating-nav-icon { font-size: 20px; }
#zarn-floating-nav .floating-nav-label { font-size: 12px; font-weight: 500; }
#zarn-floating-nav .floating-dashboard-btn {
  position: fixed; bottom: 100px; right: 20px; z-index: 999998;
  background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); color: white; border: none;
  width: 60px; height: 60px; border-radius: 50%; font-size: 24px; cursor: pointer;
  box-shadow: 0 4px 20px rgba(0,0,0,0.3);
  display: flex; align-items: center; justify-content: center; transition: all 0.3s ease;
}
#zarn-floating-nav .floating-dashboard-btn:hover {
  transform: scale(1.1); box-shadow: 0 6px 30px rgba(0,0,0,0.4);
}
@media (max-width: 768px) {
  #zarn-floating-nav .floating-nav-label { display: none; }
  #zarn-floating-nav .floating-dashboard-btn {
    bottom: 80px; right: 15px; width: 50px; height: 50px; font-size: 20px;
  }
}
`;

// Runs inside the page as an inline script; its data comes in as JSON, never as markup.
function buildFloatingNav(
  entries: ReadonlyArray<{ label: string; icon: string; href: string; className: string }>,
  style: string,
  iconSheetUrl: string,
): void {
  const bar = document.createElement("div");
  bar.id = "zarn-floating-nav";
  const styleElement = document.createElement("style");
  styleElement.textContent = style;
  bar.appendChild(styleElement);

  const items = document.createElement("div");
  items.className = "floating-nav-items";
  for (const entry of entries) {
    const link = document.createElement("a");
    link.className = entry.className;
    link.href = entry.href;
    const icon = document.createElement("i");
    icon.className = `fas ${entry.icon} floating-nav-icon`;
    const label = document.createElement("span");
    label.className = "floating-nav-label";
    label.textContent = entry.label;
    link.append(icon, label);
    items.appendChild(link);
  }
  bar.appendChild(items);

  const home = document.createElement("button");
  home.className = "floating-dashboard-btn";
  const homeIcon = document.createElement("i");
  homeIcon.className = "fas fa-home";
  home.appendChild(homeIcon);
  home.addEventListener("click", () => {
    window.location.href = "/?return=true";
  });
  bar.appendChild(home);

  document.getElementById("zarn-floating-nav")?.remove();
  document.body.appendChild(bar);

  const hasIconSheet = Array.from(document.querySelectorAll("link")).some((link) =>
    (link.getAttribute("href") ?? "").includes("font-awesome"),
  );
  if (!hasIconSheet) {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = iconSheetUrl;
    document.head.appendChild(link);
  }
}

/** The text of the inline script that shows the floating bar, with the addresses written in. */
export function floatingNavScript(): string {
  const entries = FLOATING_NAV_ENTRIES.map((entry) => ({
    label: entry.label,
    icon: entry.icon,
    href: entry.relative ? entry.href : PLATFORM_BASE_URL + entry.href,
    className: entry.active ? "floating-nav-item active" : "floating-nav-item",
  }));
  const args = [entries, FLOATING_NAV_STYLE, ICON_SHEET_URL].map((value) => JSON.stringify(value));
  return `(${buildFloatingNav.toString()})(${args.join(", ")});`;
}

/**
 * Appends the bar's script to the document, which runs it at once. The packed document's policy
 * lists script digests, so a web view that enforces it refuses this inline script.
 */
export function injectFloatingNav(): void {
  const script = document.createElement("script");
  script.textContent = floatingNavScript();
  document.body.appendChild(script);
}
