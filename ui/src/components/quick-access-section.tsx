import { QUICK_ACCESS_ITEMS, VIEW_ALL_COURSES_PATH } from "../config/content";
import { CourseCard } from "./course-card";

interface QuickAccessSectionProps {
  onOpen: (path: string) => void;
}

export function QuickAccessSection({ onOpen }: QuickAccessSectionProps) {
  return (
    <section className="courses-section">
      <div className="section-header">
        <h2>Quick Access</h2>
        <button
          type="button"
          className="view-all-btn"
          onClick={() => onOpen(VIEW_ALL_COURSES_PATH)}
        >
          View All Courses <i className="fas fa-arrow-right" aria-hidden="true" />
        </button>
      </div>
      <div className="courses-grid">
        {QUICK_ACCESS_ITEMS.map((item) => (
          <CourseCard key={item.id} item={item} onOpen={onOpen} />
        ))}
      </div>
    </section>
  );
}
