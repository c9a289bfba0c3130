// Loads each given page in headless Chromium several times, alternating between them, and
// prints the median time from navigation start until the page's ready condition first holds.
// Usage: node measure.cjs RUNS NAME=URL=CONDITION ...  (CONDITION is a JS expression)
// CommonJS, so that NODE_PATH can point at the interface's packages.
const { chromium } = require("playwright-core");

const [runs, ...targets] = process.argv.slice(2);
const pages = targets.map((t) => {
  const [name, url, ...condition] = t.split("=");
  return { name, url, condition: condition.join("="), times: [] };
});

async function main() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  try {
    for (let i = 0; i < Number(runs); i++) {
      for (const page of pages) {
        // A fresh context each time: nothing cached, like a first start of the application.
        const context = await browser.newContext();
        const tab = await context.newPage();
        await tab.addInitScript((condition) => {
          const check = () => {
            if (
              window.__readyAt === undefined &&
              new Function(`return (${condition});`)()
            ) {
              window.__readyAt = performance.now();
            }
          };
          new MutationObserver(check).observe(document, {
            subtree: true,
            childList: true,
            attributes: true,
          });
        }, page.condition);
        await tab.goto(page.url);
        await tab.waitForFunction(() => window.__readyAt !== undefined, null, {
          timeout: 60_000,
        });
        page.times.push(await tab.evaluate(() => window.__readyAt));
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
  const median = (xs) =>
    [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    JSON.stringify(
      Object.fromEntries(pages.map((p) => [p.name, median(p.times)])),
    ),
  );
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
