// The interface in Debian's Chromium against the real quillbay-server, started here with a
// temporary data directory. The interface is built for the server's port and served as the
// shell serves it (every unknown path gets index.html). Verification codes and recovered PINs
// are read from the server's outbox, as a local user would.
// Environment: QUILLBAY_SERVER (the server binary), QUILLBAY_UI_DIR, NODE_PATH (its node_modules).
"use strict";

const { after, before, test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const SERVER = process.env.QUILLBAY_SERVER;
const UI_DIR = process.env.QUILLBAY_UI_DIR;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "quillbay-ui-e2e-"));
const dataDir = path.join(work, "data");
const dist = path.join(work, "dist");
let server;
let staticServer;
let appUrl;
let apiUrl;
let browser;

/** Serves the built interface; paths that are not files get index.html. */
function serveInterface() {
  return new Promise((resolve) => {
    staticServer = http.createServer((req, res) => {
      const file = path.join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname));
      const target = file.startsWith(dist) && fs.existsSync(file) && fs.statSync(file).isFile()
        ? file
        : path.join(dist, "index.html");
      const types = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html" };
      res.writeHead(200, { "Content-Type": types[path.extname(target)] ?? "application/octet-stream" });
      fs.createReadStream(target).pipe(res);
    });
    staticServer.listen(0, "127.0.0.1", () => resolve(staticServer.address().port));
  });
}

function startServer(corsOrigin) {
  return new Promise((resolve, reject) => {
    server = spawn(SERVER, ["--port", "0", "--data-dir", dataDir, "--cors-origins", corsOrigin],
      { stdio: ["ignore", "pipe", "inherit"] });
    server.on("exit", (code) => reject(new Error(`quillbay-server exited with ${code}`)));
    let out = "";
    server.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /quillbay-server listening on (http:\/\/[\d.]+:\d+)/.exec(out);
      if (match) resolve(match[1]);
    });
  });
}

/** The code or PIN in the newest mail to `to` ("… es: 123"), read with `quillbay-server outbox`. */
function numberInNewestMail(to, digits) {
  const mail = execFileSync(SERVER, ["outbox", "--data-dir", dataDir, "--to", to], {
    encoding: "utf8",
  });
  const match = new RegExp(`: (\\d{${digits}})(?!\\d)`).exec(mail);
  assert.ok(match, `no ${digits}-digit number in the newest mail to ${to}`);
  return match[1];
}

async function api(method, route, body) {
  const response = await fetch(`${apiUrl}${route}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${route}: HTTP ${response.status}`);
  return response.json();
}

/** A page that collects the usage events the interface tried to record, by name, in order. */
async function openPage() {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.events = [];
  page.on("console", (message) => {
    const match = /^\[AnalyticsService\] Failed to track event "(\w+)"/.exec(message.text());
    if (match) page.events.push(match[1]);
  });
  return page;
}

async function fillGmail(page, part) {
  await page.getByLabel(/^(Correo Gmail|Gmail address)$/).fill(part);
}

async function fillPin(page, label, pin) {
  for (const [i, digit] of [...pin].entries()) {
    await page.getByLabel(`${label} ${i + 1}`).fill(digit);
  }
}

async function signIn(page, gmail, pin, label = "PIN de acceso") {
  await fillGmail(page, gmail);
  await fillPin(page, label, pin);
  await page.locator("form button[type=submit]").click();
}

const onPath = (page, route) => page.waitForURL((url) => url.pathname === route);

