import { Profiler } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ANIMATIONS_IDLE_CLASS } from "../lib/quiet-animations";
import { useQuietAnimations } from "./use-quiet-animations";

function Probe() {
  useQuietAnimations();
  return <p>page</p>;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useQuietAnimations", () => {
  it("follows input without rendering the page, and stops and resumes the animations", () => {
    const commits = vi.fn();
    render(
      <Profiler id="page" onRender={commits}>
        <Probe />
      </Profiler>,
    );
    const rendersAtStart = commits.mock.calls.length;
    const idle = () => document.documentElement.classList.contains(ANIMATIONS_IDLE_CLASS);

    act(() => {
      for (let i = 0; i < 1000; i += 1)
        document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: i }));
      vi.advanceTimersByTime(30_000);
    });
    expect(idle()).toBe(true);
    act(() => {
      document.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "Tab" }));
    });
    expect(idle()).toBe(false);

    expect(commits.mock.calls.length).toBe(rendersAtStart);
  });
});
