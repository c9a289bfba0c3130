// The reference Node socket.io server with the same "/bench" namespace as our test server:
// each "audio" event is answered by a small "heard" event. Default settings (pingInterval
// 25 s, pingTimeout 20 s, maxHttpBufferSize 1e6), like ours. Prints its port.
"use strict";
const http = require("node:http");
const { Server } = require("socket.io");

const server = http.createServer();
const io = new Server(server);
io.of("/bench").on("connection", (socket) => {
  socket.on("audio", (bytes, seq) => socket.emit("heard", { bytes: bytes.length, seq }));
});
server.listen(0, "127.0.0.1", () => {
  console.log(`reference server listening on http://127.0.0.1:${server.address().port}`);
});
process.on("SIGTERM", () => process.exit(0));
