import { deployment } from '../deployment';
import { platform } from '../platform/adapter';
import { signalingClient } from '../signaling/facade';
import { IceServerSupply } from './iceServers';
import { RtcManager, testHooks } from './engine';

export { RtcManager } from './engine';

function browserStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function downloadDataUrl(name: string, dataUrl: string): void {
  const link = document.createElement('a');
  link.href = dataUrl;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

// The page's one peer engine, made when this module loads.
export const rtcManager = new RtcManager({
  signaling: signalingClient,
  platform,
  storage: browserStorage(),
  ice: new IceServerSupply({
    turnCredentialUrl: deployment.turnCredentialUrl,
    stunUrls: deployment.stunHosts,
    fetchFn: (input, init) => globalThis.fetch(input, init),
    now: Date.now,
  }),
  createPeerConnection: (config) => new RTCPeerConnection(config),
  getDisplayMedia: (options) => {
    const devices = globalThis.navigator?.mediaDevices;
    if (!devices?.getDisplayMedia) return Promise.reject(new Error('이 브라우저는 화면 캡처를 지원하지 않습니다'));
    return devices.getDisplayMedia(options);
  },
  senderCapabilities: (kind) =>
    typeof RTCRtpSender !== 'undefined' && typeof RTCRtpSender.getCapabilities === 'function' ? RTCRtpSender.getCapabilities(kind) : null,
  download: downloadDataUrl,
  randomId: () => crypto.randomUUID(),
  hooks: testHooks,
});

const hooks = testHooks();
if (hooks) hooks.rtc = rtcManager;
