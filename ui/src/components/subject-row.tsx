import type { Subject } from "../config/content";
import { useHover } from "../hooks/use-hover";

interface SubjectRowProps {
  subject: Subject;
  onOpen: (path: string) => void;
}

export function SubjectRow({ subject, onOpen }: SubjectRowProps) {
  const [hovered, hoverHandlers] = useHover();

  return (
    <div
      className="subject-row"
      role="link"
      tabIndex={0}
      onClick={() => onOpen(subject.path)}
      onKeyDown={(event) => {
        if (event.key === "Enter") onOpen(subject.path);
      }}
      {...hoverHandlers}
      style={{
        background: hovered ? "rgba(255, 255, 255, 0.08)" : "rgba(255, 255, 255, 0.05)",
        backdropFilter: "blur(10px)",
        WebkitBackdropFilter: "blur(10px)",
        border: "1px solid rgba(255, 255, 255, 0.1)",
        borderRadius: "12px",
        padding: "15px 20px",
        display: "flex",
        alignItems: "center",
        gap: "15px",
        cursor: "pointer",
        transition: "all 0.3s ease",
        animation: `fadeInUp 0.6s ease-out ${(0.1 + subject.id * 0.05).toFixed(2)}s both`,
        transform: hovered ? "translateY(-3px)" : "translateY(0)",
        boxShadow: hovered ? "0 5px 20px rgba(0,0,0,0.2)" : "none",
      }}
    >
      <div
        style={{
          width: "40px",
          height: "40px",
          flexShrink: 0,
          borderRadius: "10px",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          background: `${subject.color}20`,
        }}
      >
        <i
          className={`fas ${subject.icon}`}
          aria-hidden="true"
          style={{ fontSize: "18px", color: subject.color }}
        />
      </div>
      <h3 style={{ fontSize: "16px", fontWeight: 600, margin: 0, color: "#ffffff", flex: 1 }}>
        {subject.title}
      </h3>
      <i
        className="fas fa-chevron-right"
        aria-hidden="true"
        style={{ color: "#a8a9c1", fontSize: "14px" }}
      />
    </div>
  );
}
