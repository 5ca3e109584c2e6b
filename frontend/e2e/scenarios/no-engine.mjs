// Without an AI engine, and none installable on this computer, every place tells one
// story: the notice, a question in Chat (answered at once with the reason) and the AI
// settings say the engine cannot be installed here and what works without it, and none
// offers a start or a download that cannot work. The notice stays on Chat, the page
// that needs the engine.
import { ask, openChat } from "./chat.mjs";
import { expect } from "../steps.mjs";

export const seed = { project: "Trial study", datasets: ["data/trial_visits.csv"] };

const STORY = /ORVEN's AI engine is not installed on this computer, and it cannot be installed here/;

async function noDeadEnds(page, where) {
  for (const name of ["Download Ollama", "Try to start automatically", "Start Ollama", "Retry connection"]) {
    const n = await page.getByRole("button", { name }).count();
    expect(n === 0, `${where} offers "${name}"`);
  }
}

export const idleOnly = true;

export const scenarios = [
  {
    name: "the notice, a question and the AI settings tell one story without an engine",
    slug: "no-engine",
    async run({ page, base, backend, shot }) {
      const fact = (await backend.api("/health")).data.engine;
      expect(fact.state === "not_installable", `the engine reads ${JSON.stringify(fact)}`);
      await openChat(page, base);
      const notice = page.getByTestId("engine-notice");
      await notice.getByText(STORY).waitFor({ timeout: 20_000 });
      await notice.getByText(/Uploads, statistics, charts, Clean, Factor Finder, Patterns and Predict work without it\./).waitFor();
      await noDeadEnds(page, "the chat page");

      const asked = Date.now();
      await ask(page, "Why do you think the visits differ so much between the arms?");
      const card = page.locator(".chat-error").last();
      await card.waitFor({ timeout: 15_000 });
      const waited = Date.now() - asked;
      expect(waited < 5_000, `the question took ${waited} ms to fail`);
      const text = await card.textContent();
      expect(/cannot be installed here: no download source for it is set up on this computer\./.test(text ?? ""), `the card says ${text}`);
      await noDeadEnds(page, "the error card");
      await shot("no-engine-chat");

      await page.goto(`${base}/settings`);
      await page.getByRole("tab", { name: "AI and Chat" }).click({ timeout: 20_000 });
      const line = page.getByTestId("engine-line");
      await line.getByText(STORY).waitFor({ timeout: 20_000 });
      await page.getByText(/^Active model:/).waitFor({ state: "detached", timeout: 5_000 }).catch(() => {});
      expect((await page.getByText(/^Active model:/).count()) === 0, "the settings call a model that is not on this computer active");
      expect((await page.getByText("Your AI model is still downloading.", { exact: false }).count()) === 0, "the settings say a model downloads");
      // The fact is told where Chat is asked for, not repeated above every other page.
      expect((await page.getByTestId("engine-notice").count()) === 0, "the engine notice follows the user onto Settings");
      await shot("no-engine-settings");
    },
  },
];
