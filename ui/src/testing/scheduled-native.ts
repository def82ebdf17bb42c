// The native side as random days meet it: the product's command layer (native-pipe.ts), with
// every call the page makes held until a scheduler picks which pending step comes next, within
// the orders the native side allows. Saves and clears
// take effect in the order they were received and are answered in that order; a load reads the
// record whenever it runs; the platform answers a sync whenever it likes, and its acceptance
// takes effect after every write received before that moment. A page that has gone gets no
// answer, but what it asked for still happens. Ending the process applies every write received
// and waits for the syncs already sent; killing it loses what was not yet applied.

import type { LocalTimeData, TimeSession } from "../types/time-data";
import { NativePipe, type BridgeReply, type DamagedRecord } from "./native-pipe";

interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

interface Pending {
  call: Call;
  page: number;
  /** Writes: their effect has taken place (or failed). */
  applied: boolean;
  failed: boolean;
  /** Writes and syncs: the native answer, once the call has run. */
  reply: BridgeReply | null;
}

/** Where the scheduler's choices come from: a value below `n` each time. */
export type Chooser = (n: number) => number;

export class ScheduledNative {
  private readonly pipe: NativePipe;
  private pending: Pending[] = [];
  private page = 0;
  private receiving = true;
  /** Seconds the platform has accepted, per ledger epoch (a clear starts a new one). */
  readonly serverSeconds: number[] = [0];
  /** The epoch of each sync call when it was sent. */
  private readonly epochOf = new Map<number, number>();
  epoch = 0;
  serverUp = true;
  /** Chance in 1/100 that a save fails, and that an accepted sync's reset cannot be written. */
  saveFailPercent = 0;
  resetFailPercent = 0;
  readonly log: string[] = [];

  /**
   * `initialFileText`: what time_data.json holds at the start of the day, or null for no file;
   * `damaged`: an unreadable record in its place instead.
   */
  constructor(
    program: string,
    initialFileText: string | null,
    private readonly choose: Chooser,
    damaged: DamagedRecord | null = null,
  ) {
    this.pipe = new NativePipe(program, initialFileText, damaged);
    window.addEventListener("korvel:invoke", this.onInvoke);
  }

  /** The record file as it is on disk. */
  fileText(): string | null {
    return this.pipe.fileText();
  }

  keptDamaged(): Array<{ name: string; bytes: Buffer }> {
    return this.pipe.keptDamaged();
  }

  get stored(): LocalTimeData | null {
    const text = this.pipe.fileText();
    return text === null ? null : (JSON.parse(text) as LocalTimeData);
  }

  uninstall(): void {
    window.removeEventListener("korvel:invoke", this.onInvoke);
    this.pipe.close();
  }

  private run(p: Pending, conditions: { serverUp?: boolean; diskFull?: boolean } = {}) {
    const answer = this.pipe.call(
      p.call.cmd,
      p.call.args,
      Math.floor(Date.now() / 1000),
      conditions,
    );
    for (const line of answer.lines) this.log.push(`  | ${line}`);
    return answer;
  }

  /**
   * The page that calls from now on; answers to earlier pages are dropped. Loading a page takes
   * far longer than a write: the writes an earlier page sent have taken effect by then (a load
   * runs beside the write lane, so a new page could otherwise read the record before them).
   */
  newPage(): void {
    this.applyWritesBefore(Number.POSITIVE_INFINITY);
    this.page += 1;
    this.receiving = true;
  }

  /** The page's document is gone: it gets no answers and sends nothing more. */
  pageGone(): void {
    this.page += 1;
    this.receiving = false;
  }

  newEpoch(): void {
    this.epoch += 1;
    this.serverSeconds.push(0);
  }

  private readonly onInvoke = (event: Event) => {
    const custom = event as CustomEvent<string>;
    if (!this.receiving) return;
    custom.preventDefault();
    const call = JSON.parse(custom.detail) as Call;
    if (call.cmd === "sync_time_data") this.epochOf.set(call.id, this.epoch);
    this.pending.push({ call, page: this.page, applied: false, failed: false, reply: null });
    this.log.push(`> ${call.id} ${call.cmd} ${describe(call.args.timeData)}`);
  };

  private isWrite(p: Pending): boolean {
    return p.call.cmd === "save_local_time_data" || p.call.cmd === "clear_local_storage";
  }

  private applyWrite(p: Pending): void {
    p.applied = true;
    const diskFull =
      p.call.cmd === "save_local_time_data" &&
      this.mayFail(p) &&
      this.choose(100) < this.saveFailPercent;
    p.reply = this.run(p, { diskFull }).reply;
    p.failed = !p.reply.ok;
    this.log.push(
      `  applied ${p.call.id}${p.failed ? " (failed)" : ""} -> ${describe(this.stored)}`,
    );
  }

  /**
   * A write fails only while its page lives to try again, and never the first store of a record:
   * a page that cannot store at all tracks nothing, as it should.
   */
  private mayFail(p: Pending): boolean {
    const record = p.call.args.timeData as LocalTimeData;
    return p.page === this.page && this.receiving && record.sessions.length > 0;
  }

