// A bridge double that answers the time-data commands by itself, the way the native side does
// (native-record-rules.ts): it keeps the stored record (time_data.json) in memory, stores what
// save_local_time_data gets, removes it on clear_local_storage, and applies an accepted
// sync_time_data to the record as it is then. A test may replace or hold back the answer of a
// command to play failures and calls that overlap, and may apply a held call's effect before its
// answer reaches the page, or never send that answer (the page has gone).

import type { LocalTimeData } from "../types/time-data";
import { installFakeBridge, type FakeBridge, type RecordedCall } from "./fake-bridge";
import { NativeRecordStandIn } from "./native-record-rules";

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
  /** Seconds the platform has accepted, as the native side sent them. */
  readonly serverSeconds: number;
  /** Answers every later call of `cmd` with `responder` instead of the native behaviour. */
  respond(cmd: string, responder: Responder): void;
  /** Answers only the next call of `cmd` with `responder`; later calls answer as before. */
  respondOnce(cmd: string, responder: Responder): void;
  /** The native behaviour: applies the command's effect now and gives its answer. */
  native(call: RecordedCall): BridgeAnswer;
  /**
   * Applies a held call's effect now (a save or clear in the order received, a sync's
   * acceptance) and keeps its answer back until `release`.
   */
  apply(call: RecordedCall): void;
  /**
   * Answers a held call: with `answer`, with the answer of its applied effect, or natively (its
   * effect taking place now).
   */
  release(call: RecordedCall, answer?: BridgeAnswer): void;
  /**
   * The platform accepts a held sync, but the native side cannot write its reset: the file stays
   * as it is, while later saves and syncs lose what it carried. Answers with `error`.
   */
  acceptWithoutReset(call: RecordedCall, error: string): void;
  /** The platform's acceptance of a sync without the reset's write; no answer is sent. */
  acceptOnly(call: RecordedCall): void;
  /** The page's document is gone: later calls are neither applied nor answered. */
  pageGone(): void;
  /** The names of the commands called, in order. */
  commands(): string[];
  /** The `timeData` argument of every call of `cmd`, in order. */
  timeDataOf(cmd: string): LocalTimeData[];
  uninstall(): void;
}

export const hold: Responder = () => "hold";

/** Keeps the answer back but applies the effect at once, as the native lane does on receipt. */
export function holdAnswer(bridge: AutoBridge): Responder {
  return (call) => {
    bridge.apply(call);
    return "hold";
  };
}

/** A sync the platform accepts while the native side cannot write its reset. */
export function acceptedWithoutReset(bridge: AutoBridge, error: string): Responder {
  return (call) => {
    bridge.acceptOnly(call);
    return { ok: false, error };
  };
}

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
  const applied = new Map<RecordedCall, BridgeAnswer>();
  const native = new NativeRecordStandIn(initial);
  let gone = false;

  function timeDataArg(call: RecordedCall): LocalTimeData {
    return call.args.timeData as LocalTimeData;
  }

  const bridge: AutoBridge = {
    calls: fake.calls,
    held,
    get stored() {
      return native.stored;
    },
    set stored(record) {
      native.stored = record;
    },
    get serverSeconds() {
      return native.serverSeconds;
    },
    respond: (cmd, responder) => {
      responders.set(cmd, responder);
    },
    respondOnce: (cmd, responder) => {
      onceResponders.set(cmd, [...(onceResponders.get(cmd) ?? []), responder]);
    },
    native: (call) => {
      switch (call.cmd) {
        case "load_local_time_data":
          return { ok: true, value: native.load() };
        case "save_local_time_data":
          native.save(timeDataArg(call));
          return { ok: true, value: null };
        case "clear_local_storage":
          native.clear();
          return { ok: true, value: null };
        case "sync_time_data":
          native.accept(timeDataArg(call), Math.floor(Date.now() / 1000));
          return { ok: true, value: true };
        default:
          return { ok: false, error: `Unknown command: ${call.cmd}` };
      }
    },
    apply: (call) => {
      if (applied.has(call)) throw new Error(`Call ${call.id} (${call.cmd}) is already applied`);
      applied.set(call, bridge.native(call));
    },
    release: (call, answer) => {
      const index = held.indexOf(call);
      if (index < 0) throw new Error(`Call ${call.id} (${call.cmd}) is not held`);
      held.splice(index, 1);
      // An answer given by the test replaces the native behaviour, effect included.
      const effect = answer ?? applied.get(call) ?? bridge.native(call);
      // Once the page has gone, the native side still does what the call asked; the answer has
      // no page to reach.
      if (!gone) send(call, effect);
    },
    acceptOnly: (call) => {
      native.accept(timeDataArg(call), Math.floor(Date.now() / 1000), false);
    },
    acceptWithoutReset: (call, error) => {
      bridge.acceptOnly(call);
      bridge.release(call, { ok: false, error });
    },
    pageGone: () => {
      gone = true;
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
    if (!call || gone) return;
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
