// Stands in for the shell's bridge: takes the page's calls the way the isolated script world
// does (cancelling the event during dispatch) and lets a test answer them by id.

export interface RecordedCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  options?: unknown;
}

export interface FakeBridge {
  calls: RecordedCall[];
  emitted: Array<{ event: string; payload?: unknown }>;
  resolve(call: RecordedCall, value: unknown): void;
  reject(call: RecordedCall, error: string): void;
  /** Sends raw reply text, as a faulty or foreign sender might. */
  sendRaw(detail: unknown): void;
  uninstall(): void;
}

function sendReply(detail: unknown): void {
  window.dispatchEvent(new CustomEvent("korvel:reply", { detail }));
}

export function installFakeBridge(): FakeBridge {
  const calls: RecordedCall[] = [];
  const emitted: Array<{ event: string; payload?: unknown }> = [];

  const onInvoke = (event: Event) => {
    const custom = event as CustomEvent<string>;
    custom.preventDefault();
    calls.push(JSON.parse(custom.detail) as RecordedCall);
  };
  const onEmit = (event: Event) => {
    emitted.push(JSON.parse((event as CustomEvent<string>).detail));
  };
  window.addEventListener("korvel:invoke", onInvoke);
  window.addEventListener("korvel:emit", onEmit);

  return {
    calls,
    emitted,
    resolve: (call, value) => sendReply(JSON.stringify({ id: call.id, ok: true, value })),
    reject: (call, error) => sendReply(JSON.stringify({ id: call.id, ok: false, error })),
    sendRaw: sendReply,
    uninstall: () => {
      window.removeEventListener("korvel:invoke", onInvoke);
      window.removeEventListener("korvel:emit", onEmit);
    },
  };
}