  private applyWritesBefore(limit: number): void {
    for (const p of this.pending) {
      if (p.call.id >= limit) break;
      if (this.isWrite(p) && !p.applied) this.applyWrite(p);
    }
  }

  private decideSync(p: Pending): void {
    // The acceptance takes its place in the write order when the platform answers: after every
    // write received so far.
    this.applyWritesBefore(Number.POSITIVE_INFINITY);
    const diskFull = this.serverUp && this.choose(100) < this.resetFailPercent;
    const answer = this.run(p, { serverUp: this.serverUp, diskFull });
    p.reply = answer.reply;
    const epoch = this.epochOf.get(p.call.id) ?? this.epoch;
    this.serverSeconds[epoch] += answer.accepted_seconds;
    this.log.push(
      `  sync ${p.call.id} ${JSON.stringify(p.reply)}${diskFull ? " (disk full)" : ""} ` +
        `accepted ${answer.accepted_seconds} s -> ${describe(this.stored)}`,
    );
  }

  /** The steps that may come next. */
  private readySteps(): Array<() => void> {
    const steps: Array<() => void> = [];
    const firstUnapplied = this.pending.find((p) => this.isWrite(p) && !p.applied);
    if (firstUnapplied) steps.push(() => this.applyWrite(firstUnapplied));
    const firstWrite = this.pending.find((p) => this.isWrite(p));
    if (firstWrite?.applied) steps.push(() => this.answer(firstWrite));
    for (const p of this.pending) {
      if (p.call.cmd === "load_local_time_data") steps.push(() => this.answer(p));
      if (p.call.cmd === "sync_time_data") {
        steps.push(() => (p.reply === null ? this.decideSync(p) : this.answer(p)));
      }
    }
    return steps;
  }

  /** Takes one step the scheduler picks; false when nothing is pending. */
  step(): boolean {
    const steps = this.readySteps();
    if (steps.length === 0) return false;
    steps[this.choose(steps.length)]();
    return true;
  }

  /** Answers the oldest pending call of `cmd`, with the steps it needs first; false if none. */
  answerFirst(cmd: string): boolean {
    const p = this.pending.find((q) => q.call.cmd === cmd);
    if (!p) return false;
    if (this.isWrite(p)) {
      this.applyWritesBefore(p.call.id + 1);
      for (const q of [...this.pending]) {
        if (this.isWrite(q) && q.call.id <= p.call.id) this.answer(q);
      }
      return true;
    }
    if (p.call.cmd === "sync_time_data" && p.reply === null) this.decideSync(p);
    this.answer(p);
    return true;
  }

  /** The process ends: every write received is applied and every sync sent is answered. */
  endProcess(): void {
    this.pageGone();
    this.applyWritesBefore(Number.POSITIVE_INFINITY);
    for (const p of this.pending) {
      if (p.call.cmd === "sync_time_data" && p.reply === null) this.decideSync(p);
    }
    this.pending = [];
    // Nothing is left running in it: the next process starts with an empty memory.
    this.pipe.kill();
    this.log.push(`  process ended -> ${describe(this.stored)}`);
  }

  /** What the next run's first load answers for the file as it is now. REQUIRES: endProcess(). */
  loadedByNextRun(): LocalTimeData | null {
    const answer = this.pipe.call("load_local_time_data", {}, Math.floor(Date.now() / 1000));
    return answer.reply.ok ? (answer.reply.value as LocalTimeData | null) : null;
  }

  /** The process is killed now: what it has not applied is lost, and so are its answers. */
  killProcess(): void {
    this.pageGone();
    this.pending = [];
    this.pipe.kill();
    this.log.push(`  process killed -> ${describe(this.stored)}`);
  }

  private answer(p: Pending): void {
    this.pending.splice(this.pending.indexOf(p), 1);
    const reply =
      p.call.cmd === "load_local_time_data" ? this.run(p).reply : (p.reply as BridgeReply);
    if (p.page !== this.page) return;
    this.log.push(
      `< ${p.call.id} ${p.call.cmd} ${JSON.stringify(reply.value ?? reply.error ?? null)}`,
    );
    window.dispatchEvent(
      new CustomEvent("korvel:reply", { detail: JSON.stringify({ id: p.call.id, ...reply }) }),
    );
  }
}

function describe(value: unknown): string {
  if (!value || typeof value !== "object") return String(value ?? "");
  const record = value as LocalTimeData;
  const shown = record.sessions.length > 8 ? record.sessions.slice(-8) : record.sessions;
  const more = record.sessions.length > 8 ? `${record.sessions.length - 8} more,` : "";
  const sessions =
    more +
    shown
      .map((s: TimeSession) => `${s.start_time}+${s.duration}${s.end_time === null ? "…" : ""}`)
      .join(",");
  return `[${sessions}] total ${record.total_unsync_time} last ${record.last_sync}`;
}
