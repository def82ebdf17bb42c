import { forwardRef } from "react";
import { useHover } from "../hooks/use-hover";

interface HeaderIconButtonProps {
  className: string;
  icon: string;
  label: string;
  onClick?: () => void;
}

/** A square header button that lifts while the pointer is over it. */
export const HeaderIconButton = forwardRef<HTMLButtonElement, HeaderIconButtonProps>(
  function HeaderIconButton({ className, icon, label, onClick }, ref) {
    const [hovered, hoverHandlers] = useHover();

    return (
      <button
        ref={ref}
        type="button"
        className={className}
        aria-label={label}
        onClick={onClick}
        {...hoverHandlers}
        style={{
          width: "45px",
          height: "45px",
          borderRadius: "12px",
          background: hovered ? "rgba(255, 255, 255, 0.1)" : "rgba(255, 255, 255, 0.05)",
          transform: hovered ? "translateY(-2px)" : "translateY(0)",
          marginRight: "10px",
          cursor: "pointer",
          transition: "all 0.3s ease",
        }}
      >
        <i
          className={`fas ${icon}`}
          aria-hidden="true"
          style={{ fontSize: "18px", color: "#a8a9c1" }}
        />
      </button>
    );
  },
);
