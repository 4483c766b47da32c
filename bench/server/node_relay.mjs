// Baseline for the signaling benchmark: a minimal relay written the usual way with Node's `ws`
// package, speaking the same messages the load generator uses (register, connect_request with
// an unattended password or an ask/accept round, connect_response, relayed types, disconnect),
// with the customary ping/pong heartbeat. Usage: node node_relay.mjs [port] (0: any free port).
import { createRequire } from 'node:module';

function loadWs() {
  // bench/server's own node_modules first, then the page's (which already has ws).
  for (const base of [import.meta.url, new URL('../../ui/package.json', import.meta.url).href]) {
    try {
      return createRequire(base)('ws');
    } catch {
      // try the next place
    }
  }
  throw new Error('the ws package is missing: run npm ci in ui/ (or npm install in bench/server)');
}

const { WebSocketServer } = loadWs();
const HEARTBEAT_MS = 5000;
const RELAYED = new Set(['offer', 'answer', 'ice_candidate', 'chat_message', 'input_event', 'screen_request']);

const devices = new Map(); // id -> socket
const sessions = new Map(); // sessionId -> { host, viewer }
const pending = new Map(); // sessionId -> { host, viewer }
let nextSession = 1;

const send = (ws, msg) => { if (ws && ws.readyState === 1) ws.send(JSON.stringify(msg)); };
const pairKey = (a, b) => (a < b ? `${a}:${b}` : `${b}:${a}`);
const pairs = new Map(); // pairKey -> sessionId

function startSession(id, host, viewer, unattended) {
  sessions.set(id, { host, viewer });
  pairs.set(pairKey(host.deviceId, viewer.deviceId), id);
  send(host, { type: 'connect_established', sessionId: id, peerId: viewer.deviceId, peerInfo: viewer.info, ...(unattended ? { unattended: true } : {}) });
  send(viewer, { type: 'connect_accepted', sessionId: id, peerId: host.deviceId, peerInfo: host.info });
}

function endSessionsOf(ws) {
  for (const [id, s] of sessions) {
    if (s.host === ws || s.viewer === ws) {
      sessions.delete(id);
      pairs.delete(pairKey(s.host.deviceId, s.viewer.deviceId));
      send(s.host === ws ? s.viewer : s.host, { type: 'peer_disconnected' });
    }
  }
}

const wss = new WebSocketServer({ host: '127.0.0.1', port: Number(process.argv[2] ?? 0), path: '/ws', maxPayload: 1024 * 1024 });
wss.on('connection', (ws, req) => {
  ws.isAlive = true;
  ws.ip = req.socket.remoteAddress;
  ws.on('pong', () => { ws.isAlive = true; });
  ws.on('message', (data) => {
    let msg;
    try { msg = JSON.parse(data); } catch { return send(ws, { type: 'error', message: 'not JSON' }); }
    switch (msg.type) {
      case 'register':
        if (devices.has(msg.id) && devices.get(msg.id) !== ws) return send(ws, { type: 'error', message: 'ID in use' });
        ws.deviceId = msg.id; ws.password = msg.password ?? ''; ws.info = { hostname: msg.hostname, platform: msg.platform };
        devices.set(msg.id, ws);
        return send(ws, { type: 'register_ok', id: msg.id });
      case 'connect_request': {
        const host = devices.get(msg.toId);
        if (!host) return send(ws, { type: 'connect_error', error: 'offline' });
        const id = String(nextSession++);
        if (msg.password && msg.password === host.password) return startSession(id, host, ws, true);
        pending.set(id, { host, viewer: ws });
        send(ws, { type: 'connect_pending' });
        return send(host, { type: 'incoming_connection', sessionId: id, fromId: ws.deviceId, fromInfo: { ...ws.info, ip: ws.ip } });
      }
      case 'connect_response': {
        const p = pending.get(msg.sessionId);
        if (!p || p.host !== ws) return;
        pending.delete(msg.sessionId);
        if (msg.accepted) return startSession(msg.sessionId, p.host, p.viewer, false);
        return send(p.viewer, { type: 'connect_rejected' });
      }
      case 'disconnect': return endSessionsOf(ws);
      default:
        if (!RELAYED.has(msg.type)) return;
        if (!pairs.has(pairKey(ws.deviceId, msg.targetId))) return;
        msg.fromId = ws.deviceId;
        return send(devices.get(msg.targetId), msg);
    }
  });
  ws.on('close', () => {
    endSessionsOf(ws);
    if (ws.deviceId && devices.get(ws.deviceId) === ws) devices.delete(ws.deviceId);
  });
});

const heartbeat = setInterval(() => {
  for (const ws of wss.clients) {
    if (!ws.isAlive) { ws.terminate(); continue; }
    ws.isAlive = false;
    ws.ping();
  }
}, HEARTBEAT_MS);

wss.on('listening', () => {
  console.log(`node ws relay listening on http://127.0.0.1:${wss.address().port} (WebSocket path /ws)`);
});
const stop = () => { clearInterval(heartbeat); wss.close(); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
