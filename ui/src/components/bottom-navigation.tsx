import { NAV_ITEMS, type NavItem } from "../config/navigation";

interface BottomNavigationProps {
  activeNavId: string;
  onNavClick: (item: NavItem) => void;
}

export function BottomNavigation({ activeNavId, onNavClick }: BottomNavigationProps) {
  return (
    <nav className="bottom-navigation">
      <div className="nav-items">
        {NAV_ITEMS.map((item) => {
          const active = item.id === activeNavId;
          return (
            <button
              key={item.id}
              type="button"
              className={active ? "nav-item active" : "nav-item"}
              aria-current={active ? "page" : undefined}
              onClick={() => onNavClick(item)}
            >
              <div className="nav-icon-wrapper">
                <i className={`fas ${item.icon}`} aria-hidden="true" />
                {active && <div className="nav-indicator" />}
              </div>
              <span className="nav-label">{item.label}</span>
            </button>
          );
        })}
      </div>
    </nav>
  );
}
