import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { expectFailure } from "../testing/expect-failure";
import { installFakeBridge, type FakeBridge } from "../testing/fake-bridge";
import { emitEvent, invokeCommand } from "./native-bridge";
import { READ_TIME_DATA_FAILED } from "./native-texts";

async function flush(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 0));
}

async function isSettled(promise: Promise<unknown>): Promise<boolean> {
  let settled = false;
  promise.then(
    () => (settled = true),
    () => (settled = true),
  );
  await flush();
  return settled;
}

describe("invokeCommand with the bridge present", () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    bridge = installFakeBridge();
  });

  afterEach(() => {
    bridge.uninstall();
  });

  it("sends the call as JSON text and resolves with the reply's value", async () => {
    const details: unknown[] = [];
    const peek = (event: Event) => details.push((event as CustomEvent).detail);
    window.addEventListener("korvel:invoke", peek);

    const answer = invokeCommand("get_device_info");
    window.removeEventListener("korvel:invoke", peek);

    expect(details).toHaveLength(1);
    expect(typeof details[0]).toBe("string");
    expect(bridge.calls).toEqual([{ id: expect.any(Number), cmd: "get_device_info", args: {} }]);

    const record = { device_id: "d-1", device_type: "desktop", os: "Debian", app_version: "1.0" };
    bridge.resolve(bridge.calls[0], record);
    await expect(answer).resolves.toEqual(record);
  });

  it("passes the arguments and options through unchanged", async () => {
    const timeData = { device_id: "d-1", sessions: [], total_unsync_time: 0 };
    const answer = invokeCommand("save_local_time_data", { timeData }, { headers: { a: "b" } });

    expect(bridge.calls[0]).toMatchObject({
      cmd: "save_local_time_data",
      args: { timeData },
      options: { headers: { a: "b" } },
    });
    bridge.resolve(bridge.calls[0], null);
    await expect(answer).resolves.toBeNull();
  });

  it("rejects with the command's error as a plain string", async () => {
    const answer = invokeCommand("load_local_time_data");
    bridge.reject(bridge.calls[0], `${READ_TIME_DATA_FAILED}Permission denied`);
    await expectFailure(answer, `${READ_TIME_DATA_FAILED}Permission denied`);
  });

  it("settles concurrent calls by id, whatever the order of the replies", async () => {
    const first = invokeCommand("load_local_time_data");
    const second = invokeCommand("load_local_time_data");
    const third = invokeCommand("get_time_tracking_status");
    const [a, b, c] = bridge.calls;

    expect(new Set([a.id, b.id, c.id]).size).toBe(3);
    expect(a.id).toBeLessThan(b.id);
    expect(b.id).toBeLessThan(c.id);

    bridge.resolve(c, "status");
    bridge.reject(a, "first failed");
    bridge.resolve(b, { total_unsync_time: 7 });

    await expectFailure(first, "first failed");
    await expect(second).resolves.toEqual({ total_unsync_time: 7 });
    await expect(third).resolves.toBe("status");
  });

  it.each([
    ["an unknown id", JSON.stringify({ id: 987654, ok: true, value: "stray" })],
    ["text that is not JSON", "{not json"],
    ["an object instead of text", { id: 1, ok: true, value: "object" }],
    ["JSON without an id", JSON.stringify({ ok: true, value: "no id" })],
    ["a JSON null", "null"],
    ["no detail at all", undefined],
  ])("ignores a reply with %s", async (_label, detail) => {
    const answer = invokeCommand("get_device_info");
    const call = bridge.calls[0];

    bridge.sendRaw(detail);
    expect(await isSettled(answer)).toBe(false);

    bridge.resolve(call, "the real answer");
    await expect(answer).resolves.toBe("the real answer");
  });

  it("ignores a second reply for a call that has already settled", async () => {
    const answer = invokeCommand("get_device_info");
    const call = bridge.calls[0];
    bridge.resolve(call, "first");
    bridge.reject(call, "late");
    await expect(answer).resolves.toBe("first");
  });

  it("rejects arguments that cannot be sent as JSON without throwing", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invokeCommand("save_local_time_data", { timeData: cyclic })).rejects.toEqual(
      expect.any(String),
    );
    expect(bridge.calls).toHaveLength(0);
  });
});

describe("invokeCommand without the bridge", () => {
  it("rejects at once when nobody takes the call", async () => {
    const answer = invokeCommand("get_device_info");
    expect(await isSettled(answer)).toBe(true);
    await expectFailure(answer, "Command bridge unavailable");
  });

  it("counts a listener that does not cancel the call as no bridge", async () => {
    const seen: string[] = [];
    const bystander = (event: Event) => seen.push((event as CustomEvent<string>).detail);
    window.addEventListener("korvel:invoke", bystander);
    try {
      await expectFailure(invokeCommand("get_device_info"), "Command bridge unavailable");
      expect(seen).toHaveLength(1);
    } finally {
      window.removeEventListener("korvel:invoke", bystander);
    }
  });

  it("does not revive a refused call when a reply with its id arrives later", async () => {
    const answer = invokeCommand("get_device_info");
    await expectFailure(answer, "Command bridge unavailable");

    const bridge = installFakeBridge();
    try {
      const next = invokeCommand("get_device_info");
      const refusedId = bridge.calls[0].id - 1;
      bridge.sendRaw(JSON.stringify({ id: refusedId, ok: true, value: "late" }));
      expect(await isSettled(next)).toBe(false);
      bridge.resolve(bridge.calls[0], "next");
      await expect(next).resolves.toBe("next");
    } finally {
      bridge.uninstall();
    }
  });
});

describe("emitEvent", () => {
  it("sends the event and its payload as JSON text", () => {
    const details: unknown[] = [];
    const listener = (event: Event) => details.push((event as CustomEvent).detail);
    window.addEventListener("korvel:emit", listener);
    try {
      emitEvent("user-activity", { at: 5 });
      emitEvent("navigation-changed");
    } finally {
      window.removeEventListener("korvel:emit", listener);
    }

    expect(details).toEqual([
      JSON.stringify({ event: "user-activity", payload: { at: 5 } }),
      JSON.stringify({ event: "navigation-changed" }),
    ]);
  });
});
