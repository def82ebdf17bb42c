import { afterEach, describe, expect, it, vi } from "vitest";
import { createParticles, PARTICLE_COUNT } from "./particles";

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

function addLayer(): HTMLElement {
  const layer = document.createElement("div");
  layer.className = "particles";
  document.body.appendChild(layer);
  return layer;
}

describe("createParticles", () => {
  it("takes left, delay and opacity from three random numbers in that order", () => {
    const layer = addLayer();
    const numbers = [0.5, 0.25, 0.75];
    let next = 0;
    vi.spyOn(Math, "random").mockImplementation(() => numbers[next++ % numbers.length]);

    createParticles();

    expect(layer.children).toHaveLength(PARTICLE_COUNT);
    for (const particle of Array.from(layer.children) as HTMLElement[]) {
      expect(particle.className).toBe("particle");
      expect(particle.style.left).toBe("50%");
      expect(particle.style.animationDelay).toBe("5s");
      expect(Number(particle.style.opacity)).toBeCloseTo(0.4);
    }
  });

  it.each([0, 0.9999999])("keeps every value in range when the random number is %s", (r) => {
    const layer = addLayer();
    vi.spyOn(Math, "random").mockReturnValue(r);

    createParticles();

    const particle = layer.firstElementChild as HTMLElement;
    const left = parseFloat(particle.style.left);
    const delay = parseFloat(particle.style.animationDelay);
    const opacity = Number(particle.style.opacity);
    expect(left).toBeGreaterThanOrEqual(0);
    expect(left).toBeLessThan(100);
    expect(delay).toBeGreaterThanOrEqual(0);
    expect(delay).toBeLessThan(20);
    expect(opacity).toBeGreaterThanOrEqual(0.1);
    expect(opacity).toBeLessThan(0.5);
  });

  it("leaves a layer that already holds particles alone", () => {
    const layer = addLayer();
    createParticles();
    const first = layer.firstElementChild;
    createParticles();
    expect(layer.children).toHaveLength(PARTICLE_COUNT);
    expect(layer.firstElementChild).toBe(first);
  });

  it("fills only the first layer and does nothing without one", () => {
    expect(() => createParticles()).not.toThrow();

    const first = addLayer();
    const second = addLayer();
    createParticles();
    expect(first.children).toHaveLength(PARTICLE_COUNT);
    expect(second.children).toHaveLength(0);
  });
});
