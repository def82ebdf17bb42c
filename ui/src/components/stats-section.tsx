import { STATS_ITEMS } from "../config/content";

export function StatsSection() {
  return (
    <section className="welcome-section">
      <div className="quick-stats">
        {STATS_ITEMS.map((item, index) => (
          <div
            key={item.label}
            className="stat-card"
            style={{ animationDelay: `${(index * 0.1).toFixed(1)}s` }}
          >
            <div className="stat-icon" style={{ color: item.color }}>
              <i className={`fas ${item.icon}`} aria-hidden="true" />
            </div>
            <div className="stat-info">
              <h3>{item.value}</h3>
              <p>{item.label}</p>
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}
