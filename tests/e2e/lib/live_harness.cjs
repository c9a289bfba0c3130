// Helpers for driving the real quillbay-server's live sessions with the official
// socket.io-client: the server process and its REST calls, clients, recorded events, and
// speech made by flite and ffmpeg. Used by the live-session tests and benchmarks.
"use strict";

const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { io } = require("socket.io-client");

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quillbay-live-"));
process.on("exit", () => fs.rmSync(scratch, { recursive: true, force: true }));

// ---- the server and its REST side ---------------------------------------------------------

class Server {
  constructor(binary, dataDir, balance) {
    this.binary = binary;
    this.dataDir = dataDir;
    this.balance = balance;
  }

  async start() {
    this.process = spawn(this.binary, ["--port", "0", "--data-dir", this.dataDir,
      "--starting-balance-seconds", String(this.balance), "--log-level", "debug"],
    { stdio: ["ignore", "pipe", "pipe"] });
    this.log = "";
    this.process.stderr.on("data", (data) => { this.log += data; });
    this.url = await new Promise((resolve, reject) => {
      let out = "";
      this.process.stdout.on("data", (data) => {
        out += data;
        const found = /listening on (http:\/\/\S+)/.exec(out);
        if (found) resolve(found[1]);
      });
      this.process.once("exit", (code) => reject(new Error(`server exited with ${code}: ${this.log}`)));
    });
    return this;
  }

  // Stops the server; a SIGTERM must end it cleanly (exit status 0: no sanitizer report, no
  // crash on the way out).
  async stop(signal = "SIGTERM") {
    if (!this.process || this.process.exitCode !== null || this.process.signalCode !== null) return;
    const exited = new Promise((resolve) => this.process.once("exit", (code) => resolve(code)));
    this.process.kill(signal);
    const code = await exited;
    if (signal === "SIGTERM" && code !== 0) throw new Error(`server exited with ${code}: ${this.log.slice(-4000)}`);
  }

  async call(method, route, { token, body, form } = {}) {
    const headers = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    let payload;
    if (form) {
      payload = new FormData();
      for (const [name, value] of Object.entries(form)) payload.append(name, value);
    } else if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      payload = JSON.stringify(body);
    }
    const response = await fetch(this.url + route, { method, headers, body: payload });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : null };
  }

  async register() {
    const email = `live.${Math.random().toString(36).slice(2, 10)}@gmail.com`;
    const { status, body } = await this.call("POST", "/auth/register",
      { body: { email, password: "1234", firstName: "Ana", lastName: "Prueba" } });
    assert.equal(status, 201, JSON.stringify(body));
    return { token: body.data.access_token, id: body.data.user.id };
  }

  async balanceOf(user) {
    const { body } = await this.call("GET", "/users/me", { token: user.token });
    return body.data.balanceSeconds;
  }

  async history(user) {
    const { status, body } = await this.call("GET", `/api/session-history/user/${user.id}`, { token: user.token });
    assert.equal(status, 200);
    return body.data;
  }
}

// ---- clients --------------------------------------------------------------------------------

function connect(server, nsp, token, options = {}) {
  return io(server.url + nsp, { auth: { token }, forceNew: true, reconnectionDelay: 100, ...options });
}

function once(socket, event, timeoutMs = 20000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${event}" within ${timeoutMs} ms`)), timeoutMs);
    socket.once(event, (payload) => {
      clearTimeout(timer);
      resolve(payload);
    });
  });
}

// Every event the socket receives, in order, with the time it arrived.
function record(socket) {
  const events = [];
  socket.onAny((name, payload) => events.push({ name, payload, at: Date.now() }));
  return events;
}

async function waitFor(condition, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function startSession(socket, payload) {
  const started = once(socket, "session:started");
  socket.emit("session:start", payload);
  return (await started).sessionId;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- audio ----------------------------------------------------------------------------------

// `text` spoken by flite's slt voice, as 16 kHz mono 16-bit little-endian PCM.
function spokenPcm(text) {
  const wav = path.join(scratch, `speech-${Math.random().toString(36).slice(2)}.wav`);
  execFileSync("flite", ["-voice", "slt", "-t", text, "-o", wav]);
  return execFileSync("ffmpeg", ["-loglevel", "error", "-i", wav, "-ar", "16000", "-ac", "1", "-f", "s16le", "-"],
    { maxBuffer: 64 << 20 });
}

// The same as one WebM file with an Opus track, as the practice page records it.
function spokenWebm(text) {
  const wav = path.join(scratch, `answer-${Math.random().toString(36).slice(2)}.wav`);
  execFileSync("flite", ["-voice", "slt", "-t", text, "-o", wav]);
  return execFileSync("ffmpeg", ["-loglevel", "error", "-i", wav, "-c:a", "libopus", "-b:a", "32k", "-f", "webm", "-"],
    { maxBuffer: 64 << 20 });
}

// Byte offset just past the last sample louder than the noise floor: where speech ends.
function speechEnd(pcm, floor = 300) {
  for (let at = pcm.length - 2; at >= 0; at -= 2) {
    if (Math.abs(pcm.readInt16LE(at)) > floor) return at + 2;
  }
  return 0;
}

// Streams PCM at the pace of a live capture: 20 ms chunks (the desktop shell's capture
// fragment) on a fixed schedule, with `silenceMs` of silence before and after; resolves with
// the time at which the chunk holding the end of the speech was sent.
async function streamAtRealTime(socket, pcm, silenceMs = 1000) {
  const chunkMs = 20;
  const chunk = chunkMs * 32;
  const silence = Buffer.alloc((silenceMs / 1000) * 16000 * 2);
  const audio = Buffer.concat([silence, pcm, silence]);
  const end = silence.length + speechEnd(pcm);
  const startedAt = Date.now();
  let speechEndedAt = startedAt;
  for (let at = 0, n = 0; at < audio.length; at += chunk, n += 1) {
    const due = startedAt + n * chunkMs;
    if (due > Date.now()) await sleep(due - Date.now());
    socket.emit("audio:data:pcm", audio.subarray(at, at + chunk));
    if (at < end && end <= at + chunk) speechEndedAt = Date.now();
  }
  return speechEndedAt;
}

module.exports = {
  Server, connect, once, record, waitFor, startSession, sleep, spokenPcm, spokenWebm, streamAtRealTime, scratch,
};
