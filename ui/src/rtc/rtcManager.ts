import { UnavailablePeerEngine, type PeerEngine } from './peerEngine';

// The page's one peer engine.
export const rtcManager: PeerEngine = new UnavailablePeerEngine();
