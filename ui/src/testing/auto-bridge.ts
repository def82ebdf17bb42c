// A bridge double that answers the time-data commands by itself, the way the native side does:
// it keeps the stored record (time_data.json) in memory, stores what save_local_time_data gets,
// removes it on clear_local_storage, and after an accepted sync_time_data stores the reset
// record. A test may replace or hold back the answer of a command to play failures and calls
// that overlap.

import type { LocalTimeData } from "../types/time-data";
import { installFakeBridge, type FakeBridge, type RecordedCall } from "./fake-bridge";

export type BridgeAnswer = { ok: true; value: unknown } | { ok: false; error: string };
/** Decides the answer to one call; "hold" keeps it pending until the test releases it. */
export type Responder = (call: RecordedCall) => BridgeAnswer | "hold";

export interface AutoBridge {
  /** Every call, in the order the page made them. */
  readonly calls: RecordedCall[];
  /** Calls kept pending by a responder, oldest first; released calls leave the list. */
  readonly held: RecordedCall[];
  /** The record the native side has stored, or null for none. */
  stored: LocalTimeData | null;
  /** Answers every later call of `cmd` with `responder` instead of the native behaviour. */
  respond(cmd: string, responder: Responder): void;
  /** Answers only the next call of `cmd` with `responder`; later calls answer as before. */
  respondOnce(cmd: string, responder: Responder): void;
  /** The native behaviour: applies the command's effect now and gives its answer. */
  native(call: RecordedCall): BridgeAnswer;
  /** Answers a held call: with `answer`, or natively (its effect taking place now). */
  release(call: RecordedCall, answer?: BridgeAnswer): void;
  /** The names of the commands called, in order. */
  commands(): string[];
  /** The `timeData` argument of every call of `cmd`, in order. */
  timeDataOf(cmd: string): LocalTimeData[];
  uninstall(): void;
}

export const hold: Responder = () => "hold";

export function answerWith(value: unknown): Responder {
  return () => ({ ok: true, value });
}

export function failWith(error: string): Responder {
  return () => ({ ok: false, error });
}

export function installAutoBridge(initial: LocalTimeData | null = null): AutoBridge {
  const fake: FakeBridge = installFakeBridge();
  const responders = new Map<string, Responder>();
  const onceResponders = new Map<string, Responder[]>();
  const held: RecordedCall[] = [];

  function timeDataArg(call: RecordedCall): LocalTimeData {
    return call.args.timeData as LocalTimeData;
  }

  const bridge: AutoBridge = {
    calls: fake.calls,
    held,
    stored: initial,
    respond: (cmd, responder) => {
      responders.set(cmd, responder);
    },
    respondOnce: (cmd, responder) => {
      onceResponders.set(cmd, [...(onceResponders.get(cmd) ?? []), responder]);
    },
    native: (call) => {
      switch (call.cmd) {
        case "load_local_time_data":
          return { ok: true, value: bridge.stored };
        case "save_local_time_data":
          bridge.stored = timeDataArg(call);
          return { ok: true, value: null };
        case "clear_local_storage":
          bridge.stored = null;
          return { ok: true, value: null };
        case "sync_time_data":
          bridge.stored = {
            device_id: timeDataArg(call).device_id,
            sessions: [],
            last_sync: Math.floor(Date.now() / 1000),
            total_unsync_time: 0,
          };
          return { ok: true, value: true };
        default:
          return { ok: false, error: `Unknown command: ${call.cmd}` };
      }
    },
    release: (call, answer) => {
      const index = held.indexOf(call);
      if (index < 0) throw new Error(`Call ${call.id} (${call.cmd}) is not held`);
      held.splice(index, 1);
      send(call, answer ?? bridge.native(call));
    },
    commands: () => fake.calls.map((call) => call.cmd),
    timeDataOf: (cmd) => fake.calls.filter((call) => call.cmd === cmd).map(timeDataArg),
    uninstall: () => {
      window.removeEventListener("korvel:invoke", onInvoke);
      fake.uninstall();
    },
  };

  function send(call: RecordedCall, answer: BridgeAnswer): void {
    if (answer.ok) fake.resolve(call, answer.value);
    else fake.reject(call, answer.error);
  }

  function responderFor(cmd: string): Responder {
    const once = onceResponders.get(cmd);
    if (once && once.length > 0) return once.shift() as Responder;
    return responders.get(cmd) ?? bridge.native;
  }

  // Runs after the fake bridge's own listener has recorded the call. The answer comes a
  // microtask later, as a real reply arrives after the call returned.
  const onInvoke = (event: Event) => {
    const detail = JSON.parse((event as CustomEvent<string>).detail) as { id: number };
    const call = fake.calls.find((recorded) => recorded.id === detail.id);
    if (!call) return;
    const responder = responderFor(call.cmd);
    void Promise.resolve().then(() => {
      const answer = responder(call);
      if (answer === "hold") held.push(call);
      else send(call, answer);
    });
  };
  window.addEventListener("korvel:invoke", onInvoke);

  return bridge;
}
