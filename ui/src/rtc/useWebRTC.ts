import { useCallback, useSyncExternalStore } from 'react';
import type { MonitorInfo } from '../platform/adapter';
import type { RtcManager } from './engine';
import { rtcManager } from './rtcManager';

export interface WebRTCSnapshot {
  monitors: MonitorInfo[];
  hasStream: boolean;
  dcState: string;
  isConnected: boolean;
  rtcState: string;
  lowLatencyActive: boolean;
  lowLatRendering: boolean;
  role: RtcManager['role'];
}

const cache = new WeakMap<RtcManager, WebRTCSnapshot>();

function read(engine: RtcManager): WebRTCSnapshot {
  const next: WebRTCSnapshot = {
    monitors: engine.monitors,
    hasStream: engine.hasStream,
    dcState: engine.dcState,
    isConnected: engine.isConnected,
    rtcState: engine.state,
    lowLatencyActive: engine.lowLatencyActive,
    lowLatRendering: engine.lowLatRendering,
    role: engine.role,
  };
  const previous = cache.get(engine);
  if (previous && (Object.keys(next) as (keyof WebRTCSnapshot)[]).every((key) => previous[key] === next[key])) return previous;
  cache.set(engine, next);
  return next;
}

export type WebRTC = WebRTCSnapshot &
  Pick<
    RtcManager,
    | 'sendInput'
    | 'sendFile'
    | 'sendFileFromPicker'
    | 'sendFileFromClipboard'
    | 'bindVideo'
    | 'bindCanvas'
    | 'disconnect'
    | 'requestMonitorSwitch'
    | 'requestMonitorList'
    | 'setQuality'
    | 'startSharing'
  >;

/** The screens' view of the peer engine: a snapshot that re-renders its holder on every change, plus its operations. */
export function useWebRTC(engine: RtcManager = rtcManager): WebRTC {
  const subscribe = useCallback((notify: () => void) => engine.subscribe(notify), [engine]);
  const snapshot = useSyncExternalStore(subscribe, () => read(engine), () => read(engine));
  return {
    ...snapshot,
    sendInput: (event) => engine.sendInput(event),
    sendFile: (name, data, size) => engine.sendFile(name, data, size),
    sendFileFromPicker: (file) => engine.sendFileFromPicker(file),
    sendFileFromClipboard: () => engine.sendFileFromClipboard(),
    bindVideo: (element) => engine.bindVideo(element),
    bindCanvas: (element) => engine.bindCanvas(element),
    disconnect: () => engine.disconnect(),
    requestMonitorSwitch: (index) => engine.requestMonitorSwitch(index),
    requestMonitorList: () => engine.requestMonitorList(),
    setQuality: (quality) => engine.setQuality(quality),
    startSharing: (peerId) => engine.startSharing(peerId),
  };
}
