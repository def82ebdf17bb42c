/// <reference types="node" />
// The product's native command layer as the page's random days meet it: the test program
// bridge_pipe (built from the core library, run on a data folder of its own) answers one bridge
// call per line. Calls are exchanged synchronously, so that the day's scheduler decides the
// moment each call takes effect; the program can be killed between calls and started again on
// the same folder, and can be told that the disk is full during a call.

import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import {
  closeSync,
  constants,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  readSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { DAMAGED_RECORD_INFIX, TIME_DATA_FILE_NAME } from "../lib/native-texts";

export interface BridgeReply {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export interface PipeAnswer {
  reply: BridgeReply;
  /** Seconds the platform accepted during the call. */
  accepted_seconds: number;
  lines: string[];
}

/** A record the program cannot read, in the record's place before the first run starts. */
export interface DamagedRecord {
  bytes: Uint8Array;
  /** A folder stands in the record's place, with these bytes in a file inside it. */
  asFolder: boolean;
}

const DAMAGED_INSIDE = "inside";
const KEPT_DAMAGED_START = TIME_DATA_FILE_NAME + DAMAGED_RECORD_INFIX;
/** The second it was kept, and a count when more than one was kept in that second. */
const KEPT_DAMAGED_END = /^\d+(-\d+)?$/;

function isKeptDamaged(name: string): boolean {
  return (
    name.startsWith(KEPT_DAMAGED_START) &&
    KEPT_DAMAGED_END.test(name.slice(KEPT_DAMAGED_START.length))
  );
}

export interface CallConditions {
  serverUp?: boolean;
  diskFull?: boolean;
}

const BUILD_HINT =
  "The page's random days run the native command layer: build it with `make build` " +
  "(target bridge_pipe) and run them through `make test`, or set KORVEL_BRIDGE_PIPE to " +
  "build/tests/bridge_pipe.";

/** The program's path, from KORVEL_BRIDGE_PIPE or the usual build folder. */
export function bridgePipePath(): string {
  const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process
    ?.env;
  const path =
    env?.KORVEL_BRIDGE_PIPE ??
    join(dirname(fileURLToPath(import.meta.url)), "../../../build/tests/bridge_pipe");
  if (!existsSync(path)) throw new Error(`${BUILD_HINT} (not found: ${path})`);
  return path;
}

const pause = new Int32Array(new SharedArrayBuffer(4));

export class NativePipe {
  readonly folder: string;
  private readonly toProgram: string;
  private readonly fromProgram: string;
  private writeFd = -1;
  private readFd = -1;
  private child: ChildProcess | null = null;
  private pending = "";

  constructor(
    private readonly program: string,
    initialFileText: string | null,
    damaged: DamagedRecord | null = null,
  ) {
    this.folder = mkdtempSync(join(tmpdir(), "korvel-days-"));
    if (initialFileText !== null) {
      writeFileSync(this.fileName(), initialFileText);
    }
    if (damaged?.asFolder) {
      mkdirSync(this.fileName());
      writeFileSync(join(this.fileName(), DAMAGED_INSIDE), damaged.bytes);
    } else if (damaged) {
      writeFileSync(this.fileName(), damaged.bytes);
    }
    this.toProgram = join(this.folder, "..", `${this.folder.split("/").pop()}.in`);
    this.fromProgram = join(this.folder, "..", `${this.folder.split("/").pop()}.out`);
    execFileSync("mkfifo", [this.toProgram, this.fromProgram]);
    // Both ends held open here read-write, so neither open blocks and neither side sees an end.
    this.writeFd = openSync(this.toProgram, constants.O_RDWR);
    this.readFd = openSync(this.fromProgram, constants.O_RDWR | constants.O_NONBLOCK);
    this.start();
  }

  fileName(): string {
    return join(this.folder, TIME_DATA_FILE_NAME);
  }

  /** The record file as it is on disk, or null without one. */
  fileText(): string | null {
    return existsSync(this.fileName()) ? readFileSync(this.fileName(), "utf8") : null;
  }

  /** The damaged records kept aside in the folder: their names and bytes (a folder's file's). */
  keptDamaged(): Array<{ name: string; bytes: Buffer }> {
    return readdirSync(this.folder, { withFileTypes: true })
      .filter((entry) => isKeptDamaged(entry.name))
      .map((entry) => {
        const path = join(this.folder, entry.name);
        return {
          name: entry.name,
          bytes: readFileSync(entry.isDirectory() ? join(path, DAMAGED_INSIDE) : path),
        };
      });
  }

  private start(): void {
    const input = openSync(this.toProgram, constants.O_RDONLY);
    const output = openSync(this.fromProgram, constants.O_WRONLY);
    this.child = spawn(this.program, [this.folder], { stdio: [input, output, "inherit"] });
    closeSync(input);
    closeSync(output);
    this.pending = "";
  }

  /** Ends the program at once, as SIGKILL does, and starts a fresh one on the same folder. */
  kill(): void {
    this.child?.kill("SIGKILL");
    this.start();
  }

  call(
    cmd: string,
    args: Record<string, unknown>,
    nowS: number,
    conditions: CallConditions = {},
  ): PipeAnswer {
    const line = JSON.stringify({
      cmd,
      args,
      now: nowS,
      server_up: conditions.serverUp ?? true,
      disk_full: conditions.diskFull ?? false,
    });
    writeSync(this.writeFd, `${line}\n`);
    return JSON.parse(this.readLine()) as PipeAnswer;
  }

  private readLine(): string {
    const deadline = process.hrtime.bigint() + 20_000_000_000n;
    const buffer = Buffer.alloc(65536);
    for (;;) {
      const end = this.pending.indexOf("\n");
      if (end >= 0) {
        const line = this.pending.slice(0, end);
        this.pending = this.pending.slice(end + 1);
        return line;
      }
      if (this.child?.exitCode !== null || process.hrtime.bigint() > deadline)
        throw new Error(`bridge_pipe gave no answer (exit ${this.child?.exitCode})`);
      try {
        const count = readSync(this.readFd, buffer);
        this.pending += buffer.toString("utf8", 0, count);
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== "EAGAIN") throw error;
        Atomics.wait(pause, 0, 0, 0.2);
      }
    }
  }

  close(): void {
    this.child?.kill("SIGKILL");
    this.child = null;
    closeSync(this.writeFd);
    closeSync(this.readFd);
    rmSync(this.toProgram, { force: true });
    rmSync(this.fromProgram, { force: true });
    rmSync(this.folder, { recursive: true, force: true });
  }
}
