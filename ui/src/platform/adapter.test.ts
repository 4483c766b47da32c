import { describe, expect, it, vi } from 'vitest';
import { createPlatformAdapter, detectWebCodecs } from './adapter';
import { findBridge, type KvnBridge } from './bridge';

function failingBridge(): KvnBridge & { invoke: ReturnType<typeof vi.fn> } {
  return { invoke: vi.fn(() => Promise.reject('native failure')), listen: vi.fn(() => () => undefined) };
}

describe('PlatformAdapter runtime detection', () => {
  it('is desktop only when the shell global offers invoke and listen', () => {
    expect(findBridge({ __KVN__: { invoke: () => Promise.resolve(), listen: () => () => undefined } } as unknown as Window)).not.toBeNull();
    expect(findBridge({ __KVN__: { invoke: 1 } } as unknown as Window)).toBeNull();
    expect(findBridge({} as Window)).toBeNull();
    expect(findBridge(undefined)).toBeNull();
    expect(createPlatformAdapter(null, undefined).runtime).toBe('browser');
  });

  it('reports WebCodecs only with encoder, decoder and track processor', () => {
    expect(detectWebCodecs({ VideoEncoder: 1, VideoDecoder: 1, MediaStreamTrackProcessor: 1 })).toBe(true);
    expect(detectWebCodecs({ VideoEncoder: 1, VideoDecoder: 1 })).toBe(false);
  });
});

describe('PlatformAdapter in the browser runtime', () => {
  const adapter = createPlatformAdapter(null, { clipboard: { readText: () => Promise.reject(new Error('denied')), writeText: () => Promise.reject(new Error('denied')) } } as unknown as Navigator);

  it('returns neutral values and does nothing', async () => {
    expect(await adapter.autoLaunch.set(true)).toBe(true);
    expect(await adapter.autoLaunch.set(false)).toBe(false);
    expect(await adapter.monitors.list()).toEqual([]);
    expect(await adapter.clipboard.getFiles()).toBeNull();
    expect(await adapter.clipboard.getText()).toBe('');
    expect(await adapter.clipboard.setText('x')).toBe(false);
    await expect(adapter.notifier.send('t', 'm')).resolves.toBeUndefined();
    await expect(adapter.invoke('start_host_session', { peerId: '1' })).resolves.toBeUndefined();
    expect(adapter.listen('signaling-out', () => undefined)).toBeNull();
    expect(() => adapter.inputSender.send({ eventType: 'keydown' })).not.toThrow();
  });
});

describe('PlatformAdapter in the desktop runtime', () => {
  it('never throws when every command fails, and tells callers that asked', async () => {
    const bridge = failingBridge();
    const adapter = createPlatformAdapter(bridge, undefined);
    const onError = vi.fn();
    expect(adapter.runtime).toBe('desktop');
    await adapter.notifier.send('제목', '내용', onError);
    expect(await adapter.autoLaunch.set(true, onError)).toBe(true);
    await adapter.clipboard.receiveFile('a.bin', 'AAAA', onError);
    expect(onError.mock.calls).toEqual([['native failure'], ['native failure'], ['native failure']]);
    expect(await adapter.monitors.list()).toEqual([]);
    await expect(adapter.monitors.switch(1)).resolves.toBeUndefined();
    expect(await adapter.clipboard.getText()).toBe('');
    expect(await adapter.clipboard.setText('x')).toBe(false);
    expect(await adapter.clipboard.getFiles()).toBeNull();
    adapter.inputSender.send({ eventType: 'mousemove' });
    await expect(adapter.invoke('signaling_in', { msg: {} })).rejects.toBe('native failure');
  });

  it('passes commands and arguments through by their catalogue names', async () => {
    const results: Record<string, unknown> = {
      set_auto_launch: false,
      get_monitors: [{ id: 1, index: 0, sourceId: 'screen:0:0', name: 'A', width: 1, height: 1, isPrimary: true }],
      'plugin:clipboard|read_text': '복사한 글',
      clipboard_get_files: { name: '', data: '', size: 0 },
    };
    const bridge: KvnBridge = { invoke: vi.fn((command: string) => Promise.resolve(results[command] ?? null)), listen: vi.fn(() => () => undefined) };
    const adapter = createPlatformAdapter(bridge, undefined);
    expect(await adapter.autoLaunch.set(true)).toBe(false);
    expect(await adapter.monitors.list()).toHaveLength(1);
    expect(await adapter.clipboard.getText()).toBe('복사한 글');
    expect(await adapter.clipboard.getFiles()).toBeNull(); // a result without a name is no file
    expect(await adapter.clipboard.setText('abc')).toBe(true);
    await adapter.notifier.send('t', 'm');
    adapter.inputSender.send({ eventType: 'wheel', deltaX: 0, deltaY: 3 });
    await adapter.monitors.switch(2);
    expect(vi.mocked(bridge.invoke).mock.calls).toEqual(
      expect.arrayContaining([
        ['set_auto_launch', { enabled: true }],
        ['plugin:clipboard|write_text', { text: 'abc' }],
        ['notify', { title: 't', message: 'm' }],
        ['inject_input', { data: { eventType: 'wheel', deltaX: 0, deltaY: 3 } }],
        ['switch_monitor', { target: 2 }],
      ]),
    );
  });

  it('returns a clipboard file that has a name', async () => {
    const file = { name: 'a.png', data: 'iVBO', size: 3 };
    const bridge: KvnBridge = { invoke: () => Promise.resolve(file), listen: () => () => undefined };
    expect(await createPlatformAdapter(bridge, undefined).clipboard.getFiles()).toEqual(file);
  });
});
