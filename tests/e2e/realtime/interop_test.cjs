// Interoperability of our realtime server with the official socket.io-client 4.x: every
// test talks to a real realtime_test_server process (one for nearly all, with a short
// heartbeat so that the timeout test stays quick).
"use strict";

const { test: nodeTest, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const { io } = require("socket.io-client");
const WebSocket = require("ws");

// Each test takes seconds at most; one that hangs fails by its name and the rest still run.
const test = (name, fn) => nodeTest(name, { timeout: 60000 }, fn);

const PING_INTERVAL = 400;
const PING_TIMEOUT = 300;
const MAX_PAYLOAD = 100000;
const ALLOWED_ORIGIN = "http://app.example";

let server;
let url;

// Starts a realtime_test_server with `args`.
async function startServer(args) {
  const child = spawn(process.env.REALTIME_TEST_SERVER, args, { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    child.stdout.once("data", (data) => resolve(data.toString()));
    child.once("exit", (code) => reject(new Error(`server exited with ${code}`)));
  });
  return { child, url: line.trim().split(" ").pop() };
}

// A server of its own with the default heartbeat, for a test that moves megabytes: a client
// whose pong waits behind that much traffic, or that stops reading, would otherwise be
// closed for ping timeout whenever the machine is slow.
async function patientServer(t) {
  const patient = await startServer(["--max-payload", String(MAX_PAYLOAD)]);
  t.after(() => patient.child.kill("SIGTERM"));
  return patient.url;
}

before(async () => {
  ({ child: server, url } = await startServer([
    "--ping-interval", String(PING_INTERVAL), "--ping-timeout", String(PING_TIMEOUT),
    "--max-payload", String(MAX_PAYLOAD), "--cors-origin", ALLOWED_ORIGIN,
  ]));
});

after(() => server.kill("SIGTERM"));

const TRANSPORTS = {
  "polling only": { transports: ["polling"] },
  "websocket only": { transports: ["websocket"] },
  "polling then upgrade": {},
};

// A client socket that the test closes at the end, whatever happens.
function connect(t, nsp, options = {}, serverUrl = url) {
  const socket = io(serverUrl + nsp, { forceNew: true, reconnectionDelay: 100, ...options });
  t.after(() => socket.close());
  return socket;
}

function once(emitter, event) {
  return new Promise((resolve) => emitter.once(event, (...args) => resolve(args)));
}

// Emits `event` and waits for the server's answer of the same (or another) name.
async function roundTrip(socket, event, args, answer = event) {
  const reply = once(socket, answer);
  socket.emit(event, ...args);
  return reply;
}

// Waits until the client has finished moving to WebSocket (or is on it already).
async function upgraded(socket) {
  if (!socket.connected) await once(socket, "connect");
  const engine = socket.io.engine;
  if (engine.transport.name !== "websocket") await once(engine, "upgrade");
  return engine.transport.name;
}

async function stats(t, event, ...args) {
  const socket = connect(t, "/stats");
  const [answer] = await roundTrip(socket, event, args);
  socket.close();
  return answer;
}

test("the handshake announces the reference defaults we were given", async () => {
  const response = await fetch(`${url}/socket.io/?EIO=4&transport=polling`);
  assert.equal(response.status, 200);
  const body = await response.text();
  assert.equal(body[0], "0");
  const open = JSON.parse(body.slice(1));
  assert.match(open.sid, /^[A-Za-z0-9_-]{20}$/);
  assert.deepEqual(open.upgrades, ["websocket"]);
  assert.equal(open.pingInterval, PING_INTERVAL);
  assert.equal(open.pingTimeout, PING_TIMEOUT);
  assert.equal(open.maxPayload, MAX_PAYLOAD);
});

test("bad requests get the reference status and JSON error", async () => {
  const sidBody = await (await fetch(`${url}/socket.io/?EIO=4&transport=polling`)).text();
  const sid = JSON.parse(sidBody.slice(1)).sid;
  const cases = [
    { query: "EIO=4&transport=carrier-pigeon", status: 400, error: { code: 0, message: "Transport unknown" } },
    { query: "EIO=4&transport=polling&sid=nope", status: 400, error: { code: 1, message: "Session ID unknown" } },
    { query: "EIO=4&transport=polling", method: "POST", body: "40", status: 400, error: { code: 2, message: "Bad handshake method" } },
    { query: "EIO=3&transport=polling", status: 400, error: { code: 5, message: "Unsupported protocol version" } },
    { query: "transport=polling", status: 400, error: { code: 5, message: "Unsupported protocol version" } },
    { query: "EIO=4&transport=websocket", status: 400, error: { code: 3, message: "Bad request" } },
    { query: `EIO=4&transport=websocket&sid=${sid}`, status: 400, error: { code: 3, message: "Bad request" } },
  ];
  for (const c of cases) {
    const response = await fetch(`${url}/socket.io/?${c.query}`, { method: c.method ?? "GET", body: c.body });
    assert.equal(response.status, c.status, c.query);
    assert.match(response.headers.get("content-type"), /application\/json/, c.query);
    assert.deepEqual(await response.json(), c.error, c.query);
  }
});

test("an oversized or malformed POST ends only its own session", async (t) => {
  const bystander = connect(t, "/chat", { auth: { token: "good-bystander" }, transports: ["polling"] });
  await once(bystander, "connect");
  const open = async () => JSON.parse((await (await fetch(`${url}/socket.io/?EIO=4&transport=polling`)).text()).slice(1)).sid;
  for (const [body, status] of [["4" + "x".repeat(MAX_PAYLOAD), 413], ["9garbage", 400], ["bnot-base64!", 400]]) {
    const sid = await open();
    const post = await fetch(`${url}/socket.io/?EIO=4&transport=polling&sid=${sid}`, { method: "POST", body });
    assert.equal(post.status, status);
    const poll = await fetch(`${url}/socket.io/?EIO=4&transport=polling&sid=${sid}`);
    assert.equal(poll.status, 400, "the session is gone");
    assert.equal((await poll.json()).code, 1);
  }
  const [answer] = await roundTrip(bystander, "echo", ["still here"]);
  assert.equal(answer, "still here");
});

test("polling carries CORS headers for allowed origins only", async () => {
  const allowed = await fetch(`${url}/socket.io/?EIO=4&transport=polling`, { headers: { Origin: ALLOWED_ORIGIN } });
  assert.equal(allowed.headers.get("access-control-allow-origin"), ALLOWED_ORIGIN);
  assert.equal(allowed.headers.get("access-control-allow-credentials"), "true");
  const other = await fetch(`${url}/socket.io/?EIO=4&transport=polling`, { headers: { Origin: "http://evil.example" } });
  assert.equal(other.status, 200);
  assert.equal(other.headers.get("access-control-allow-origin"), null);
  const preflight = await fetch(`${url}/socket.io/?EIO=4&transport=polling`, {
    method: "OPTIONS",
    headers: { Origin: ALLOWED_ORIGIN, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type" },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get("access-control-allow-origin"), ALLOWED_ORIGIN);
  assert.match(preflight.headers.get("access-control-allow-methods"), /POST/);
  assert.equal(preflight.headers.get("access-control-allow-headers"), "content-type");
});

for (const [name, options] of Object.entries(TRANSPORTS)) {
  test(`${name}: connects with the auth token and round-trips JSON and bytes`, async (t) => {
    const socket = connect(t, "/chat", { auth: { token: "good-json" }, ...options });
    await once(socket, "connect");
    if (name === "polling then upgrade") assert.equal(await upgraded(socket), "websocket");
    else assert.equal(socket.io.engine.transport.name, options.transports[0]);

    const [who] = await roundTrip(socket, "whoami", []);
    assert.deepEqual(who, { auth: { token: "good-json" }, user: "good-json", id: socket.id, nsp: "/chat" });

    const payload = { text: "¿Qué tal? 面接 🎤", nested: { list: [1, 2.5, null, true], empty: {} }, absent: null };
    assert.deepEqual(await roundTrip(socket, "echo", [payload]), [payload]);

    for (const length of [0, 1, 3, 31, 32, 16383, 16384, 65537]) {
      const bytes = Buffer.alloc(length);
      for (let i = 0; i < length; i++) bytes[i] = (i * 7 + length) & 0xff;
      const [echoed] = await roundTrip(socket, "echo", [bytes]);
      assert.ok(Buffer.isBuffer(echoed), `length ${length}`);
      assert.ok(echoed.equals(bytes), `length ${length}`);
    }
    const first = Buffer.from([1, 2, 3]);
    const second = Buffer.from([250, 251]);
    const [label, mixed] = await roundTrip(socket, "echo", ["two", { a: first, list: [second, "x"] }]);
    assert.equal(label, "two");
    assert.ok(mixed.a.equals(first));
    assert.ok(mixed.list[0].equals(second));
    assert.equal(mixed.list[1], "x");
  });

  test(`${name}: hundreds of events arrive in order both ways`, async (t) => {
    const socket = connect(t, "/chat", { auth: { token: "good-order" }, ...options });
    await once(socket, "connect");
    const count = 500;
    const echoed = [];
    const allEchoed = new Promise((resolve) => socket.on("echo", (n) => { echoed.push(n); if (echoed.length === count) resolve(); }));
    for (let i = 0; i < count; i++) socket.emit("echo", i);
    await allEchoed;
    assert.deepEqual(echoed, [...Array(count).keys()]);

    const received = [];
    const allReceived = new Promise((resolve) => socket.on("seq", (n) => { received.push(n); if (received.length === count) resolve(); }));
    socket.emit("burst", { count });
    await allReceived;
    assert.deepEqual(received, [...Array(count).keys()]);
  });

  test(`${name}: answers larger than the socket takes at once arrive whole and in order`, async (t) => {
    const serverUrl = await patientServer(t);
    const socket = connect(t, "/chat", { auth: { token: "good-large" }, ...options }, serverUrl);
    await once(socket, "connect");
    const count = 40;
    // Odd sizes under what a polling POST carries once the bytes are in base64.
    const sizes = Array.from({ length: count }, (_, i) => Math.floor(MAX_PAYLOAD * 0.7) - i);
    const received = [];
    const all = new Promise((resolve) => socket.on("echo", (n, bytes) => { received.push([n, bytes]); if (received.length === count) resolve(); }));
    sizes.forEach((size, n) => socket.emit("echo", n, Buffer.alloc(size, n)));
    await all;
    received.forEach(([n, bytes], i) => {
      assert.equal(n, i);
      assert.ok(bytes.equals(Buffer.alloc(sizes[i], i)), `answer ${i}`);
    });
  });

  test(`${name}: a dropped transport is reconnected by the client with the same auth`, async (t) => {
    const token = `good-drop-${name}`;
    const socket = connect(t, "/chat", { auth: { token }, ...options });
    await once(socket, "connect");
    if (name === "polling then upgrade") await upgraded(socket);
    const firstId = socket.id;
    const disconnected = once(socket, "disconnect");
    socket.emit("drop");
    const [reason] = await disconnected;
    assert.equal(reason, "transport close");
    await once(socket, "connect");
    assert.notEqual(socket.id, firstId);
    const [who] = await roundTrip(socket, "whoami", []);
    assert.deepEqual(who.auth, { token });
    const connects = await stats(t, "connects");
    assert.equal(connects[token], 2);
    const reasons = await stats(t, "reasons");
    assert.ok(reasons.includes("forced close"));
  });
}

test("a refused token is seen as connect_error with the server's message", async (t) => {
  for (const auth of [{ token: "expired" }, {}, { token: 42 }]) {
    const socket = connect(t, "/chat", { auth, reconnection: false });
    const [error] = await once(socket, "connect_error");
    assert.equal(error.message, "invalid token");
    assert.equal(socket.connected, false);
    socket.close();
  }
});

test("an unknown namespace is refused with Invalid namespace", async (t) => {
  const socket = connect(t, "/nowhere");
  const [error] = await once(socket, "connect_error");
  assert.equal(error.message, "Invalid namespace");
});

test("several namespaces share one Engine.IO connection", async (t) => {
  const chat = connect(t, "/chat", { auth: { token: "good-multi" }, forceNew: false });
  const second = io(url + "/second", { auth: { token: "good-multi-2" } });
  t.after(() => second.close());
  const root = io(url + "/");
  t.after(() => root.close());
  assert.equal(chat.io, second.io, "one manager");
  await Promise.all([once(chat, "connect"), once(second, "connect"), once(root, "connect")]);
  const [[a], [b], [c]] = await Promise.all([
    roundTrip(chat, "whoami", []), roundTrip(second, "whoami", []), roundTrip(root, "echo", ["root"]),
  ]);
  assert.equal(a.nsp, "/chat");
  assert.deepEqual(a.auth, { token: "good-multi" });
  assert.equal(b.nsp, "/second");
  assert.deepEqual(b.auth, { token: "good-multi-2" });
  assert.equal(c, "root");
  assert.equal(chat.io.engine.id, second.io.engine.id);

  // The server finds the user's sockets; leaving one namespace keeps the other.
  const sockets = await stats(t, "sockets-of", "good-multi");
  assert.deepEqual(sockets.map((s) => s.nsp), ["/chat"]);
  second.disconnect();
  const [again] = await roundTrip(chat, "whoami", []);
  assert.equal(again.nsp, "/chat");
});

test("a server namespace disconnect is final: the client does not reconnect", async (t) => {
  const socket = connect(t, "/chat", { auth: { token: "good-leave" } });
  await once(socket, "connect");
  const disconnected = once(socket, "disconnect");
  socket.emit("leave");
  const [reason] = await disconnected;
  assert.equal(reason, "io server disconnect");
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(socket.connected, false);
  assert.equal(socket.active, false);
});

test("a client that stops answering pings is closed for ping timeout", async (t) => {
  const socket = connect(t, "/chat", { auth: { token: "good-silent" }, transports: ["websocket"], reconnection: false });
  await once(socket, "connect");
  const engine = socket.io.engine;
  const send = engine._sendPacket.bind(engine);
  engine._sendPacket = (type, ...rest) => (type === "pong" ? undefined : send(type, ...rest));
  const [reason] = await once(socket, "disconnect");
  // The server's close reaches the client first, or the client's own ping watchdog fires.
  assert.ok(["transport close", "ping timeout"].includes(reason), reason);
  const reasons = await stats(t, "reasons");
  assert.ok(reasons.includes("ping timeout"), JSON.stringify(reasons));
});

test("acknowledgements work in both directions", async (t) => {
  const socket = connect(t, "/chat", { auth: { token: "good-ack" } });
  await once(socket, "connect");
  const answer = await socket.timeout(5000).emitWithAck("echo", "ack me", Buffer.from([7, 8]));
  assert.equal(answer, "ack me");
  socket.on("question", (text, callback) => callback(`answer to ${text}`, Buffer.from([9])));
  const [answered] = await roundTrip(socket, "ask", ["q1"], "answered");
  assert.equal(answered[0], "answer to q1");
  assert.ok(Buffer.from(answered[1]).equals(Buffer.from([9])));
});

test("malformed packets over WebSocket close only the offending connection", async (t) => {
  const bystander = connect(t, "/chat", { auth: { token: "good-bystander-ws" }, transports: ["websocket"] });
  await once(bystander, "connect");
  const wsUrl = url.replace("http", "ws") + "/socket.io/?EIO=4&transport=websocket";
  const garbage = [
    "40/chat,{\"token\":\"good-raw\"}\n42/chat,[\"connect\"]",
    "42[\"unterminated",
    "451-[\"a\",{\"_placeholder\":true,\"num\":5}]",
    "9",
    "4" + "[".repeat(5000),
  ];
  for (const text of garbage) {
    const ws = new WebSocket(wsUrl);
    const messages = [];
    ws.on("message", (data) => messages.push(data.toString()));
    await once(ws, "open");
    await new Promise((resolve) => ws.once("message", resolve));  // the open packet
    ws.send("40");
    for (const part of text.split("\n")) ws.send(part);
    if (text.startsWith("451-")) ws.send(Buffer.from([1]));
    const [code] = await once(ws, "close");
    assert.ok(code === 1000 || code === 1005 || code === 1006, `close code ${code} for ${text.slice(0, 20)}`);
  }
  // Over the limit: the WebSocket is closed for a too-large message.
  const big = new WebSocket(wsUrl);
  await once(big, "open");
  big.send("4" + "x".repeat(MAX_PAYLOAD + 10));
  const [bigCode] = await once(big, "close");
  assert.equal(bigCode, 1009);
  const [answer] = await roundTrip(bystander, "echo", ["unharmed"]);
  assert.equal(answer, "unharmed");
});

// The WebSocket framing itself, below Socket.IO: a raw client on the "/" namespace that
// answers the server's pings itself. `next()` is the next message other than a ping.
async function rawSocket(t, serverUrl = url) {
  const ws = new WebSocket(serverUrl.replace("http", "ws") + "/socket.io/?EIO=4&transport=websocket");
  t.after(() => ws.terminate());
  const arrived = [];
  const waiting = [];
  ws.on("message", (data, isBinary) => {
    if (!isBinary && data.toString() === "2") return ws.send("3");
    const message = isBinary ? data : data.toString();
    if (waiting.length) waiting.shift()(message);
    else arrived.push(message);
  });
  const next = () => (arrived.length ? Promise.resolve(arrived.shift()) : new Promise((resolve) => waiting.push(resolve)));
  await once(ws, "open");
  await next();  // the open packet
  ws.send("40");
  await next();  // the CONNECT answer
  return { ws, next };
}

test("fragmented messages are reassembled and pings answered with their payload", async (t) => {
  const { ws, next } = await rawSocket(t);
  const answer = next();
  ws.send('42["ec', { fin: false });
  ws.send('ho","¿fragmented?"]', { fin: true });
  assert.equal(await answer, '42["echo","¿fragmented?"]');

  const pong = once(ws, "pong");
  ws.ping(Buffer.from("are you there"));
  const [payload] = await pong;
  assert.equal(payload.toString(), "are you there");
});

// A masked client text frame, built by hand to be written in pieces.
function clientFrame(text) {
  const payload = Buffer.from(text);
  const key = Buffer.from([0x12, 0x34, 0x56, 0x78]);
  const masked = payload.map((byte, i) => byte ^ key[i % 4]);
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), key, masked]);
}

test("frames cut anywhere by TCP, or sharing a read, arrive whole", async (t) => {
  const { ws, next } = await rawSocket(t);
  // One byte per write, each after the server has read the one before.
  const trickled = clientFrame('42["echo","trickled"]');
  for (const byte of trickled) {
    ws._socket.write(Buffer.from([byte]));
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  assert.equal(await next(), '42["echo","trickled"]');
  // Two whole frames and the start of a third in one write, its rest in another.
  const third = clientFrame('42["echo",3]');
  ws._socket.write(Buffer.concat([clientFrame('42["echo",1]'), clientFrame('42["echo",2]'), third.subarray(0, 3)]));
  await new Promise((resolve) => setTimeout(resolve, 20));
  ws._socket.write(third.subarray(3));
  for (const n of [1, 2, 3]) assert.equal(await next(), `42["echo",${n}]`);
});

test("answers to a client that stops reading wait for it, whole and in order", async (t) => {
  const { ws, next } = await rawSocket(t, await patientServer(t));
  ws._socket.pause();  // the server's writes now fill the socket and have to wait
  const filler = "q".repeat(70000);
  const count = 100;  // 7 MB of answers: more than the socket buffers take, under the slow-client limit
  for (let i = 0; i < count; i++) ws.send(`42["echo",${i},"${filler}"]`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  ws._socket.resume();
  for (let i = 0; i < count; i++) assert.equal(await next(), `42["echo",${i},"${filler}"]`);
});

test("WebSocket close codes: the client's is echoed, violations get 1002 or 1007", async (t) => {
  const cases = [
    { name: "client close", act: (ws) => ws.close(4321), code: 4321 },
    // The raw TCP socket under the client: an unmasked frame, which a client may not send.
    { name: "unmasked frame", act: (ws) => ws._socket.write(Buffer.from([0x81, 0x02, 0x34, 0x30])), code: 1002 },
    { name: "continuation without a start", act: (ws) => ws._socket.write(Buffer.from([0x80, 0x80, 0, 0, 0, 0])), code: 1002 },
    { name: "invalid UTF-8 text", act: (ws) => ws.send(Buffer.from([0x34, 0xff, 0xfe]), { binary: false }), code: 1007 },
  ];
  for (const c of cases) {
    const { ws } = await rawSocket(t);
    const closed = once(ws, "close");
    c.act(ws);
    const [code] = await closed;
    assert.equal(code, c.code, c.name);
  }
  // Each of those ended only its own connection.
  const { ws, next } = await rawSocket(t);
  const answer = next();
  ws.send('42["echo","still serving"]');
  assert.equal(await answer, '42["echo","still serving"]');
});
