import { SUBJECTS } from "../config/content";
import { SubjectRow } from "./subject-row";

interface SubjectsSectionProps {
  onOpen: (path: string) => void;
}

export function SubjectsSection({ onOpen }: SubjectsSectionProps) {
  return (
    <section className="activity-section">
      <div className="section-header">
        <h2>All Subjects</h2>
      </div>
      <div
        className="subjects-grid"
        style={{
          display: "grid",
          gridTemplateColumns: "repeat(auto-fill, minmax(300px, 1fr))",
          gap: "15px",
        }}
      >
        {SUBJECTS.map((subject) => (
          <SubjectRow key={subject.id} subject={subject} onOpen={onOpen} />
        ))}
      </div>
    </section>
  );
}
