import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';
import { SERVICE_PORT, type TestNet } from '../fixtures/netns';

// Runs the real kavendel-signal on 127.0.0.1 with a free port, serving the built page.

const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));
export const SIGNAL_BIN = process.env['KVN_SIGNAL_BIN'] ?? `${repoRoot}build/bin/kavendel-signal`;
export const WEB_ROOT = `${repoRoot}ui/dist`;
/** How long the server may take to answer its first HTTP request, in milliseconds. */
const START_TIMEOUT_MS = 10_000;

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

export interface SignalServerOptions {
  requestTimeoutSecs?: number;
  /** A fixed port (the app's built-in development server port, for example); a free one otherwise. */
  port?: number;
}

export class SignalServer {
  private child: ChildProcess | null = null;
  private output = '';

  private constructor(
    readonly port: number,
    private readonly options: SignalServerOptions,
  ) {}

  static async start(options: SignalServerOptions = {}): Promise<SignalServer> {
    if (!existsSync(SIGNAL_BIN)) throw new Error(`kavendel-signal not found at ${SIGNAL_BIN}; build it or set KVN_SIGNAL_BIN`);
    if (!existsSync(`${WEB_ROOT}/index.html`)) throw new Error(`the page is not built: ${WEB_ROOT}/index.html is missing (npm run build)`);
    const server = new SignalServer(options.port ?? (await freePort()), options);
    await server.launch();
    return server;
  }

  /** The page as the server serves it. */
  get pageUrl(): string {
    return `http://127.0.0.1:${this.port}/index.html`;
  }

  get wsUrl(): string {
    return `ws://127.0.0.1:${this.port}/ws`;
  }

  get log(): string {
    return this.output;
  }

  async launch(): Promise<void> {
    const args = ['--listen', `127.0.0.1:${this.port}`, '--web-root', WEB_ROOT, '--threads', '1'];
    if (this.options.requestTimeoutSecs !== undefined) args.push('--request-timeout', String(this.options.requestTimeoutSecs));
    const child = spawn(SIGNAL_BIN, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, KVN_LOG: 'info' } });
    this.child = child;
    child.stdout?.on('data', (chunk: Buffer) => (this.output += chunk.toString()));
    child.stderr?.on('data', (chunk: Buffer) => (this.output += chunk.toString()));
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < deadline) {
      if (child.exitCode !== null) throw new Error(`kavendel-signal exited with ${child.exitCode}:\n${this.output}`);
      try {
        const response = await fetch(this.pageUrl);
        if (response.ok) return;
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`kavendel-signal did not answer within ${START_TIMEOUT_MS} ms:\n${this.output}`);
  }

  /** Ends the process the hard way, as a crash would, and waits for it to be gone. */
  async kill(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const gone = new Promise<void>((resolve) => child.once('exit', () => resolve()));
    child.kill('SIGKILL');
    await gone;
  }

  async stop(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const gone = new Promise<void>((resolve) => child.once('exit', () => resolve()));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    await gone;
    clearTimeout(timer);
  }
}

/**
 * The signaling server inside a test network's host namespace on every address there, also reachable
 * from the viewer namespace at 127.0.0.1; returns once both ends accept connections.
 */
export async function startSignalInNet(net: TestNet, extraArgs: string[] = [], env: NodeJS.ProcessEnv = {}): Promise<void> {
  if (!existsSync(SIGNAL_BIN)) throw new Error(`kavendel-signal not found at ${SIGNAL_BIN}; build it or set KVN_SIGNAL_BIN`);
  if (!existsSync(`${WEB_ROOT}/index.html`)) throw new Error(`the page is not built: ${WEB_ROOT}/index.html is missing`);
  // Ping timeout at its longest so a short link cut does not end the signaling session.
  net.spawn(net.host, 'signal', SIGNAL_BIN,
    ['--listen', `0.0.0.0:${SERVICE_PORT}`, '--web-root', WEB_ROOT, '--threads', '1', '--ping-timeout', '15', ...extraArgs],
    { KVN_LOG: 'info', ...env });
  net.forwardToHost(SERVICE_PORT);
  await net.waitForPort(net.host, SERVICE_PORT);
  await net.waitForPort(net.viewer, SERVICE_PORT);
}
