export const PARTICLE_COUNT = 50;

/** Fills the first particle layer of the document, unless it already holds particles. */
export function createParticles(): void {
  const layer = document.querySelector(".particles");
  if (!layer || layer.children.length > 0) return;

  for (let i = 0; i < PARTICLE_COUNT; i++) {
    const particle = document.createElement("div");
    particle.className = "particle";
    particle.style.left = `${Math.random() * 100}%`;
    particle.style.animationDelay = `${Math.random() * 20}s`;
    particle.style.opacity = `${Math.random() * 0.4 + 0.1}`;
    layer.appendChild(particle);
  }
}
