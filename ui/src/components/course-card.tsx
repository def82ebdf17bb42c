import type { QuickAccessItem } from "../config/content";

interface CourseCardProps {
  item: QuickAccessItem;
  onOpen: (path: string) => void;
}

export function CourseCard({ item, onOpen }: CourseCardProps) {
  return (
    <div
      className="course-card"
      role="link"
      tabIndex={0}
      style={{ animationDelay: item.delay }}
      onClick={() => onOpen(item.path)}
      onKeyDown={(event) => {
        if (event.key === "Enter") onOpen(item.path);
      }}
    >
      <div className="card-background" style={{ background: item.background }}>
        <div className="card-content">
          <div className="card-icon">
            <i className={`fas ${item.icon}`} aria-hidden="true" />
          </div>
          <div className="card-text">
            <h3>{item.title}</h3>
            <p>{item.subtitle}</p>
          </div>
          <div className="card-arrow">
            <i className="fas fa-arrow-right" aria-hidden="true" />
          </div>
        </div>
        <div className="card-glow" />
      </div>
    </div>
  );
}
