// The page's only way to the native side. The shell's bridge lives in an isolated script world
// that the page cannot see; the two sides meet through DOM events on `window` whose `detail` is
// JSON text, since objects do not cross between script worlds.

const INVOKE_EVENT = "korvel:invoke";
const REPLY_EVENT = "korvel:reply";
const EMIT_EVENT = "korvel:emit";

export const BRIDGE_UNAVAILABLE = "Command bridge unavailable";

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const pendingCalls = new Map<number, PendingCall>();
let lastCallId = 0;
let replyListenerAttached = false;

function handleReply(event: Event): void {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;

  let reply: unknown;
  try {
    reply = JSON.parse(detail);
  } catch {
    return;
  }
  if (typeof reply !== "object" || reply === null) return;

  const { id, ok, value, error } = reply as Record<string, unknown>;
  if (typeof id !== "number") return;
  const call = pendingCalls.get(id);
  if (!call) return;

  pendingCalls.delete(id);
  if (ok === true) {
    call.resolve(value);
  } else {
    call.reject(typeof error === "string" ? error : String(error));
  }
}

function attachReplyListener(): void {
  if (replyListenerAttached) return;
  window.addEventListener(REPLY_EVENT, handleReply);
  replyListenerAttached = true;
}

export function invokeCommand(
  cmd: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<unknown> {
  const id = ++lastCallId;
  let detail: string;
  try {
    detail = JSON.stringify({ id, cmd, args, options });
  } catch (error) {
    // Arguments that cannot become JSON (a cycle, a BigInt) fail the call, not the caller.
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }

  // The reply listener and the pending entry must exist before dispatching: the bridge may
  // answer while the dispatch is still running.
  attachReplyListener();
  const answer = new Promise<unknown>((resolve, reject) => {
    pendingCalls.set(id, { resolve, reject });
  });

  // The bridge's listener runs during dispatch and cancels the event; an event that nobody
  // cancelled means the page runs outside the shell.
  const notTaken = window.dispatchEvent(
    new CustomEvent(INVOKE_EVENT, { detail, cancelable: true }),
  );
  if (notTaken) {
    const call = pendingCalls.get(id);
    pendingCalls.delete(id);
    call?.reject(BRIDGE_UNAVAILABLE);
  }
  return answer;
}

export function emitEvent(event: string, payload?: unknown): void {
  window.dispatchEvent(new CustomEvent(EMIT_EVENT, { detail: JSON.stringify({ event, payload }) }));
}
