import { describe, expect, it } from "vitest";
import type { ChatMessage } from "./answerRules";
import { TRIM_NOTICE_ID, transcriptKey, trimMessages } from "./transcript";

const many = (n: number): ChatMessage[] => Array.from({ length: n }, (_, i) => ({ id: `m${i}`, role: "user", content: String(i) }));

describe("transcript", () => {
  it("a 201st message drops the oldest behind exactly one trim notice", () => {
    const once = trimMessages(many(201));
    expect(once).toHaveLength(200);
    expect(once[0].id).toBe(TRIM_NOTICE_ID);
    expect(once[1].id).toBe("m2");
    const twice = trimMessages([...once, { id: "x", role: "user", content: "x" }]);
    expect(twice.filter((m) => m.id === TRIM_NOTICE_ID)).toHaveLength(1);
    expect(twice).toHaveLength(200);
    expect(twice[twice.length - 1].id).toBe("x");
  });

  it("keys by project and dataset", () => {
    expect(transcriptKey("p1", "visits")).toBe("orven-messages-p1::visits");
    expect(transcriptKey(null, "visits")).toBe("orven-messages-visits");
  });
});
