import { describe, expect, it } from "vitest";
import { exitText } from "./exitText";
import { restartErrorClass } from "./restartOutcome";

const D = "ORVEN saved diagnostics. Go to Settings -> Diagnostics to export them.";

describe("exit texts", () => {
  it.each([
    [{ code: null, giveUp: true }, `ORVEN's engine did not finish starting. ${D}`],
    [{ code: null, signalName: "SIGSEGV" }, `ORVEN's engine crashed (a native component failed, signal SIGSEGV). ${D}`],
    [{ code: null, signalName: "SIGKILL" }, `ORVEN's engine was likely stopped by the system or another app (for example when the Mac ran low on memory). ${D}`],
    [{ code: null, signalName: "SIGTERM" }, `ORVEN's engine was asked to stop by the system or another app. ${D}`],
    [{ code: 1 }, "ORVEN's engine stopped: likely an error while starting, or it was closed by something else on this computer (exit code 1)."],
    [{ code: -1073741819 }, "ORVEN's engine stopped: a memory access error inside ORVEN's engine (exit code -1073741819)."],
    [{ code: 3 }, `ORVEN's engine stopped unexpectedly (exit code 3). ${D}`],
    [{ code: 3, restartFailed: true }, `ORVEN's engine stopped unexpectedly (exit code 3). ${D} ORVEN could not restart it by itself.`],
    [{ code: 1, restartTimedOut: true }, "ORVEN's engine stopped: likely an error while starting, or it was closed by something else on this computer (exit code 1). ORVEN could not restart it by itself."],
  ])("%j", (record, text) => {
    expect(exitText(record)).toBe(text);
  });
});

describe("restart failure classes", () => {
  it.each([
    ["could not find the resource directory", "err_resource_dir"],
    ["There is no bundled backend in this install", "err_missing_binary"],
    ["Permission denied", "err_permission"],
    ["Access is denied. (os error 5)", "err_permission"],
    ["port 8000 is already in use", "err_port_in_use"],
    ["the address is taken", "err_port_in_use"],
    ["port conflict", "err_port_in_use"],
    ["could not spawn the backend", "err_spawn"],
    ["something else", "err_other"],
  ])("%s", (text, cls) => {
    expect(restartErrorClass(text)).toBe(cls);
  });
});