before(async () => {
  const staticPort = await serveInterface();
  appUrl = `http://127.0.0.1:${staticPort}`;
  apiUrl = await startServer(appUrl);
  execFileSync(path.join(UI_DIR, "node_modules", ".bin", "vite"),
    ["build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error"],
    { cwd: UI_DIR, env: { ...process.env, VITE_API_BASE_URL: apiUrl }, stdio: "inherit" });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
  server?.removeAllListeners("exit");
  server?.kill();
  staticServer?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

const ana = { first: "Ana", last: "López", gmail: "ana.lopez", pin: "2468" };

test("a new user registers, verifies with the mailed code, passes onboarding and reaches the dashboard", async () => {
  const page = await openPage();
  await page.goto(`${appUrl}/register`);
  await page.getByLabel("Nombre", { exact: true }).fill(ana.first);
  await page.getByLabel("Apellido", { exact: true }).fill(ana.last);
  await fillGmail(page, "Ana.Lopez");
  await fillPin(page, "Crea un PIN de 4 dígitos", ana.pin);
  await page.getByRole("button", { name: "Crear cuenta" }).click();

  await onPath(page, "/verify-otp");
  await page.getByText("ana.lopez@gmail.com", { exact: false }).waitFor();
  const code = numberInNewestMail("ana.lopez@gmail.com", 3);
  for (const [i, digit] of [...code].entries()) {
    await page.getByLabel(`Código de verificación ${i + 1}`).fill(digit);
  }
  await page.getByRole("button", { name: "Verificar" }).click();

  await onPath(page, "/onboarding");
  for (let i = 0; i < 3; i++) await page.getByRole("button", { name: "Siguiente" }).click();
  await page.getByRole("button", { name: "Comenzar mi primera entrevista" }).click();

  await onPath(page, "/dashboard");
  await page.getByRole("button", { name: "Perfiles" }).waitFor();
  await page.getByText("Ana López").waitFor();
  assert.deepEqual(page.events, [
    "screen_view", // /register
    "auth_register",
    "screen_view", // /verify-otp
    "auth_verify_otp",
    "screen_view", // /onboarding
    "button_click",
    "button_click",
    "button_click",
    "onboarding_complete",
    "screen_view", // /dashboard
  ]);
  await page.context().close();
});

test("a wrong PIN shows the Spanish message and stays on the sign-in page", async () => {
  const page = await openPage();
  await page.goto(`${appUrl}/login`);
  await signIn(page, ana.gmail, "1111");
  await page.getByText("Email o Pin incorrecto.").waitFor();
  assert.equal(new URL(page.url()).pathname, "/login");
  assert.deepEqual(page.events, ["screen_view", "error_occurred", "error_occurred"]);
  await page.context().close();
});

test("English chosen on the sign-in card stays after signing in; a reload starts in Spanish", async () => {
  const page = await openPage();
  await page.goto(`${appUrl}/login`);
  await page.getByTestId("language-switcher").click();
  await page.getByRole("menuitem", { name: "Inglés" }).click();
  await page.getByRole("heading", { name: "Welcome back to quillbay" }).waitFor();
  await signIn(page, ana.gmail, ana.pin, "Access PIN");
  await onPath(page, "/dashboard");
  await page.getByRole("button", { name: "Profiles" }).click();
  await onPath(page, "/dashboard/profiles");
  await page.getByRole("button", { name: "Session history" }).waitFor();
  await page.reload();
  await page.getByRole("button", { name: "Perfiles" }).waitFor();
  await page.context().close();
});

test("a rejected token on the statistics returns the interface to sign-in, signed out", async () => {
  const page = await openPage();
  await page.goto(`${appUrl}/login`);
  await signIn(page, ana.gmail, ana.pin);
  await onPath(page, "/dashboard");
  await page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem("auth-storage"));
    stored.state.token = "not-a-valid-token";
    localStorage.setItem("auth-storage", JSON.stringify(stored));
  });
  await page.goto(`${appUrl}/dashboard/billing`);
  await onPath(page, "/login");
  await page.getByRole("heading", { name: "Te damos la bienvenida a quillbay" }).waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("auth-storage")));
  assert.deepEqual(stored.state, { token: null, user: null, profile: null, isAuthenticated: false });
  await page.context().close();
});

test("PIN recovery shows its notice on the sign-in page once, and the mailed PIN signs in", async () => {
  await api("POST", "/auth/register", {
    email: "bea.ruiz@gmail.com", password: "1357", firstName: "Bea", lastName: "Ruiz",
  });
  const page = await openPage();
  await page.goto(`${appUrl}/recover-pin`);
  await fillGmail(page, "bea.ruiz");
  await page.getByRole("button", { name: "Enviar mi PIN" }).click();
  const notice = "Si el correo existe, te enviaremos el PIN de seguridad a tu bandeja de entrada.";
  await page.getByText(notice).waitFor();
  await onPath(page, "/login");
  await page.getByText(notice).waitFor();
  await page.goto(`${appUrl}/login`);
  await page.getByRole("heading", { name: "Te damos la bienvenida a quillbay" }).waitFor();
  assert.equal(await page.getByText(notice).count(), 0);

  await signIn(page, "bea.ruiz", numberInNewestMail("bea.ruiz@gmail.com", 4));
  await onPath(page, "/verify-otp");
  await page.context().close();
});
