// The panel box's entry animation belongs to the dashboard itself, not to the page style sheet.
const SLIDE_UP = `@keyframes slideUp {
  from { transform: translateY(20px); opacity: 0; }
  to { transform: translateY(0); opacity: 1; }
}`;

export function SlideUpKeyframes() {
  return <style>{SLIDE_UP}</style>;
}
