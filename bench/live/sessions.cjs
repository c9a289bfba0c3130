// Live interview sessions against the real quillbay-server, with the embedded recogniser and
// answer composer, fed interview questions spoken by flite at real-time pace.
//
// - Answer latency: from the end of the spoken question in the audio stream to the first
//   "ai:response:chunk" at the client; p50 and p95 over the questions. The baseline beside
//   it is the silence the server must hear before it may decide the question has ended.
// - Capacity: N concurrent sessions, each streaming questions without pause; a server
//   keeps up at N when there is no growing backlog: the questions of the second half of
//   the run are shown about as fast as those of the first half, and every session's last
//   question within a second. Reports the largest N that keeps up.
//
// Usage: node sessions.cjs --server <quillbay-server> [--max-sessions 16] [--seconds 30]
"use strict";

const path = require("node:path");
const fs = require("node:fs");
const live = require("../../tests/e2e/lib/live_harness.cjs");

const QUESTIONS = fs.readFileSync(path.join(__dirname, "questions.txt"), "utf8").split("\n").filter(Boolean);
const END_OF_UTTERANCE_SILENCE_MS = 200;  // the voice-activity detector's rule
const LAST_QUESTION_MS = 1000;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in clock ticks
}

// One interview session streaming `questions` in turn; resolves with, per question, the
// times from the end of its speech to the question shown and to the first answer chunk.
async function interview(server, user, questions, language) {
  const socket = live.connect(server, "/interview", user.token);
  const events = live.record(socket);
  await live.startSession(socket, { profileId: null, responseLanguage: language, companyId: null });
  const results = [];
  for (const pcm of questions) {
    const seen = events.length;
    const endedAt = await live.streamAtRealTime(socket, pcm, 600);
    try {
      await live.waitFor(() => events.slice(seen).some((e) => e.name === "ai:response:chunk"), "an answer", 8000);
    } catch {
      results.push(null);  // not heard as a question
      continue;
    }
    const after = events.slice(seen);
    results.push({
      question: after.find((e) => e.name === "transcript:interviewer").at - endedAt,
      firstChunk: after.find((e) => e.name === "ai:response:chunk").at - endedAt,
    });
  }
  const stopped = live.once(socket, "session:stopped");
  socket.emit("session:stop");
  await stopped;
  socket.close();
  return results;
}

async function main() {
  const binary = option("--server");
  if (!binary) throw new Error("--server <quillbay-server> is required");
  const maxSessions = Number(option("--max-sessions", "16"));
  const seconds = Number(option("--seconds", "30"));
  const speech = QUESTIONS.map((text) => live.spokenPcm(text));

  const server = await new live.Server(binary, path.join(live.scratch, "bench"), 36000).start();
  try {
    // ---- latency: one session, every question once ----
    const user = await server.register();
    const results = await interview(server, user, speech, "en");
    const heard = results.filter(Boolean);
    const first = heard.map((r) => r.firstChunk);
    const shown = heard.map((r) => r.question);
    console.log(`answer latency over ${heard.length}/${results.length} questions heard as questions:`);
    console.log(`  end of speech -> question shown:     p50 ${percentile(shown, 50)} ms, p95 ${percentile(shown, 95)} ms`);
    console.log(`  end of speech -> first answer chunk: p50 ${percentile(first, 50)} ms, p95 ${percentile(first, 95)} ms`);
    console.log(`  baseline (silence needed to end an utterance): ${END_OF_UTTERANCE_SILENCE_MS} ms;` +
      ` p50 / baseline = ${(percentile(first, 50) / END_OF_UTTERANCE_SILENCE_MS).toFixed(2)}`);
    console.log(`  target p50 < 300 ms: ${percentile(first, 50) < 300 ? "met" : "not met"}`);

    // ---- capacity: N sessions streaming at once ----
    let capacity = 0;
    for (let n = 4; n <= maxSessions; n += 4) {
      const users = await Promise.all(Array.from({ length: n }, () => server.register()));
      const cpuBefore = cpuSeconds(server.process.pid);
      const startedAt = Date.now();
      const perSession = Math.max(1, Math.round(seconds / 3.5));
      const runs = await Promise.all(users.map((u, i) => {
        const mine = Array.from({ length: perSession }, (_, k) => speech[(i + k) % speech.length]);
        return interview(server, u, mine, "en");
      }));
      const wall = (Date.now() - startedAt) / 1000;
      const cpu = cpuSeconds(server.process.pid) - cpuBefore;
      const last = runs.map((r) => r.filter(Boolean).at(-1)).filter(Boolean).map((r) => r.question);
      const all = runs.flat().filter(Boolean).map((r) => r.question);
      const half = (which) => runs.flatMap((r) => (which ? r.slice(r.length / 2) : r.slice(0, r.length / 2)))
        .filter(Boolean).map((r) => r.question);
      const [early, late] = [percentile(half(false), 50), percentile(half(true), 50)];
      const keepsUp = last.length === n && Math.max(...last) < LAST_QUESTION_MS && late <= 1.5 * early + 100;
      console.log(`${String(n).padStart(2)} sessions: questions heard ${all.length}/${n * perSession},` +
        ` end of speech -> question p50 ${percentile(all, 50)} ms p95 ${percentile(all, 95)} ms` +
        ` (first half p50 ${early} ms, second half ${late} ms), last question max` +
        ` ${last.length ? Math.max(...last) : "-"} ms, server CPU ${(100 * cpu / wall).toFixed(0)}%` +
        ` -> ${keepsUp ? "keeps up" : "falls behind"}`);
      if (!keepsUp) break;
      capacity = n;
    }
    console.log(`capacity: ${capacity} concurrent interview sessions keep up (target >= 8)`);
  } finally {
    await server.stop();
  }
}

main().then(() => process.exit(0), (error) => {
  console.error(error);
  process.exit(1);
});
