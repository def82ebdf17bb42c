import { ELSEWHERE_REASON_TEXT, REASON_TEXT, type FailureDetails } from "./failure-details";

/** The address that brings the dashboard back as after any return from the platform. */
export const DASHBOARD_RETURN_ADDRESS = "/?return=true";

export interface FailureActions {
  /** Replaces this page with `address`. */
  navigate(address: string): void;
}

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const created = document.createElement(tag);
  created.className = className;
  if (text !== undefined) created.textContent = text;
  return created;
}

function actionButton(label: string, className: string, onClick: () => void): HTMLButtonElement {
  const button = element("button", className, label);
  button.type = "button";
  button.addEventListener("click", onClick);
  return button;
}

/**
 * Fills `root` with the failure notice: a heading, what failed (announced at once to screen
 * readers), the address by its host and path, "Try again" when there is a platform address to retry, and "Back to the
 * dashboard". The first action takes the keyboard focus. Every text goes in as text, never as
 * markup.
 */
export function renderFailurePage(
  root: HTMLElement,
  details: FailureDetails,
  actions: FailureActions,
): void {
  const card = element("section", "failure-card");
  card.setAttribute("aria-labelledby", "failure-heading");
  const heading = element("h1", "failure-heading", "This page could not be opened");
  heading.id = "failure-heading";

  const notice = element("div", "failure-notice");
  notice.setAttribute("role", "alert");
  const reasons = details.shown !== null ? REASON_TEXT : ELSEWHERE_REASON_TEXT;
  notice.append(element("p", "failure-reason", reasons[details.reason]));
  if (details.shown !== null) {
    const where = element("p", "failure-address", "Address: ");
    where.append(element("span", "failure-address-value", details.shown));
    notice.append(where);
  }

  const buttons = element("div", "failure-actions");
  const address = details.address;
  if (address !== null) {
    buttons.append(
      actionButton("Try again", "failure-action failure-action-primary", () =>
        actions.navigate(address),
      ),
    );
  }
  buttons.append(
    actionButton("Back to the dashboard", "failure-action", () =>
      actions.navigate(DASHBOARD_RETURN_ADDRESS),
    ),
  );

  card.append(heading, notice, buttons);
  root.replaceChildren(card);
  buttons.querySelector("button")?.focus();
}
