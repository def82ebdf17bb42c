/** Replaces the whole page with `url` as an ordinary navigation that adds a history entry. */
export function navigateTo(url: string): void {
  window.location.assign(url);
}
